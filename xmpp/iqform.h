#pragma once

#include <QDateTime>
#include <QDomElement>
#include <QString>
#include <QXmlStreamWriter>

#include <atomic>
#include <initializer_list>

namespace xmpp::iq::form {

// The rules every IQ family shares: time stamps, numbers, flags, attribute
// writing, and the family and kind tests.

// "ts"-style text: signed 64-bit decimal milliseconds since the epoch (UTC);
// anything else is the epoch.
QDateTime readTimestamp(const QString& text);
QString timestampText(const QDateTime& instant);

// Decimal text; empty or invalid text reads as 0.
int readNumber(const QString& text);

// Writes the attribute unless its value is empty.
void writeAttribute(QXmlStreamWriter* writer, const QString& name, const QString& value);

// The first child element of the iq named as the family element.
QDomElement familyElement(const QDomElement& iq, const QString& familyTag);

// The family element's first child element named as the action element.
QDomElement actionElement(const QDomElement& iq, const QString& familyTag, const QString& action);

// The action element exists inside the family element and carries every
// required attribute; the caller has applied the family test.
bool hasAction(const QDomElement& iq, const QString& familyTag, const QString& action,
               std::initializer_list<const char*> requiredAttributes);

// The most entries one received element may add to a list. The first
// element that reaches it anywhere is logged once; the rest pass silently.
class ListBound
{
public:
    constexpr ListBound(int limit, const char* what) : m_limit(limit), m_what(what) {}
    int limit() const { return m_limit; }
    // Whether a list holding count entries may take one more.
    bool admits(int count) const;

private:
    int m_limit;
    const char* m_what;
    mutable std::atomic_bool m_logged{false};
};

// What every kind manager does with an offered stanza: only "iq" stanzas
// that pass the kind test are parsed into a default IQ and handed on.
template <class Iq, class Deliver>
bool acceptStanza(const QDomElement& stanza, bool (*kindTest)(const QDomElement&), Iq iq, Deliver deliver)
{
    if (stanza.tagName() != QLatin1String("iq") || !kindTest(stanza))
        return false;
    iq.parse(stanza);
    deliver(iq);
    return true;
}

} // namespace xmpp::iq::form
