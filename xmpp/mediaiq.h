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

// Media family: the shared media list and its playback, between remote clients and the receiver.
// Base of the family's kinds: the family element "media" with its attributes
// ("ts", "from", "to") around the kind's action element.
class MediaIq : public QXmppIq
{
public:
    explicit MediaIq(QXmppIq::Type type = QXmppIq::Set, const QDateTime& ts = QDateTime::currentDateTimeUtc());

    QDateTime ts() const { return m_ts; }
    void setTs(const QDateTime& ts) { m_ts = ts; }
    // The family's "from" and "to" are signalling-level addresses (a client
    // uid, the receiver's word), apart from the stanza's JIDs.
    QString familyFrom() const { return m_from; }
    void setFamilyFrom(const QString& from) { m_from = from; }
    QString familyTo() const { return m_to; }
    void setFamilyTo(const QString& to) { m_to = to; }

    // The family element is there, in the family namespace, with every family attribute.
    static bool isMediaIq(const QDomElement& iq);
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
    QString m_from;
    QString m_to;
};

// Base of the family's managers: advertises the family namespace.
class XMPPMediaManager : public QXmppClientExtension
{
public:
    QStringList discoveryFeatures() const override;
};

} // namespace xmpp::iq
