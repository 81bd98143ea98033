// Shape JSON from outside: parse, build through the factory, write back, and
// check that what we wrote reads back into the same kind.
#include "tests/fuzz/fuzzjson.h"
#include "whiteboard/shapefactory.h"
#include "whiteboard/shapemodel.h"

#include <QJsonArray>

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
    const QJsonDocument document = fuzzJson(data, size);
    if (document.isObject()) {
        roundTrip(document.object());
    } else if (document.isArray()) {
        for (const QJsonValue& v : document.array())
            roundTrip(v.toObject());
    }
    return 0;
}
