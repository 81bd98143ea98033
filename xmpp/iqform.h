#pragma once

#include <QDateTime>
#include <QDomElement>
#include <QString>
#include <QXmlStreamWriter>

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
