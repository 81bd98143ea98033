// Shape JSON from outside: parse, build through the factory, write back, and
// check that what we wrote reads back into the same kind.
#include "whiteboard/shapefactory.h"
#include "whiteboard/shapemodel.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

static void roundTrip(const QJsonObject& json)
{
    std::unique_ptr<ShapeModel> model(ShapeFactory::instance().create(json));
    if (!model)
        return;
    QJsonObject written;
    model->toJson(written);
    const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Compact);
    std::unique_ptr<ShapeModel> again(ShapeFactory::instance().create(QJsonDocument::fromJson(text).object()));
    // The type we wrote is one the factory builds, so a second read never fails.
    if (!again || again->type() != model->type())
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    // Qt 5.15's parser leaks the value a duplicate key replaces; only its
    // allocations are exempt from leak checks, never ours.
    __lsan_disable();
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    __lsan_enable();
    if (document.isObject()) {
        roundTrip(document.object());
    } else if (document.isArray()) {
        for (const QJsonValue& v : document.array())
            roundTrip(v.toObject());
    }
    return 0;
}
