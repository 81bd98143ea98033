#pragma once

#include <QString>

namespace qvrtc {

// Credentials of TURN servers and proxies travel inside URIs that GStreamer
// may print. Every log line that can hold such a URI passes through here.
class LogRedaction
{
public:
    // Replaces the user information of every "scheme://user:pass@" with "***"
    // and every registered secret (plain or percent-encoded) with "***".
    static QString redact(const QString& line);
    // Remembers a secret to hide; the oldest is forgotten beyond kMaxSecrets.
    static void addSecret(const QString& secret);
    // Replaces the value of every a=ice-pwd line (a short-term secret) with
    // "***", in plain SDP and in SDP quoted inside JSON.
    static QString maskIcePasswords(QString text);

    static constexpr int kMaxSecrets = 64;

    // Routes GStreamer's debug output through redact() into the program log, once.
    static void installGstreamerBridge();
};

} // namespace qvrtc
