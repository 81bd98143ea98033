/*
 * Counts running export jobs under a mutex and wakes waiters whenever one ends, so waitForJobs
 * returns at zero.
 */
#include "whiteboard/exportstate.h"

void ExportState::jobStarted()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_jobs;
}

void ExportState::jobEnded()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_jobs;
    m_ended.notify_all();
}

void ExportState::waitForJobs()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ended.wait(lock, [this] { return m_jobs == 0; });
}
