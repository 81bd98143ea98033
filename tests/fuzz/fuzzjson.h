#pragma once

// JSON input for the fuzz targets of Qt code: parses the bytes with Qt's
// parser and keeps the code under test from logging every input.
#include <QByteArray>
#include <QJsonDocument>
#include <QtGlobal>

#include <sanitizer/lsan_interface.h>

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
    __lsan_disable();
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    __lsan_enable();
    return document;
}
