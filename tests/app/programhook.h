#pragma once

// The test side of the program's test hook (LUMARO_TEST_HOOK, see testhook.cpp).
#include <QByteArray>
#include <QLocalSocket>
#include <QString>

// Asks the started program to keep its GUI thread busy for `ms`; true once it
// answered that it does. "held" follows on `hook` when the time is up.
inline bool HoldGuiThread(QLocalSocket& hook, const QString& path, int ms)
{
    hook.connectToServer(path);
    if (!hook.waitForConnected(10000))
        return false;
    hook.write("hold " + QByteArray::number(ms) + "\n");
    return hook.waitForReadyRead(10000) && hook.readLine().trimmed() == QByteArray("holding");
}
