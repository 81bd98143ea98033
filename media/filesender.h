#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

namespace nuvel::media {

// A client's session that can send the client a stored file over its own
// channel. Declared here because the sessions that implement it sit above
// the media list; the manager finds them through the sessions model.
class FileSender
{
public:
    virtual ~FileSender() = default;

    // Starts sending the file under the id's UUID.
    virtual void sendFileEvent(QUrl filePath, QString fileId) = 0;
    // Stops the sending of that file; no chunk follows.
    virtual void cancelSendFile(QUuid fileId) = 0;
};

} // namespace nuvel::media
