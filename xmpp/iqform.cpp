/*
 * Converts attribute text to values and back, finds family and action elements by name, and limits
 * how far lists grow. Bad number text becomes 0 instead of an error, and a missing element comes
 * back as a null one for the caller to test. The lookups see direct children only.
 */
#include "xmpp/iqform.h"

#include <QDebug>

namespace xmpp::iq::form {

QDateTime readTimestamp(const QString& text)
{
    bool ok = false;
    const qint64 milliseconds = text.toLongLong(&ok, 10);
    return QDateTime::fromMSecsSinceEpoch(ok ? milliseconds : 0, Qt::UTC);
}

QString timestampText(const QDateTime& instant)
{
    return QString::number(instant.toMSecsSinceEpoch());
}

int readNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

void writeAttribute(QXmlStreamWriter* writer, const QString& name, const QString& value)
{
    if (!value.isEmpty())
        writer->writeAttribute(name, value);
}

QDomElement familyElement(const QDomElement& iq, const QString& familyTag)
{
    return iq.firstChildElement(familyTag);
}

QDomElement actionElement(const QDomElement& iq, const QString& familyTag, const QString& action)
{
    // A null element has no children, so a missing family yields a null action without a test of
    // its own.
    return familyElement(iq, familyTag).firstChildElement(action);
}

bool hasAction(const QDomElement& iq, const QString& familyTag, const QString& action,
               std::initializer_list<const char*> requiredAttributes)
{
    const QDomElement element = actionElement(iq, familyTag, action);
    if (element.isNull())
        return false;
    for (const char* attribute : requiredAttributes) {
        if (!element.hasAttribute(QLatin1String(attribute)))
            return false;
    }
    return true;
}

bool ListBound::admits(int count) const
{
    // With a limit of 3, counts 0 to 2 are admitted and 3 is refused.
    if (count < m_limit)
        return true;
    // The exchange sets the flag and returns its old value in one atomic step, so only one of
    // several threads logs.
    if (!m_logged.exchange(true))
        qWarning() << "More than" << m_limit << m_what << "in one stanza; the rest is dropped";
    return false;
}

} // namespace xmpp::iq::form
