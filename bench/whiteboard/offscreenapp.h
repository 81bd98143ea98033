#pragma once

// A QGuiApplication on the offscreen platform with HOME in a temporary
// folder, made once per benchmark program.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>

inline void ensureOffscreenApplication(const char* programName)
{
    if (QCoreApplication::instance())
        return;
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static QByteArray name(programName);
    static char* argv[] = {name.data(), nullptr};
    new QGuiApplication(argc, argv);
}
