#pragma once

#include "app/core/appconfigurationmanager.h"

#include <QDomElement>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <QXmppStanza.h>

#include <functional>
#include <memory>

namespace xmpp_testing {

// The XMPP values every XMPP test sets, in a configuration file written by
// openssl as the deployment's are.
QMap<QString, QString> defaultXmppValues();

// A configuration over a file holding the given "xmpp/..." values (key
// without the "xmpp/" prefix).
class TestConfiguration
{
public:
    explicit TestConfiguration(const QMap<QString, QString>& xmppValues = defaultXmppValues());
    ~TestConfiguration();
    const nuvel::AppConfigurationManager& manager() const { return *m_manager; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<nuvel::AppConfigurationManager> m_manager;
};

// The document element of the text, read with namespaces.
QDomElement parse(const QString& xml);

// Where two XML texts differ as trees (names, namespaces, attributes as
// sets, child elements in order, texts); empty when they are the same.
QString xmlDifference(const QString& expected, const QString& actual);

// The stanza as our writer writes it.
QString xmlOf(const QXmppStanza& stanza);

// A default IQ of the kind that has parsed the stanza text.
template <class Iq>
Iq parsed(const QString& xml)
{
    Iq iq;
    iq.parse(parse(xml));
    return iq;
}

// Runs the event loop until done or the deadline; false at the deadline.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace xmpp_testing
