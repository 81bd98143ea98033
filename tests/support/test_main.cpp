// Shared GoogleTest entry point for tests that need Qt: one QGuiApplication for
// the whole program, so fixtures can share it and QSignalSpy works.
#include "gldriver.h"

#include <gtest/gtest.h>
#include <QGuiApplication>

int main(int argc, char** argv)
{
    // Non-rendering tests run without a display; rendering tests come with the xvfb rig.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    testing_tools::keepGlDriverMapped();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
