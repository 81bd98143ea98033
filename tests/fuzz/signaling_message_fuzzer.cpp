// Outside bytes as the signalling thread sees them once parsed: whatever the
// JSON, the incoming check answers without crashing, and what it accepts is
// an object with a text subject within the size limit.
#include "signaling/signalinginterfaceprivate.h"
#include "signaling/signalingvocabulary.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    for (const qint64 max : {qint64(64), qint64(1024 * 1024)}) {
        if (!nuvel::SignalingInterfacePrivate::acceptIncomingMessage(value, max))
            continue;
        const QJsonObject object = value.toObject();
        if (!object.value(nuvel::signaling::Key::Subject).isString()
            || QJsonDocument(object).toJson(QJsonDocument::Compact).size() > max)
            std::abort();
    }
    return 0;
}
