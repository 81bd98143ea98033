#pragma once
// Sound-server tools for tests in the pulse rig: pactl modules loaded for one
// test, recording a sink's monitor with parec, measuring with sox.

#include "runcommand.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <string>

namespace lumaro_test {

// Standard output and error of a shell command, trimmed.
inline QString Shell(const std::string& command)
{
    return QString::fromStdString(RunCommand(command + " 2>&1")).trimmed();
}

// A pactl module loaded for the lifetime of the object.
class PulseModule
{
public:
    explicit PulseModule(const std::string& arguments)
        : m_index(Shell("pactl load-module " + arguments))
    {
        EXPECT_FALSE(m_index.isEmpty());
    }
    ~PulseModule() { Shell("pactl unload-module " + m_index.toStdString()); }
    PulseModule(const PulseModule&) = delete;
    PulseModule& operator=(const PulseModule&) = delete;

private:
    QString m_index;
};

// sox's "stat" of raw 16-bit stereo at 48 kHz, remixed to the first channel.
inline QString RawStat(const QString& file, const std::string& effects = {})
{
    return Shell("sox -t raw -r 48000 -e signed -b 16 -c 2 " + file.toStdString() + " -n " + effects
                 + " remix 1 stat");
}

// A number sox's stat reports under label ("Maximum amplitude", "Rough frequency"); -1 when absent.
inline double StatValue(const QString& stat, const QString& label)
{
    // sox pads its labels with blanks ("Rough   frequency").
    QString pattern = QRegularExpression::escape(label);
    pattern.replace(QStringLiteral("\\ "), QStringLiteral("\\s+"));
    const QRegularExpressionMatch match
        = QRegularExpression(pattern + QStringLiteral(":\\s+(-?[0-9.]+)")).match(stat);
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

// Records seconds of what the sink plays (its monitor) into file as raw 16-bit stereo at 48 kHz.
inline void RecordMonitor(const std::string& sink, const QString& file, int seconds)
{
    Shell("timeout " + std::to_string(seconds) + " parec -d " + sink
          + ".monitor --raw --format=s16le --rate=48000 --channels=2 > " + file.toStdString());
}

} // namespace lumaro_test
