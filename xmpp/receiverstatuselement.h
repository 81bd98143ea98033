#pragma once

#include "xmpp/qxmppkeywords.h"
#include <QString>
#include <QXmppElement.h>

namespace xmpp {

// The presence extension that publishes the receiver's status.
class ReceiverStatusElement : public QXmppElement
{
public:
    ReceiverStatusElement(const QString& versionTag = QString(), const QString& status = QString(),
                          const QString& receiverPlatform = QString(), int attendantsConnected = 0);

    // Turns the fields into the element; the attendant count is published
    // only while the status is exactly "in-use".
    void build();

private:
    QString m_versionTag;
    QString m_status;
    QString m_receiverPlatform;
    int m_attendantsConnected = 0;
};

} // namespace xmpp
