/*
 * Installs a Qt message handler that appends each message, whatever its type, to one static list,
 * and restores the earlier handler on destruction. Instances share that list and construction
 * empties it, so captures must not overlap.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects Qt warnings while alive, for checking the log lines a refusal writes.
class LogCapture
{
public:
    LogCapture()
    {
        lines().clear();
        // Only a lambda without captures converts to the plain function pointer Qt expects, hence
        // the static list.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            lines().append(text);
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }

    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }
    bool contains(const QString& text) const
    {
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }

private:
    QtMessageHandler previous;
};
