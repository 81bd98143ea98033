// The incoming message check against arbitrary JSON trees. The bytes drive a
// small tree builder rather than Qt's JSON parser, whose leak on some inputs
// with repeated keys (Qt 5.15) would hide ours. The check must accept exactly
// the objects with a text subject whose compact JSON fits the limit.
#include "signaling/signalinginterfaceprivate.h"
#include "signaling/signalingvocabulary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Reader
{
    const uint8_t* data;
    size_t size;
    uint8_t next()
    {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
};

QString text(Reader& in)
{
    QString s;
    for (int n = in.next() % 64; n > 0 && in.size; --n) {
        const uint8_t b = in.next();
        // Control characters, quotes, backslashes and non-ASCII all matter to the size.
        s.append(b < 0xc0 ? QChar(b) : QChar(0x100 + (b << 4) + in.next()));
    }
    return s;
}

QJsonValue tree(Reader& in, int depth)
{
    switch (in.next() % 8) {
    case 0:
        return QJsonValue();
    case 1:
        return QJsonValue(bool(in.next() & 1));
    case 2: {
        double d = 0;
        uint8_t bytes[sizeof d];
        for (uint8_t& b : bytes)
            b = in.next();
        std::memcpy(&d, bytes, sizeof d);
        return std::isfinite(d) ? QJsonValue(d) : QJsonValue(int(in.next()));
    }
    case 3:
        return QJsonValue(qint64(in.next()) << (in.next() % 56));
    case 4:
        return text(in);
    case 5: {
        QJsonArray array;
        for (int n = depth < 8 ? in.next() % 6 : 0; n > 0 && in.size; --n)
            array.append(tree(in, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        for (int n = depth < 8 ? in.next() % 6 : 0; n > 0 && in.size; --n) {
            const QString key = in.next() % 3 ? text(in) : QString(nuvel::signaling::Key::Subject);
            object.insert(key, tree(in, depth + 1));
        }
        return object;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    Reader in {data, size};
    const QJsonValue value = tree(in, 0);
    for (const qint64 max : {qint64(16), qint64(200), qint64(1024 * 1024)}) {
        const bool accepted = nuvel::SignalingInterfacePrivate::acceptIncomingMessage(value, max);
        const QJsonObject object = value.toObject();
        const bool expected = value.isObject() && object.value(nuvel::signaling::Key::Subject).isString()
            && QJsonDocument(object).toJson(QJsonDocument::Compact).size() <= max;
        if (accepted != expected)
            std::abort();
    }
    return 0;
}
