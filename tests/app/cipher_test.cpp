#include "app/core/cipher.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using testing_tools::opensslCbc;
using testing_tools::runTool;

namespace {

struct Parts
{
    QByteArray iv;
    QByteArray data;
};

Parts split(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    EXPECT_EQ(parts.size(), 2) << text.toStdString();
    return {QByteArray::fromBase64(parts.value(0).toLatin1()), QByteArray::fromBase64(parts.value(1).toLatin1())};
}

const QString kKey = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nnot a real key, any text keys the cipher\n");

TEST(CipherTest, OpensslReadsWhatWeWriteAndWeReadWhatOpensslWrites)
{
    const QString texts[] = {QString(), QStringLiteral("x"), QStringLiteral("exactly sixteen!"),
                             QStringLiteral("<config><xmpp><port>443</port></xmpp></config>"),
                             QStringLiteral("Grüße, 東京, emoji \U0001F600")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QString enciphered = Cipher().encryptWithKey(text, kKey);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/=]+ [A-Za-z0-9+/=]+$")).match(enciphered).hasMatch());
        const Parts parts = split(enciphered);
        ASSERT_EQ(parts.iv.size(), 16);
        // PKCS#7 always pads: a whole block is added to a multiple of 16.
        EXPECT_EQ(parts.data.size(), (text.toUtf8().size() / 16 + 1) * 16);
        EXPECT_EQ(opensslCbc(false, parts.data, kKey, parts.iv), text.toUtf8());

        const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray data = opensslCbc(true, text.toUtf8(), kKey, iv);
        EXPECT_EQ(Cipher().decryptWithKey(QString::fromLatin1(iv.toBase64() + "   " + data.toBase64()), kKey), text);
    }
}

TEST(CipherTest, EveryEncryptionDrawsAFreshIv)
{
    Cipher cipher;
    const QString first = cipher.encryptWithKey(QStringLiteral("same text"), kKey);
    const QString second = cipher.encryptWithKey(QStringLiteral("same text"), kKey);
    const QString third = Cipher().encryptWithKey(QStringLiteral("same text"), kKey);
    EXPECT_NE(split(first).iv, split(second).iv);
    EXPECT_NE(split(first).iv, split(third).iv);
    for (const QString& text : {first, second, third})
        EXPECT_EQ(cipher.decryptWithKey(text, kKey), QStringLiteral("same text"));
}

TEST(CipherTest, PlainTextEndsAtTheFirstZeroByte)
{
    const QByteArray iv(16, '\x42');
    const QByteArray data = opensslCbc(true, QByteArray("ab\0cd", 5), kKey, iv);
    EXPECT_EQ(Cipher().decryptWithKey(QString::fromLatin1(iv.toBase64() + ' ' + data.toBase64()), kKey),
              QStringLiteral("ab"));
}

TEST(CipherTest, MalformedOrForeignTextGivesEmptyText)
{
    const QString good = Cipher().encryptWithKey(QStringLiteral("secret value"), kKey);
    const Parts parts = split(good);
    const QByteArray ivB64 = parts.iv.toBase64();
    const QByteArray dataB64 = parts.data.toBase64();
    const struct
    {
        const char* what;
        QString text;
        QString key;
    } cases[] = {
        {"wrong key", good, QStringLiteral("another key")},
        {"one part", QString::fromLatin1(dataB64), kKey},
        {"three parts", QString::fromLatin1(ivB64 + ' ' + dataB64 + ' ' + dataB64), kKey},
        {"empty", QString(), kKey},
        {"short iv", QString::fromLatin1(parts.iv.left(15).toBase64() + ' ' + dataB64), kKey},
        {"long iv", QString::fromLatin1((parts.iv + 'x').toBase64() + ' ' + dataB64), kKey},
        {"partial block", QString::fromLatin1(ivB64 + ' ' + (parts.data + "abc").toBase64()), kKey},
        {"no cipher text", QString::fromLatin1(ivB64 + " ===="), kKey},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cipher().decryptWithKey(c.text, c.key), QString()) << c.what;
}

TEST(CipherTest, HmacMatchesRfc2202AndOpenssl)
{
    const struct
    {
        QString key;
        QString message;
        const char* digestHex;
    } rfc2202[] = {
        {QString(20, QChar(0x0b)), QStringLiteral("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {QStringLiteral("Jefe"), QStringLiteral("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {QString(20, QChar(0x0c)), QStringLiteral("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
    };
    for (const auto& c : rfc2202)
        EXPECT_EQ(Cipher().hmacSha1WithKey(c.message, c.key), QString::fromLatin1(QByteArray::fromHex(c.digestHex).toBase64()));

    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.~");
    const QString messages[] = {QString(), QStringLiteral("a"), QStringLiteral("1734567890:receiver-uid"),
                                QString(1000, QLatin1Char('m'))};
    for (int length : {1, 20, 64, 65, 100, 128, 129, 200}) {
        QString key;
        for (int i = 0; i < length; ++i)
            key.append(alphabet.at((i * 7) % alphabet.size()));
        for (const QString& message : messages) {
            const QByteArray binary = runTool(QStringLiteral("openssl"),
                {QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-hmac"), key, QStringLiteral("-binary")},
                message.toUtf8());
            EXPECT_EQ(Cipher().hmacSha1WithKey(message, key), QString::fromLatin1(binary.toBase64()))
                << "key length " << length << ", message length " << message.size();
        }
    }
}

} // namespace
