#pragma once

// JSON input for the fuzz targets of Qt code: parses the bytes with Qt's
// parser and keeps the code under test from logging every input.
#include <QByteArray>
#include <QJsonDocument>
#include <QtGlobal>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMARO_FUZZ_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LUMARO_FUZZ_LSAN 1
#endif
#ifdef LUMARO_FUZZ_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#include <cstddef>
#include <cstdint>

inline QJsonDocument fuzzJson(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    // Qt 5.15's parser leaks the value a duplicate key replaces; only its
    // allocations are exempt from leak checks, never ours.
#ifdef LUMARO_FUZZ_LSAN
    __lsan_disable();
#endif
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
#ifdef LUMARO_FUZZ_LSAN
    __lsan_enable();
#endif
    return document;
}
