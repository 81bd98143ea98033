/*
 * Creates the file a received transfer is written to, under a name derived here. create filters
 * the suffix, asks candidate for one name after another and opens the first that does not exist
 * yet. The opening itself claims the name, so no separate check can be overtaken by another
 * writer.
 */
#include "rtc/receivedfilename.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

namespace qvrtc {

// \A and \z match the whole text, while $ would also accept a line break at the end. "pdf" is
// kept; "p/f" or 17 letters give an empty suffix.
QString ReceivedFileName::safeSuffix(const QString& suffix)
{
    static const QRegularExpression allowed(QStringLiteral("\\A[A-Za-z0-9]{1,16}\\z"));
    return allowed.match(suffix).hasMatch() ? suffix : QString();
}

// "a.tar.gz" gives "gz"; "name." gives an empty text, like a name without a dot.
QString ReceivedFileName::suffixOf(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// The hash covers the whole received name, suffix included, so equal names meet again and are told
// apart by the number. For "a.txt", attempt 0 gives 40 hex digits and ".txt", attempt 2 the same
// digits, "_2" and ".txt".
QString ReceivedFileName::candidate(const QString& receivedName, const QString& suffix, const QDateTime& now,
                                    int attempt)
{
    const bool named = !receivedName.isEmpty();
    const QString base = named
        ? QString::fromLatin1(QCryptographicHash::hash(receivedName.toUtf8(), QCryptographicHash::Sha1).toHex())
        : now.toString(QStringLiteral("MM-dd-yyyy-hh-mm-ss-zzz"));
    QString name = attempt == 0 ? base : base + QLatin1Char('_') + QString::number(attempt);
    // The first name of a named file keeps its dot even without a suffix.
    if (!suffix.isEmpty() || (named && attempt == 0))
        name += QLatin1Char('.') + suffix;
    return name;
}

std::unique_ptr<QFile> ReceivedFileName::create(const QDir& folder, const QString& receivedName,
                                                const QString& frameSuffix)
{
    const QString suffix = safeSuffix(receivedName.isEmpty() ? frameSuffix : suffixOf(receivedName));
    const QString folderPath = folder.canonicalPath();
    if (folderPath.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "The download folder does not exist:" << folder.path();
        return nullptr;
    }
    // Taken once, so the names tried for a nameless file differ only in their number.
    const QDateTime now = QDateTime::currentDateTime();
    for (int attempt = 0; attempt <= kMaxRenames; ++attempt) {
        const QString name = candidate(receivedName, suffix, now, attempt);
        auto file = std::make_unique<QFile>(QDir(folderPath).filePath(name));
        // NewOnly: a name taken meanwhile, by another call too, is never reused.
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Opening failed though the name is free, so another name would not help; only a taken
            // name moves on to the next attempt.
            if (!file->exists()) {
                qWarning() << Q_FUNC_INFO << "We can not open the file" << name << file->errorString();
                return nullptr;
            }
            continue;
        }
        // Checked after opening, since a canonical path exists only for an existing file. Both
        // sides have their links resolved.
        if (QFileInfo(*file).canonicalPath() != folderPath) {
            file->remove();
            qWarning() << Q_FUNC_INFO << "Refusing a file outside the download folder:" << name;
            return nullptr;
        }
        if (attempt == 0)
            qDebug() << Q_FUNC_INFO << "First time this file is uploaded on this session";
        else
            qDebug() << Q_FUNC_INFO << "Exist a file called" << receivedName << ", rename it to" << name;
        return file;
    }
    qWarning() << Q_FUNC_INFO << "No free name left for" << receivedName;
    return nullptr;
}

} // namespace qvrtc
