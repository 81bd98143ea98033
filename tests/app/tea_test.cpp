/*
 * Checks the token encryption against a separate Python program and against fixed expectations on
 * its output. The child process gets the key and the texts as JSON and prints one token a line, so
 * the first test compares two programs text by text. The other tests pin the length prefix and
 * token sizes, the texts and keys that yield an empty token, and the key as it comes out of a
 * configuration over an in-memory store.
 */
#include "app/core/appconfigurationmanager.h"
#include "app/core/tea.h"
#include "memoryappdata.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

using nuvel::TEA;

namespace {

// Sixteen printable ASCII characters; keys of 5 and 17 characters are refused further down.
const QString kKey = QStringLiteral("k3Y#lumaro-2025!");

QStringList oracleTokens(const QString& key, const QStringList& texts)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(LUMARO_SOURCE_DIR "/tests/app/tea_oracle.py")});
    EXPECT_TRUE(python.waitForStarted(30000));
    QJsonObject request{{QStringLiteral("key"), key},
                        {QStringLiteral("texts"), QJsonArray::fromStringList(texts)}};
    python.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // End of input for the script; a reader that waits for it would otherwise never finish.
    python.closeWriteChannel();
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The blank piece after the last newline is dropped, but so would be an empty token, which the
    // caller notices by the count.
    return QString::fromLatin1(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(TeaTest, AgreesWithIndependentOracle)
{
    QString printable;
    // Runs from 0x20 to 0x7E, 95 characters; 0x7F is covered by the control character text below.
    for (char c = 0x20; c < 0x7F; ++c)
        printable.append(QLatin1Char(c));
    // Lengths on both sides of the 8-character block: 7, 8 and 9, then 16 and 17.
    const QStringList texts{
        QString(),
        QStringLiteral("a"),
        QStringLiteral("1234567"),
        QStringLiteral("12345678"),
        QStringLiteral("123456789"),
        QStringLiteral("default-appId/"),
        QStringLiteral("default-appId/2.25.0/released"),
        QStringLiteral("0123456789abcdef"),
        QStringLiteral("0123456789abcdefg"),
        QStringLiteral("tab\there\nnewline\x7f"),
        printable,
    };
    for (const QString& key : {kKey, QStringLiteral("~~~~~~~~~~~~~~~~"), QStringLiteral("                ")}) {
        SCOPED_TRACE(key.toStdString());
        const QStringList expected = oracleTokens(key, texts);
        // Stops here on a mismatch, since the loop below indexes both lists.
        ASSERT_EQ(expected.size(), texts.size());
        TEA tea(key);
        for (int i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i].toStdString());
            EXPECT_EQ(tea.encrypt(texts[i]), expected[i]);
        }
    }
}

TEST(TeaTest, LengthPrefixAndSizes)
{
    TEA tea(kKey);
    // Empty text is valid and gives the prefix alone, unlike a refusal, which gives an empty
    // string.
    EXPECT_EQ(tea.encrypt(QString()), QStringLiteral("00000000"));
    // Eight hex digits of length, then 16 for each started block of 8 characters: 9 characters
    // give 8 + 2 * 16 = 40. The prefix is hexadecimal, so 16 characters read 00000010.
    const struct {
        QString text;
        int hexLength;
        QString prefix;
    } cases[] = {
        {QStringLiteral("a"), 24, QStringLiteral("00000001")},
        {QStringLiteral("abcdefgh"), 24, QStringLiteral("00000008")},
        {QStringLiteral("abcdefghi"), 40, QStringLiteral("00000009")},
        {QStringLiteral("abcdefghijklmnop"), 40, QStringLiteral("00000010")},
    };
    for (const auto& c : cases) {
        const QString token = tea.encrypt(c.text);
        EXPECT_EQ(token.size(), c.hexLength) << c.text.toStdString();
        EXPECT_TRUE(token.startsWith(c.prefix)) << token.toStdString();
        EXPECT_EQ(token, token.toLower());
        EXPECT_EQ(tea.encrypt(c.text), token) << "not deterministic";
    }
    // The key matters.
    EXPECT_NE(TEA(QStringLiteral("0000000000000000")).encrypt(QStringLiteral("a")), tea.encrypt(QStringLiteral("a")));
}

TEST(TeaTest, RefusesNonAsciiTextAndUnprovisionedKey)
{
    TEA tea(kKey);
    EXPECT_TRUE(tea.encrypt(QStringLiteral("caf\u00e9")).isEmpty());
    EXPECT_TRUE(tea.encrypt(QStringLiteral("\u7e41\u9ad4")).isEmpty());

    // Empty, too short, too long, then two of the right length that end in a non-ASCII and a
    // control character.
    for (const QString& key : {QString(), QStringLiteral("short"), QStringLiteral("0123456789abcdef0"),
                               QStringLiteral("0123456789abcde\u00e9"), QStringLiteral("0123456789abcde\n")}) {
        EXPECT_FALSE(TEA::isValidKey(key)) << key.toStdString();
        EXPECT_TRUE(TEA(key).encrypt(QStringLiteral("a")).isEmpty());
    }
    EXPECT_TRUE(TEA::isValidKey(kKey));
}

TEST(TeaTest, KeyIsADeploymentSettingWithoutDefault)
{
    nuvel::AppConfigurationManager unprovisioned(std::make_unique<MemoryAppData>());
    EXPECT_TRUE(unprovisioned.restClientTokenKey().isEmpty());
    EXPECT_TRUE(TEA(unprovisioned.restClientTokenKey()).encrypt(QStringLiteral("default-appId/")).isEmpty());

    nuvel::AppConfigurationManager provisioned(
        std::make_unique<MemoryAppData>(QHash<QString, QString>{{QStringLiteral("rest/clienttokenkey"), kKey}}));
    EXPECT_EQ(provisioned.restClientTokenKey(), kKey);
    EXPECT_EQ(TEA(provisioned.restClientTokenKey()).encrypt(QStringLiteral("default-appId/")),
              TEA(kKey).encrypt(QStringLiteral("default-appId/")));
}

} // namespace
