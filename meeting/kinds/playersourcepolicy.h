#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace nuvel {

// Which media the receiver's own player may open: http and https links, and
// files whose canonical path lies inside the media folder. Anything else a
// client could name (capture devices, resources, other GStreamer sources,
// files elsewhere or missing) is refused, so a shared item cannot make the
// receiver read its own files or devices.
class PlayerSourcePolicy
{
public:
    // What the player opens for url: a web link's encoded text or a file's
    // canonical path; nothing, with a warning, when url is refused.
    [[nodiscard]] static std::optional<QString> playable(const QUrl& url, const QString& mediaFolder);
};

} // namespace nuvel
