#pragma once

#include "xmpp/iqfamilies.h"
#include "xmpp/iqform.h"

#include <QDomElement>
#include <QString>
#include <QVector>
#include <QXmlStreamWriter>

#include <initializer_list>
#include <vector>

namespace xmpp::iq {

// One attribute of an action element: texts are left out when empty, flags
// and numbers always written; flags read true only for exactly "true",
// numbers read base 10 with anything else 0.
struct ActionAttribute
{
    // Number: signed 32-bit; Unsigned: unsigned 32-bit.
    enum Form { Text, Flag, Number, Unsigned };
    const char* name;
    Form form;
    bool required = false;
    // Read only when present; otherwise the field keeps its value.
    bool onlyWhenPresent = false;
    // The constructor's value of a flag or number.
    int initial = 0;
};

// Shorthands for the forms' attribute lists.
namespace attribute {

constexpr auto Text = ActionAttribute::Text;
constexpr auto Flag = ActionAttribute::Flag;
constexpr auto Number = ActionAttribute::Number;
constexpr auto Unsigned = ActionAttribute::Unsigned;

inline ActionAttribute required(const char* name, ActionAttribute::Form form, int initial = 0)
{
    return {name, form, true, false, initial};
}

inline ActionAttribute optional(const char* name, ActionAttribute::Form form, int initial = 0)
{
    return {name, form, false, false, initial};
}

inline ActionAttribute ifPresent(const char* name, ActionAttribute::Form form, int initial = 0)
{
    return {name, form, false, true, initial};
}

} // namespace attribute

// An action element: its name and its attributes in writing order.
struct ActionForm
{
    const char* tag;
    std::vector<ActionAttribute> attributes;

    QString tagName() const { return QLatin1String(tag); }
    // The action element exists and carries every required attribute.
    bool isPresentIn(const QDomElement& iq, const QString& familyTag) const;
};

// The values of an action form's attributes, by their index in the form.
class ActionValues
{
public:
    explicit ActionValues(const ActionForm& form);

    QString text(int index) const { return m_texts[index]; }
    void setText(int index, const QString& value) { m_texts[index] = value; }
    int number(int index) const { return int(m_numbers[index]); }
    void setNumber(int index, int value) { m_numbers[index] = value; }
    quint32 unsignedNumber(int index) const { return quint32(m_numbers[index]); }
    void setUnsignedNumber(int index, quint32 value) { m_numbers[index] = value; }
    bool flag(int index) const { return m_numbers[index] != 0; }
    void setFlag(int index, bool value) { m_numbers[index] = value ? 1 : 0; }

    void read(const QDomElement& action);
    void write(QXmlStreamWriter* writer) const;

private:
    const ActionForm* m_form;
    QVector<QString> m_texts;
    QVector<qint64> m_numbers;
};

// A kind of a family whose action element is described by an ActionForm.
// Kinds with children or odd rules read and write them in the two hooks.
template <class Family>
class ActionIq : public Family
{
public:
    // The family test, then the action element with its required attributes.
    static bool isKind(const ActionForm& form, const QDomElement& iq)
    {
        return Family::isFamilyIq(iq) && form.isPresentIn(iq, Family::familyTag());
    }

protected:
    explicit ActionIq(const ActionForm& form, QXmppIq::Type type = QXmppIq::Set)
        : Family(type)
        , m_form(&form)
        , m_values(form)
    {
    }

    ActionValues& values() { return m_values; }
    const ActionValues& values() const { return m_values; }

    virtual void readAction(const QDomElement& action) { (void)action; }
    virtual void writeAction(QXmlStreamWriter* writer) const { (void)writer; }

    void parseElementFromChild(const QDomElement& element) override
    {
        if (!this->readFamilyElement(element))
            return;
        const QDomElement action = form::actionElement(element, Family::familyTag(), m_form->tagName());
        if (action.isNull())
            return;
        m_values.read(action);
        readAction(action);
    }

    void toXmlElementFromChild(QXmlStreamWriter* writer) const override
    {
        this->writeFamilyStart(writer);
        writer->writeStartElement(m_form->tagName());
        m_values.write(writer);
        writeAction(writer);
        writer->writeEndElement();
        this->writeFamilyEnd(writer);
    }

private:
    const ActionForm* m_form;
    ActionValues m_values;
};

} // namespace xmpp::iq
