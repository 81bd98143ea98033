/*
 * Completes the file names of board exports and maps standard-location numbers to writable
 * folders.
 */
#include "whiteboard/boardfiles.h"

#include <QDebug>
#include <QStandardPaths>

namespace boardfiles {

namespace {

// In the case-sensitive mode just the all-lower and all-upper spellings count as present: "a.PDF"
// stays, but "a.Pdf" becomes "a.Pdf.pdf". The insensitive mode keeps "a.Png" as it is.
QString withSuffix(const QString& path, const QString& suffix, Qt::CaseSensitivity cs)
{
    if (path.endsWith(suffix, Qt::CaseSensitive) || path.endsWith(suffix.toUpper(), Qt::CaseSensitive)
        || (cs == Qt::CaseInsensitive && path.endsWith(suffix, Qt::CaseInsensitive)))
        return path;
    return path + suffix;
}

} // namespace

QString pdfPath(const QString& path)
{
    return withSuffix(path, QStringLiteral(".pdf"), Qt::CaseSensitive);
}

QString pngPath(const QString& path)
{
    return withSuffix(path, QStringLiteral(".png"), Qt::CaseSensitive);
}

QString snapshotPath(const QString& path)
{
    return withSuffix(path, QStringLiteral(".png"), Qt::CaseInsensitive);
}

QStringList knownFolderLocations(int location)
{
    switch (location) {
    case QStandardPaths::DesktopLocation:
    case QStandardPaths::DocumentsLocation:
    case QStandardPaths::MusicLocation:
    case QStandardPaths::MoviesLocation:
    case QStandardPaths::PicturesLocation:
    case QStandardPaths::TempLocation:
    case QStandardPaths::HomeLocation:
    case QStandardPaths::DownloadLocation:
    case QStandardPaths::AppDataLocation:
        return {QStandardPaths::writableLocation(QStandardPaths::StandardLocation(location))};
    default:
        qWarning().noquote() << "StandarLocationToKnownFolderID not implemented!!!!";
        // One empty entry rather than an empty list keeps the one-entry shape that callers get for
        // known folders.
        return {QString()};
    }
}

QString knownFolderLocation(int location)
{
    // value(0) gives an empty string for an unknown location instead of failing on a bad index.
    return knownFolderLocations(location).value(0);
}

} // namespace boardfiles
