#pragma once

#include <QString>
#include <QStringList>

namespace nuvel {

// A command line from the configuration, run as a program with its arguments
// and no shell: double quotes group words, and nothing else in the text ($, ;,
// redirections) means anything.
class ConfiguredCommand
{
public:
    explicit ConfiguredCommand(const QString& commandLine);

    bool isEmpty() const { return m_program.isEmpty(); }
    // The program is an executable file named by its absolute path, so neither
    // PATH nor the working folder chooses what runs.
    bool isRunnable() const;
    QString program() const { return m_program; }
    QStringList arguments() const { return m_arguments; }

    // Starts a runnable command as a process of its own that outlives this one
    // and is not watched. False, with Qt's error text logged, when it did not start.
    bool startDetached() const;

private:
    QString m_program;
    QStringList m_arguments;
};

} // namespace nuvel
