#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

// Samples this process's processor use and resident memory once a second on
// the owning thread (the GUI thread for the canvas's monitor) and raises an
// edge-triggered memory warning at 1,048,576,000 bytes.
class ResourcesMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr quint64 kMemoryWarningBytes = 1048576000ULL;
    static constexpr int kIntervalMs = 1000;

    explicit ResourcesMonitor(QObject* parent = nullptr);
    ~ResourcesMonitor() override;

    void start();
    void stop();
    bool isActive() const { return m_timer->isActive(); }

    // The arithmetic of one sample, given the measured values (times in 100 ns units).
    void report(double busy, double wall, quint64 workingSetBytes);

Q_SIGNALS:
    void cpuUsage(double percent);
    void cpuProcessUsage(double percent);
    void memoryProcessUsage(int usage);
    void memoryWarning(bool warning);

private:
    void sample();

    std::unique_ptr<QTimer> m_timer;
    bool m_warned = false;
};
