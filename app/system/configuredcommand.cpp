/*
 * Splits the configured text once, at construction, and checks the program again at each start,
 * because the file may have changed in between.
 */
#include "app/system/configuredcommand.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

namespace nuvel {

ConfiguredCommand::ConfiguredCommand(const QString& commandLine)
    : m_arguments(QProcess::splitCommand(commandLine))
{
    // Blank text splits into no words, and takeFirst() needs a non-empty list.
    if (!m_arguments.isEmpty())
        m_program = m_arguments.takeFirst();
}

bool ConfiguredCommand::isRunnable() const
{
    const QFileInfo file(m_program);
    // isFile() turns away directories, which can carry the execute permission too.
    return !m_program.isEmpty() && file.isAbsolute() && file.isFile() && file.isExecutable();
}

bool ConfiguredCommand::startDetached() const
{
    if (!isRunnable())
        return false;
    QProcess process;
    process.setProgram(m_program);
    process.setArguments(m_arguments);
    if (!process.startDetached()) {
        qWarning().noquote() << Q_FUNC_INFO << m_program << "did not start:" << process.errorString();
        return false;
    }
    return true;
}

} // namespace nuvel
