/*
 * Masks secrets in log text and routes GStreamer's debug output through that masking into Qt's
 * log. redact combines fixed patterns with the texts registered through addSecret, which are
 * shared by all threads under secretsLock. A secret is hidden only in lines redacted after it was
 * added.
 */
#include "rtc/logredaction.h"

#include <QDebug>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <gst/gst.h>

#include <mutex>

namespace qvrtc {

namespace {

QMutex secretsLock;
// Built on first use, so it exists whenever it is called. Callers hold secretsLock while using the
// reference.
QStringList& secrets()
{
    static QStringList list;
    return list;
}

void gstreamerToLog(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function,
                    gint line, GObject*, GstDebugMessage* message, gpointer)
{
    const QString text = LogRedaction::redact(QString::fromUtf8(gst_debug_message_get(message)));
    const char* name = gst_debug_category_get_name(category);
    // GStreamer numbers its levels from severe to verbose, so this takes in errors as well as
    // warnings.
    if (level <= GST_LEVEL_WARNING)
        qWarning().noquote() << "GStreamer" << name << file << line << function << text;
    else
        qDebug().noquote() << "GStreamer" << name << file << line << function << text;
}

} // namespace

QString LogRedaction::maskIcePasswords(QString text)
{
    // The value ends at whitespace, a quote or a backslash, so a session description embedded in
    // JSON keeps its escaped line breaks: a=ice-pwd:abc\r\n becomes a=ice-pwd:***\r\n.
    static const QRegularExpression icePassword(QStringLiteral("(a=ice-pwd:)[^\\\\\"\\s]*"));
    return text.replace(icePassword, QStringLiteral("\\1***"));
}

QString LogRedaction::redact(const QString& line)
{
    static const QRegularExpression userInfo(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/@\\s]*@"));
    QString out = line;
    out.replace(userInfo, QStringLiteral("\\1***@"));
    // ICE passwords are short-term secrets of a running call.
    static const QRegularExpression icePassword(QStringLiteral("((?:ice-)?pwd[:=]\\s*)[^\\s,;]+"));
    out.replace(icePassword, QStringLiteral("\\1***"));
    QMutexLocker locker(&secretsLock);
    for (const QString& secret : qAsConst(secrets())) {
        out.replace(secret, QStringLiteral("***"));
        // Inside URLs a secret appears percent-encoded, which the plain replacement misses: a/b+c
        // is written a%2Fb%2Bc.
        out.replace(QString::fromLatin1(QUrl::toPercentEncoding(secret)), QStringLiteral("***"));
    }
    return out;
}

void LogRedaction::addSecret(const QString& secret)
{
    // Very short texts would blank out ordinary words.
    if (secret.size() < 4)
        return;
    QMutexLocker locker(&secretsLock);
    QStringList& list = secrets();
    if (list.contains(secret))
        return;
    list << secret;
    // Checked after appending, so the newest secret is always kept and the list settles back at
    // kMaxSecrets.
    if (list.size() > kMaxSecrets) {
        static bool logged = false;
        if (!logged) {
            qWarning() << Q_FUNC_INFO << "More than" << kMaxSecrets << "secrets to hide; forgetting the oldest";
            logged = true;
        }
        list.removeFirst();
    }
}

void LogRedaction::installGstreamerBridge()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Added before the default logger is removed, so no message falls between the two. Running
        // once keeps lines from being logged twice.
        gst_debug_add_log_function(&gstreamerToLog, nullptr, nullptr);
        gst_debug_remove_log_function(gst_debug_log_default);
    });
}

} // namespace qvrtc
