/*
 * Turns an ASCII text into hex with a 64-bit block cipher run for 32 rounds. The constructor
 * checks the key and unpacks it into four words, and encrypt refuses to work unless that check
 * passed. It packs the text into big-endian words behind a length word, enciphers those words in
 * pairs and prints the whole buffer.
 */
#include "app/core/tea.h"

#include <QDebug>

#include <vector>

namespace nuvel {

namespace {

constexpr quint32 kDelta = 0x9E3779B9u;
constexpr int kRounds = 32;
constexpr int kKeyLength = 16;

bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

} // namespace

TEA::TEA(const QString& key, QObject* parent)
    : QObject(parent)
    , keyValid(isValidKey(key))
{
    // A refused key leaves the four words at zero. The return also guards the loop below, which
    // reads bytes 0 to 15.
    if (!keyValid)
        return;
    const QByteArray bytes = key.toLatin1();
    // Key words are little-endian, unlike the data words.
    for (int j = 0; j < 4; ++j) {
        k[j] = quint32(quint8(bytes[4 * j])) | quint32(quint8(bytes[4 * j + 1])) << 8
            | quint32(quint8(bytes[4 * j + 2])) << 16 | quint32(quint8(bytes[4 * j + 3])) << 24;
    }
}

bool TEA::isValidKey(const QString& key)
{
    if (key.size() != kKeyLength)
        return false;
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

QString TEA::encrypt(const QString& data) const
{
    if (!keyValid) {
        qWarning() << Q_FUNC_INFO << "Client token key is not provisioned";
        return QString();
    }
    // The word buffer is sized from the character count, which equals the byte
    // count only for ASCII.
    if (!isAscii(data)) {
        qWarning() << Q_FUNC_INFO << "Text is not ASCII, cannot encipher it";
        return QString();
    }
    const QByteArray bytes = data.toLatin1();
    const int n = bytes.size();
    // Rounds up to whole blocks: 9 characters give 2 blocks, so 5 words with the length and 40 hex
    // digits. An empty text gives only the length word, "00000000".
    const int blocks = (n + 7) / 8;
    std::vector<quint32> w(2 * size_t(blocks) + 1, 0);
    w[0] = quint32(n);
    // The first character goes into the top byte, so "AB" becomes 0x41420000. Unused bytes stay
    // zero, and the length word tells that padding from text.
    for (int i = 0; i < n; ++i)
        w[1 + i / 4] |= quint32(quint8(bytes[i])) << (24 - 8 * (i % 4));

    for (int b = 0; b < blocks; ++b) {
        quint32& l = w[1 + 2 * b];
        quint32& r = w[2 + 2 * b];
        quint32 sum = 0;
        for (int round = 0; round < kRounds; ++round) {
            sum += kDelta;
            // The order matters: r is mixed with the l just updated. Sums wrap modulo 2^32. Word
            // 0, the length, lies outside the blocks and stays in the clear.
            l += ((((r << 4) + k[0]) ^ r) + k[1]) + ((r >> 5) ^ sum);
            r += ((((l << 4) + k[2]) ^ l) + k[3]) + ((l >> 5) ^ sum);
        }
    }

    QByteArray out;
    out.reserve(int(w.size()) * 4);
    for (const quint32 word : w) {
        out.append(char(word >> 24));
        out.append(char(word >> 16));
        out.append(char(word >> 8));
        out.append(char(word));
    }
    return QString::fromLatin1(out.toHex());
}

} // namespace nuvel
