#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

// Collects the Qt log lines of every thread while it lives, each as
// "LEVEL|message" (DEBUG, WARN, ERROR, FATAL, INFO); they still reach the
// handler installed before it. A new capture, also one inside another, starts
// empty; the lines are shared.
// std primitives only, so the thread sanitizer sees every hand-over.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "LEVEL|message".
    QStringList lines() const;
    // The messages without their level.
    QStringList messages() const;
    // Lines holding text; text may begin with the level ("ERROR|...").
    int count(const QString& text) const;
    bool contains(const QString& text) const { return count(text) > 0; }
    // Waits until count(text) reaches n, for lines written by other threads.
    bool waitForCount(const QString& text, int n, std::chrono::milliseconds timeout) const;
    void clear();
};
