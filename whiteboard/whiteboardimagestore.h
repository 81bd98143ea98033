#pragma once

#include <QString>
#include <QUuid>

// The whiteboard's private image folder, "<data folder>/whiteboard-images"
// (0700): downloaded pictures and copies of local pictures that lie outside
// the media folder, each stored under its shape's uuid, so that a board
// replayed from its shape JSON finds them again. GUI thread only.
class WhiteboardImageStore
{
public:
    // The largest picture file taken in, downloaded or copied.
    static constexpr qint64 kMaxImageBytes = 64LL * 1024 * 1024;
    // A picture wider or higher than this is not valid; checked before decoding.
    static constexpr int kMaxImageSide = 16384;

    // The folder's absolute path, created 0700 when missing; its contents
    // are removed at the first use in a run. Empty when it cannot be made.
    static QString folder();
    // Where the picture of the shape with this uuid is kept.
    static QString pathFor(const QUuid& uuid);
    // True when path's canonical form lies inside the media folder or the
    // private folder, the only places shape JSON may name.
    static bool isAllowedPath(const QString& path);
    static bool isInPrivateFolder(const QString& path);
    // True when the file is no larger than kMaxImageBytes and a picture
    // whose sides, read from its header, are within kMaxImageSide.
    static bool withinBounds(const QString& path);
    // Copies a picture into the folder under uuid (0600); the new path, or
    // empty (logged) when it is out of bounds or cannot be copied.
    static QString copyIn(const QString& path, const QUuid& uuid);
    // Removes the file kept for uuid, if any.
    static void removeFor(const QUuid& uuid);
};
