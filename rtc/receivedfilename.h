#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

#include <memory>

namespace qvrtc {

// Decides where a received file is stored: never under a name the remote
// party chose, never outside the folder, never over an existing file.
class ReceivedFileName
{
public:
    // Tries beyond the first name before giving up.
    static constexpr int kMaxRenames = 1000;

    // The suffix kept for a stored name: letters and digits only, at most
    // 16 of them; anything else gives an empty suffix.
    static QString safeSuffix(const QString& suffix);
    // Text after the last dot of a name, empty without a dot.
    static QString suffixOf(const QString& name);

    // Names to try, in order, for attempt 0, 1, 2 ...: a received name
    // becomes the SHA-1 of its UTF-8 bytes, "." and the suffix, then
    // "_<n>" before the dot (no dot when the suffix is empty); a nameless
    // file is named after the time.
    static QString candidate(const QString& receivedName, const QString& suffix, const QDateTime& now, int attempt);

    // Creates a new, empty file in folder for the received name (or the
    // frame's suffix when the name is empty). Null when none could be made.
    static std::unique_ptr<QFile> create(const QDir& folder, const QString& receivedName, const QString& frameSuffix);
};

} // namespace qvrtc
