/*
 * Test support that turns XMPP stanzas and XML texts into comparable trees and builds
 * configurations from real files. xmlDifference parses both texts and walks the two trees
 * together, returning the path to the first mismatch, so a failing test shows where it broke.
 * TestConfiguration writes its values into a temporary file and opens a manager over that file
 * with the same key. waitUntil keeps the Qt event loop running while a test waits for something
 * asynchronous.
 */
#include "xmpptesting.h"

#include "app/core/appdatalinux.h"
#include "testtools.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QTest>
#include <QXmlStreamWriter>
#include <QDomNamedNodeMap>
#include <QFile>
#include <QStringList>

namespace xmpp_testing {
namespace {

// Gives names such as "{jabber:client}iq", so two elements with equal tags but different
// namespaces compare as different.
QString describe(const QDomElement& element)
{
    return QStringLiteral("{%1}%2").arg(element.namespaceURI(), element.tagName());
}

// Returns an empty string for equal subtrees; otherwise the path grows by one step per recursion
// and the first difference found ends the walk.
QString compare(const QDomElement& expected, const QDomElement& actual, const QString& path)
{
    const QString here = path + QLatin1Char('/') + describe(expected);
    if (describe(expected) != describe(actual))
        return here + QStringLiteral(": element ") + describe(actual);
    const QDomNamedNodeMap a = expected.attributes();
    const QDomNamedNodeMap b = actual.attributes();
    QStringList left;
    QStringList right;
    for (int i = 0; i < a.count(); ++i)
        left << a.item(i).nodeName() + QLatin1Char('=') + a.item(i).nodeValue();
    for (int i = 0; i < b.count(); ++i)
        right << b.item(i).nodeName() + QLatin1Char('=') + b.item(i).nodeValue();
    // Attribute order carries no meaning in XML, so both lists are sorted before they are
    // compared.
    left.sort();
    right.sort();
    if (left != right)
        return here + QStringLiteral(": attributes [") + left.join(QLatin1Char(' ')) + QStringLiteral("] vs [")
               + right.join(QLatin1Char(' ')) + QLatin1Char(']');
    QDomElement x = expected.firstChildElement();
    QDomElement y = actual.firstChildElement();
    // Text is compared where both elements are leaves. If just one has children, the loop below
    // reports the extra or missing child.
    if (x.isNull() && y.isNull()) {
        if (expected.text() != actual.text())
            return here + QStringLiteral(": text '") + expected.text() + QStringLiteral("' vs '") + actual.text()
                   + QLatin1Char('\'');
        return QString();
    }
    // Children are paired by position: expected a, b against actual b is reported as a differing
    // from b, not as a missing a.
    for (; !x.isNull() || !y.isNull(); x = x.nextSiblingElement(), y = y.nextSiblingElement()) {
        if (x.isNull())
            return here + QStringLiteral(": extra child ") + describe(y);
        if (y.isNull())
            return here + QStringLiteral(": missing child ") + describe(x);
        const QString difference = compare(x, y, here);
        if (!difference.isEmpty())
            return difference;
    }
    return QString();
}

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

} // namespace

QMap<QString, QString> defaultXmppValues()
{
    return {{QStringLiteral("meetingsprefix"), QStringLiteral("meetings.")},
            {QStringLiteral("devicemanager"), QStringLiteral("devices.localhost")},
            {QStringLiteral("nsmedia"), QStringLiteral("media.test.invalid")},
            {QStringLiteral("nscommands"), QStringLiteral("commands.test.invalid")},
            {QStringLiteral("nsmarquel"), QStringLiteral("signaling.test.invalid")},
            {QStringLiteral("cafile"), QString()}};
}

// The key text is made once per process and shared by all instances. The keys of the map become
// element names unescaped, so they must be valid XML names; the values are escaped.
TestConfiguration::TestConfiguration(const QMap<QString, QString>& xmppValues)
{
    static const QString keyText = testing_tools::makeKeyText();
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><xmpp>";
    for (auto it = xmppValues.constBegin(); it != xmppValues.constEnd(); ++it)
        xml += QStringLiteral("<%1>%2</%1>").arg(it.key(), escaped(it.value())).toUtf8();
    xml += "</xmpp></config>\n";
    const QString path = m_dir.filePath(QStringLiteral("ReceiverSettings.qv"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(testing_tools::configurationFileWithOpenssl(xml, keyText));
    // Closing flushes the content before the manager is given the path.
    file.close();
    m_manager = std::make_unique<nuvel::AppConfigurationManager>(std::make_unique<nuvel::AppDataLinux>(path, keyText));
}

TestConfiguration::~TestConfiguration() = default;

// Malformed text gives a null element, which callers must check for.
QDomElement parse(const QString& xml)
{
    QDomDocument document;
    QString error;
    if (!document.setContent(xml, true, &error))
        return QDomElement();
    return document.documentElement();
}

QString xmlDifference(const QString& expected, const QString& actual)
{
    const QDomElement a = parse(expected);
    const QDomElement b = parse(actual);
    if (a.isNull() || b.isNull())
        return QStringLiteral("not XML: ") + (a.isNull() ? expected : actual);
    return compare(a, b, QString());
}

QString xmlOf(const QXmppStanza& stanza)
{
    QString out;
    QXmlStreamWriter writer(&out);
    stanza.toXml(&writer);
    return out;
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0, and one that comes true during the last 20 ms wait still counts.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace xmpp_testing
