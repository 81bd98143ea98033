#pragma once

#include <QObject>
#include <QString>

// Text cipher of stored strings (AES-256-CBC, key = SHA-256 of a key text) and
// the keyed digest (HMAC-SHA1) that signs STUN/TURN requests. Enciphered text
// is "Base64(iv) Base64(cipher text)". Used on the stack by one thread at a time.
class Cipher : public QObject
{
    Q_OBJECT
public:
    explicit Cipher(QObject* parent = nullptr);

    // Draws a fresh initialisation vector for every call. Empty text when the
    // cipher library fails; such a result must not be stored.
    Q_INVOKABLE QString encryptWithKey(const QString& plainText, const QString& keyText) const;
    // Empty text on any failure: not two parts, an IV that is not 16 bytes, a
    // cipher text that is not a non-zero multiple of 16 bytes, a wrong key.
    Q_INVOKABLE QString decryptWithKey(const QString& cipherText, const QString& keyText) const;
    // Base64 of HMAC-SHA1 (RFC 2104); key texts above 64 characters are
    // replaced by the SHA-1 of their UTF-8 bytes.
    Q_INVOKABLE QString hmacSha1WithKey(const QString& message, const QString& keyText) const;
};
