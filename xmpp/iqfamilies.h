#pragma once

#include "xmpp/qxmppkeywords.h"

#include <QDateTime>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QXmlStreamWriter>
#include <QXmppClientExtension.h>
#include <QXmppIq.h>

#include <array>

namespace xmpp::iq {

// How one IQ family looks on the wire: the family element's name, its
// namespace, and the text attributes it carries after "ts".
struct FamilyForm
{
    const char* tag;
    QString (*namespaceUri)();
    int textCount;
    std::array<const char*, 3> texts;
};

// What the four family bases share: the family element around the kind's
// action element, with "ts" and the family's text attributes.
class FamilyIq : public QXmppIq
{
public:
    QDateTime ts() const { return m_ts; }
    void setTs(const QDateTime& ts) { m_ts = ts; }

    // Reads the family attributes; false (nothing read) without a family element.
    bool readFamilyElement(const QDomElement& iq);
    // Opens the family element with its namespace and attributes; the kind
    // writes its action element in between.
    void writeFamilyStart(QXmlStreamWriter* writer) const;
    void writeFamilyEnd(QXmlStreamWriter* writer) const;

protected:
    FamilyIq(const FamilyForm& form, QXmppIq::Type type, const QDateTime& ts);
    // The family element is there, in the family namespace, with every family attribute.
    static bool isFamily(const FamilyForm& form, const QDomElement& iq);
    QString text(int index) const { return m_texts[index]; }
    void setText(int index, const QString& value) { m_texts[index] = value; }

    // The family alone: its attributes, and an empty family element.
    void parseElementFromChild(const QDomElement& element) override;
    void toXmlElementFromChild(QXmlStreamWriter* writer) const override;

private:
    const FamilyForm* m_form;
    QDateTime m_ts;
    std::array<QString, 3> m_texts;
};

// Meetings-service family: the receiver's requests to the cloud's meetings
// service, its answers and its lobby notices.
class MeetingsIq : public FamilyIq
{
public:
    explicit MeetingsIq(QXmppIq::Type type = QXmppIq::Set, const QDateTime& ts = QDateTime::currentDateTimeUtc());
    static bool isMeetingsIq(const QDomElement& iq);
    static bool isFamilyIq(const QDomElement& iq) { return isMeetingsIq(iq); }
    static QString familyTag();
};

// Device-management family: commands of the cloud's device-management service.
class BriscaIq : public FamilyIq
{
public:
    explicit BriscaIq(QXmppIq::Type type = QXmppIq::Set, const QDateTime& ts = QDateTime::currentDateTimeUtc());
    static bool isBriscaIq(const QDomElement& iq);
    static bool isFamilyIq(const QDomElement& iq) { return isBriscaIq(iq); }
    static QString familyTag();
};

// Media family: the shared media list and its playback. Its "from" and "to"
// are signalling-level addresses (a client uid, the receiver's word), apart
// from the stanza's JIDs.
class MediaIq : public FamilyIq
{
public:
    explicit MediaIq(QXmppIq::Type type = QXmppIq::Set, const QDateTime& ts = QDateTime::currentDateTimeUtc());
    static bool isMediaIq(const QDomElement& iq);
    static bool isFamilyIq(const QDomElement& iq) { return isMediaIq(iq); }
    static QString familyTag();

    QString familyFrom() const { return text(0); }
    void setFamilyFrom(const QString& from) { setText(0, from); }
    QString familyTo() const { return text(1); }
    void setFamilyTo(const QString& to) { setText(1, to); }
};

// Client-receiver signalling family: joining, presentation and control;
// "from" and "to" as in the media family, and "source".
class MarquelSignalingIq : public FamilyIq
{
public:
    explicit MarquelSignalingIq(QXmppIq::Type type = QXmppIq::Set,
                                const QDateTime& ts = QDateTime::currentDateTimeUtc());
    static bool isMarquelSignalingIq(const QDomElement& iq);
    static bool isFamilyIq(const QDomElement& iq) { return isMarquelSignalingIq(iq); }
    static QString familyTag();

    QString familyFrom() const { return text(0); }
    void setFamilyFrom(const QString& from) { setText(0, from); }
    QString familyTo() const { return text(1); }
    void setFamilyTo(const QString& to) { setText(1, to); }
    QString source() const { return text(2); }
    void setSource(const QString& source) { setText(2, source); }

    // The IQ type's wire word, "Undefined" for any other value; for debug output.
    QString typeToString() const;
};

// Bases of the families' managers: each advertises its family namespace.
class XMPPMeetingsManager : public QXmppClientExtension
{
public:
    QStringList discoveryFeatures() const override;
};

class XMPPBriscaManager : public QXmppClientExtension
{
public:
    QStringList discoveryFeatures() const override;
};

class XMPPMediaManager : public QXmppClientExtension
{
public:
    QStringList discoveryFeatures() const override;
};

class XMPPMarquelSignalingManager : public QXmppClientExtension
{
public:
    QStringList discoveryFeatures() const override;
};

} // namespace xmpp::iq
