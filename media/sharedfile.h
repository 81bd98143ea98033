#pragma once

#include <QString>

namespace nuvel::media {

// A stored file opened for sending to a client, kept under its media id.
struct SharedFile
{
    // Low 32 bits of the size when the file was opened.
    int size = 0;
    // The QIODevice open mode it was opened with.
    int openMode = 0;
    QString mediaId;
    // For log lines only.
    QString name;
    // As the caller gave it: a local path or a file URL.
    QString path;
    QString clientUid;
};

} // namespace nuvel::media
