#pragma once

#include <QList>
#include <QThread>

#include <memory>

namespace casting {

// A facade's service object on a thread of its own. The service is given the
// facade's thread to make its video sources on, and a list for those still
// mapped when it goes.
template <class Service, class Source>
class ServiceHost {
public:
    ServiceHost(QThread* sourceThread, const QString& threadName)
        : m_sourcesLeft(std::make_shared<QList<Source*>>())
        , m_thread(new QThread())
    {
        m_thread->setObjectName(threadName);
        m_service = new Service(sourceThread, m_sourcesLeft);
        m_service->moveToThread(m_thread);
        m_thread->start(QThread::InheritPriority);
    }
    // The service object closes the library and deletes its clients on its
    // own thread; once that thread has ended, the sources it left are ours.
    ~ServiceHost()
    {
        m_service->deleteLater();
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
        qDeleteAll(*m_sourcesLeft);
    }
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    Service* service() const { return m_service; }

private:
    std::shared_ptr<QList<Source*>> m_sourcesLeft;
    QThread* m_thread;
    Service* m_service = nullptr;
};

} // namespace casting
