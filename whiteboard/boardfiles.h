#pragma once

#include <QString>
#include <QStringList>

// Where board files go: the suffix each writer adds, and the user's known
// folders by their standard-location numbers.
namespace boardfiles {

// Keeps ".pdf" and ".PDF", appends ".pdf" to anything else.
QString pdfPath(const QString& path);
// Keeps ".png" and ".PNG", appends ".png" to anything else.
QString pngPath(const QString& path);
// Keeps ".png" in any letter case, appends ".png" to anything else.
QString snapshotPath(const QString& path);

// The writable folder of a QStandardPaths location number, as a one-entry
// list; numbers without a known folder give one empty entry and a warning.
QStringList knownFolderLocations(int location);
QString knownFolderLocation(int location);

} // namespace boardfiles
