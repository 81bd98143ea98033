#include "rtc/enginethread.h"

namespace qvrtc {

EngineThread::EngineThread(const QString& name)
    : m_context(new QObject)
{
    // Qt gives the OS thread this name when it starts (15 characters kept on Linux).
    setObjectName(name);
    m_context->moveToThread(this);
}

EngineThread::~EngineThread()
{
    stopLoop();
    delete m_context;
}

bool EngineThread::startLoop()
{
    start();
    if (!isRunning())
        return false;
    // Returns once the event loop delivers calls.
    bool ready = false;
    QMetaObject::invokeMethod(
        m_context, [&ready] { ready = true; }, Qt::BlockingQueuedConnection);
    return ready;
}

void EngineThread::stopLoop()
{
    if (!isRunning())
        return;
    quit();
    wait();
}

} // namespace qvrtc
