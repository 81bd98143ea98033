#pragma once

// A running local messenger with its TLS certificate (made by openssl) and the
// test responder, plus Python WebSocket clients driven by step lists. Runs in
// its own network namespace, so the server's fixed port is free.
#include "signaling/localservermessenger.h"

#include "registrationresponder.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// One Python client (tests/peers/ws_client.py); its printed lines are parsed as JSON.
class PythonClient
{
public:
    // With a source address the client connects from it (another 127.0.0.0/8 address).
    PythonClient(const QString& caFile, const QJsonArray& steps, const QString& source = QString());
    ~PythonClient();

    QList<QJsonObject> lines();
    // Waits (running the event loop) until n lines were printed.
    bool waitForLines(int n, int timeoutMs = 60000);
    bool waitForExit(int timeoutMs = 60000);
    // The frame of line i as a JSON object ({} for a close line).
    QJsonObject frame(int i);
    QString kind(int i);
    QString stderrText();
    qint64 pid() const { return process.processId(); }

private:
    QProcess process;
    QByteArray buffer;
    QList<QJsonObject> parsed;
};

class LocalServerFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<PythonClient> client(const QJsonArray& steps, const QString& source = QString());

    static QJsonArray step(const QString& kind, const QJsonObject& message);
    static QJsonArray recv();
    static QJsonObject registration(const QString& uid, const QString& pin = RegistrationResponder::kPin,
                                    const QString& channel = RegistrationResponder::kMeetingId,
                                    const QString& flavour = RegistrationResponder::kFlavour);

    static QTemporaryDir* dir;
    static QString certPath;
    static QString keyPath;
    std::unique_ptr<nuvel::LocalServerMessenger> messenger;
    std::unique_ptr<RegistrationResponder> responder;
};
