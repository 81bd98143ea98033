#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace nuvel::media {

// Which shared links the receiver lists: web pages only (a link without a
// scheme is taken as https), of bounded length, and never a literal address of
// the receiver itself or of the local link. Host names are not resolved here:
// the web view checks the address it connects to.
class MediaLinkPolicy
{
public:
    static constexpr int kMaxLength = 2048;

    // The link as it is listed, or nothing when it is refused.
    static std::optional<QString> accepted(const QString& text);
    static std::optional<QString> accepted(const QUrl& url);
};

} // namespace nuvel::media
