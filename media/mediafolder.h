#pragma once

#include <QString>

namespace nuvel::media {

// The one place that decides whether a path may be touched on the media
// folder's behalf: files are listed, deleted or sent only from inside it, and
// only the configured folder itself may be wiped.
class MediaFolder
{
public:
    // The canonical path of an existing file inside folder, else empty.
    static QString inside(const QString& folder, const QString& path);
    // Whether path is the program's media folder (canonically), and not a
    // root, the home folder or the data folder above it.
    static bool isConfiguredFolder(const QString& path);
};

} // namespace nuvel::media
