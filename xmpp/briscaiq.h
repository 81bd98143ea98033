#pragma once

#include "xmpp/qxmppkeywords.h"
#include <QDateTime>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>
#include <QXmppClientExtension.h>
#include <QXmppIq.h>

namespace xmpp::iq {

// Device-management family: commands of the cloud's device-management service.
// Base of the family's kinds: the family element "commands" with its attributes
// ("ts") around the kind's action element.
class BriscaIq : public QXmppIq
{
public:
    explicit BriscaIq(QXmppIq::Type type = QXmppIq::Set, const QDateTime& ts = QDateTime::currentDateTimeUtc());

    QDateTime ts() const { return m_ts; }
    void setTs(const QDateTime& ts) { m_ts = ts; }

    // The family element is there, in the family namespace, with every family attribute.
    static bool isBriscaIq(const QDomElement& iq);
    static QString familyTag();
    // Reads the family attributes; false (nothing read) without a family element.
    bool readFamilyElement(const QDomElement& iq);
    // Opens the family element with its namespace and attributes; the kind
    // writes its action element in between.
    void writeFamilyStart(QXmlStreamWriter* writer) const;
    void writeFamilyEnd(QXmlStreamWriter* writer) const;

protected:
    // The family alone: its attributes, and an empty family element.
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    QDateTime m_ts;
};

// Base of the family's managers: advertises the family namespace.
class XMPPBriscaManager : public QXmppClientExtension
{
public:
    QStringList discoveryFeatures() const override;
};

} // namespace xmpp::iq
