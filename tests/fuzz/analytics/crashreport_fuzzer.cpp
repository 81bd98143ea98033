// Crash reports as the next run reads them from the report folder: whatever the
// bytes, parsing never crashes, and a report that parses becomes an event.
#include "analytics/crashreport.h"

#include <QByteArray>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto report = nuvel::CrashReport::parse(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (report) {
        if (report->eventId().size() != 32)
            std::abort();
        const QJsonObject event = report->event();
        if (event.value(QStringLiteral("level")).toString() != QStringLiteral("fatal"))
            std::abort();
    }
    return 0;
}
