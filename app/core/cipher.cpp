/*
 * Wraps OpenSSL's EVP calls as text in, text out, and builds the keyed digest from Qt's SHA-1.
 * encryptWithKey() joins the IV and the cipher text with a space and decryptWithKey() splits them
 * there, so the two must change together. Each call makes its own context and buffers, and the
 * object keeps no state between calls.
 */
#include "cipher.h"

#include <QCryptographicHash>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>

namespace {

// Size of an AES block, and so of the CBC initialisation vector.
constexpr int kBlockSize = 16;
// Block size of SHA-1, to which HMAC pads its key.
constexpr int kHmacBlockSize = 64;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// SHA-256 gives 32 bytes, just the key length AES-256 needs, for a key text of any length, empty
// included.
QByteArray deriveKey(const QString& keyText)
{
    return QCryptographicHash::hash(keyText.toUtf8(), QCryptographicHash::Sha256);
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// The cipher library's errors go to standard error, never to the log.
void reportCipherErrors()
{
    // Printing also empties the error queue, so old errors do not turn up with a later failure.
    ERR_print_errors_fp(stderr);
}

} // namespace

Cipher::Cipher(QObject* parent)
    : QObject(parent)
{
}

QString Cipher::encryptWithKey(const QString& plainText, const QString& keyText) const
{
    const QByteArray key = deriveKey(keyText);
    const QByteArray plain = plainText.toUtf8();
    QByteArray iv(kBlockSize, '\0');
    // Padding adds 1 to 16 bytes, so one extra block is enough: 20 bytes of text become 32, within
    // a buffer of 36.
    QByteArray cipherText(plain.size() + kBlockSize, '\0');
    int length = 0;
    int finalLength = 0;

    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // The chain stops at the first failing step. The final call writes behind what the update
    // produced: for 20 bytes the update gives 16 and the final call 16 more.
    const bool ok = context && RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kBlockSize) == 1
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv)) == 1
        && EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(cipherText.data()), &length,
                             bytes(plain), plain.size()) == 1
        && EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(cipherText.data()) + length,
                               &finalLength) == 1;
    if (!ok) {
        reportCipherErrors();
        return QString();
    }
    cipherText.resize(length + finalLength);
    return QString::fromLatin1(iv.toBase64() + ' ' + cipherText.toBase64());
}

QString Cipher::decryptWithKey(const QString& cipherText, const QString& keyText) const
{
    const QStringList parts = cipherText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Base64 has no space in its alphabet, so well-formed text splits into exactly two parts.
    if (parts.size() != 2)
        return QString();
    const QByteArray iv = QByteArray::fromBase64(parts.at(0).toLatin1());
    const QByteArray data = QByteArray::fromBase64(parts.at(1).toLatin1());
    // CBC needs exactly one block of IV and whole blocks of data; anything else
    // would make the library read past the buffers.
    if (iv.size() != kBlockSize || data.isEmpty() || data.size() % kBlockSize != 0)
        return QString();

    const QByteArray key = deriveKey(keyText);
    // One block more than the input, the most room a decrypting update may ask for.
    QByteArray plain(data.size() + kBlockSize, '\0');
    int length = 0;
    int finalLength = 0;

    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const bool ok = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytes(key), bytes(iv)) == 1
        && EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, bytes(data),
                             data.size()) == 1
        && EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length,
                               &finalLength) == 1;
    // A wrong key typically shows at the final call, as padding that does not fit.
    if (!ok) {
        reportCipherErrors();
        return QString();
    }
    plain.resize(length + finalLength);
    // The text ends at the first zero byte, and whatever follows it is dropped.
    const int zero = plain.indexOf('\0');
    if (zero >= 0)
        plain.truncate(zero);
    return QString::fromUtf8(plain);
}

QString Cipher::hmacSha1WithKey(const QString& message, const QString& keyText) const
{
    QByteArray key = keyText.size() <= kHmacBlockSize
        ? keyText.toLatin1()
        : QCryptographicHash::hash(keyText.toUtf8(), QCryptographicHash::Sha1);
    // Fills the key with zero bytes up to the block; a hashed key of 20 bytes gets 44. Neither
    // form exceeds 64 bytes, so nothing is cut.
    key = key.leftJustified(kHmacBlockSize, '\0', true);

    QByteArray innerPad(kHmacBlockSize, '\0');
    QByteArray outerPad(kHmacBlockSize, '\0');
    for (int i = 0; i < kHmacBlockSize; ++i) {
        innerPad[i] = static_cast<char>(key.at(i) ^ 0x36);
        outerPad[i] = static_cast<char>(key.at(i) ^ 0x5C);
    }
    // The outer hash takes the inner digest as its 20 raw bytes; only the final result is turned
    // into Base64, 28 characters long.
    const QByteArray inner = QCryptographicHash::hash(innerPad + message.toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(QCryptographicHash::hash(outerPad + inner, QCryptographicHash::Sha1).toBase64());
}
