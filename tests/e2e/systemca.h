#pragma once

// One more CA in the system's trust folder for a whole program, which trusts
// only that folder: a copy of /etc/ssl/certs with the CA added and rehashed,
// bind-mounted over it in the rig's mount namespace. The machine's own folder
// stays as it is; the mount goes with this object (or with the namespace).
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SystemCaFolder
{
public:
    explicit SystemCaFolder(const QString& caFile)
    {
        // Only in a mount namespace that is not the machine's: there the
        // mount would hide the machine's folder for everyone.
        if (QFileInfo(QStringLiteral("/proc/self/ns/mnt")).symLinkTarget()
            == QFileInfo(QStringLiteral("/proc/1/ns/mnt")).symLinkTarget()) {
            m_error = QStringLiteral("not in a mount namespace of the test's own");
            return;
        }
        if (!m_copy.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        const QString folder = m_copy.filePath(QStringLiteral("certs"));
        if (!run(QStringLiteral("cp"), {QStringLiteral("-a"), QLatin1String(kFolder), folder}))
            return;
        if (!QFile::copy(caFile, folder + QStringLiteral("/lumaro-test-ca.pem"))) {
            m_error = QStringLiteral("cannot copy ") + caFile;
            return;
        }
        if (!run(QStringLiteral("openssl"), {QStringLiteral("rehash"), folder})
            || !run(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, QLatin1String(kFolder)}))
            return;
        m_mounted = true;
    }

    ~SystemCaFolder()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), {QLatin1String(kFolder)});
    }

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    static constexpr const char* kFolder = "/etc/ssl/certs";

    bool run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            m_error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
                + QString::fromLocal8Bit(process.readAllStandardError());
            return false;
        }
        return true;
    }

    QTemporaryDir m_copy;
    QString m_error;
    bool m_mounted = false;
};
