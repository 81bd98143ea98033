// Shared GoogleTest entry point for tests that need Qt: one QGuiApplication for
// the whole program, so fixtures can share it and QSignalSpy works.
#include "gldriver.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <QGuiApplication>

// GStreamer finishes taking pipelines down on the threads of its task pool.
// The leak check at exit runs beside them and, in its second pass, counts what
// they are still freeing as leaked; waits for them first, when the program has
// GStreamer (found at run time, so that not every test links it).
static void waitForStreamingThreads()
{
    using Cleanup = void (*)();
    if (auto cleanup = reinterpret_cast<Cleanup>(dlsym(RTLD_DEFAULT, "gst_task_cleanup_all")))
        cleanup();
}

int main(int argc, char** argv)
{
    // Non-rendering tests run without a display; rendering tests come with the xvfb rig.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    testing_tools::keepGlDriverMapped();
    QGuiApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    waitForStreamingThreads();
    return result;
}
