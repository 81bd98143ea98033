/*
 * Moves the attributes of one action element between XML and memory, driven by a table. The values
 * object holds a text array and a number array, both as long as the form's attribute list, so one
 * index addresses the same attribute in all three. Reading and writing walk that list by index,
 * while the presence test looks at required attributes and converts nothing.
 */
#include "xmpp/iqaction.h"

namespace xmpp::iq {

bool ActionForm::isPresentIn(const QDomElement& iq, const QString& familyTag) const
{
    const QDomElement action = form::actionElement(iq, familyTag, tagName());
    if (action.isNull())
        return false;
    for (const ActionAttribute& attribute : attributes) {
        if (attribute.required && !action.hasAttribute(QLatin1String(attribute.name)))
            return false;
    }
    return true;
}

// Keeps a pointer to the form, not a copy, so the form must outlive the values and its list must
// not change length.
ActionValues::ActionValues(const ActionForm& form)
    : m_form(&form)
    , m_texts(int(form.attributes.size()))
    , m_numbers(int(form.attributes.size()))
{
    for (int i = 0; i < m_numbers.size(); ++i)
        m_numbers[i] = form.attributes[size_t(i)].initial;
}

void ActionValues::read(const QDomElement& action)
{
    for (int i = 0; i < m_texts.size(); ++i) {
        const ActionAttribute& attribute = m_form->attributes[size_t(i)];
        const QString name = QLatin1String(attribute.name);
        // Without this test a missing attribute would read as an empty string and overwrite the
        // stored value. That does happen for the other attributes: a number whose initial value is
        // -1 becomes 0.
        if (attribute.onlyWhenPresent && !action.hasAttribute(name))
            continue;
        const QString value = action.attribute(name);
        switch (attribute.form) {
        case ActionAttribute::Text:
            m_texts[i] = value;
            break;
        case ActionAttribute::Flag:
            m_numbers[i] = value == QLatin1String("true") ? 1 : 0;
            break;
        case ActionAttribute::Number:
            m_numbers[i] = form::readNumber(value);
            break;
        case ActionAttribute::Unsigned: {
            bool ok = false;
            // A signed 32-bit parse would refuse 4294967295; here it fits the 64-bit slot
            // unchanged, while 4294967296 fails and gives 0.
            const quint32 number = value.toUInt(&ok, 10);
            m_numbers[i] = ok ? number : 0;
            break;
        }
        }
    }
}

void ActionValues::write(QXmlStreamWriter* writer) const
{
    for (int i = 0; i < m_texts.size(); ++i) {
        const ActionAttribute& attribute = m_form->attributes[size_t(i)];
        const QString name = QLatin1String(attribute.name);
        switch (attribute.form) {
        case ActionAttribute::Text:
            form::writeAttribute(writer, name, m_texts[i]);
            break;
        case ActionAttribute::Flag:
            writer->writeAttribute(name, m_numbers[i] ? QStringLiteral("true") : QStringLiteral("false"));
            break;
        case ActionAttribute::Number:
        case ActionAttribute::Unsigned:
            writer->writeAttribute(name, QString::number(m_numbers[i]));
            break;
        }
    }
}

} // namespace xmpp::iq
