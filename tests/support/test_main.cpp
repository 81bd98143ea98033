// Shared GoogleTest entry point for tests that need Qt: one QGuiApplication for
// the whole program, so fixtures can share it and QSignalSpy works.
#include "gldriver.h"

#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <QGuiApplication>
#include <thread>

// GStreamer finishes taking pipelines down on the threads of its task pool.
// The leak check at exit runs beside them and, in its second pass, counts what
// they are still freeing as leaked; waits for them first, when the program has
// GStreamer (found at run time, so that not every test links it). A pipeline
// still playing at exit keeps its thread: a while, then, not forever.
static void waitForStreamingThreads()
{
    using Cleanup = void (*)();
    const auto cleanup = reinterpret_cast<Cleanup>(dlsym(RTLD_DEFAULT, "gst_task_cleanup_all"));
    if (!cleanup)
        return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([cleanup, done] {
        cleanup();
        done->set_value();
    }).detach();
    finished.wait_for(std::chrono::seconds(10));
}

int main(int argc, char** argv)
{
    // Non-rendering tests run without a display; rendering tests come with the xvfb rig.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // A second run of a failed test takes only the cases that failed the first
    // time (scripts/test); the programs this test starts run as they are.
    const QByteArray rerun = qgetenv("LUMARO_RERUN_CASES");
    if (!rerun.isEmpty()) {
        ::testing::GTEST_FLAG(filter) = rerun.toStdString();
        qunsetenv("LUMARO_RERUN_CASES");
    }
    testing_tools::keepGlDriverMapped();
    QGuiApplication app(argc, argv);
    int result = RUN_ALL_TESTS();
    // A second run that found none of its cases has proved nothing.
    if (!rerun.isEmpty() && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "none of the cases to run again is here: %s\n", rerun.constData());
        result = 1;
    }
    waitForStreamingThreads();
    return result;
}
