// The device-management signalling object between the signalling thread's
// messenger (a recording double here) and the handler's typed signals.
#include "services/devicemanagement/briscasignaling.h"

#include "signaling/signalinginterfaceprivate.h"

#include "logcapture.h"
#include "testmessenger.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

using nuvel::BriscaSignaling;
using nuvel::SignalingInterfacePrivate;

namespace {

// Replaces the connection hook with a flag, so the fixture can tell when the hook has been called.
class WiredBriscaSignaling : public BriscaSignaling
{
public:
    bool wired = false;

protected:
    void connectToMessenger() override { wired = true; }
};

class BriscaSignalingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the signalling object is created, so the messenger made for it is the
        // recording double.
        SignalingInterfacePrivate::setMessengerFactory([] { return std::make_unique<TestMessenger>(); });
        signaling = std::make_unique<WiredBriscaSignaling>();
        // Both conditions are needed: the tests inject through the double at once, and it does not
        // exist until the factory has run.
        ASSERT_TRUE(waitFor([&] { return signaling->wired && messenger(); }));
    }
    void TearDown() override
    {
        // The object goes first, while the signalling side it uses is still up; after the shutdown
        // the factory is cleared so that it does not carry over into other tests.
        signaling.reset();
        SignalingInterfacePrivate::shutdown();
        SignalingInterfacePrivate::setMessengerFactory({});
    }

    static TestMessenger* messenger() { return TestMessenger::current(); }

    // Builds an incoming message from A to B. The extra keys are inserted last, so a test could
    // also replace one of the address fields.
    static QJsonObject command(const char* subject, const QJsonObject& keys)
    {
        QJsonObject message {{"subject", subject}, {"type", "brisca"}, {"id", "42"}, {"from", "A"}, {"to", "B"}};
        for (auto it = keys.begin(); it != keys.end(); ++it)
            message.insert(it.key(), it.value());
        return message;
    }

    std::unique_ptr<WiredBriscaSignaling> signaling;
};

} // namespace

TEST_F(BriscaSignalingTest, CommandsBecomeTypedSignalsWithTheirDefaults)
{
    // The spies have to exist before the first message is injected, as they record only what is
    // emitted after their creation.
    QSignalSpy updates(signaling.get(), &BriscaSignaling::updateReceived);
    QSignalSpy reboots(signaling.get(), &BriscaSignaling::rebootReceived);
    QSignalSpy requests(signaling.get(), &BriscaSignaling::addDeviceRequestReceived);
    QSignalSpy confirmations(signaling.get(), &BriscaSignaling::addDeviceConfirmationReceived);
    QSignalSpy reads(signaling.get(), &BriscaSignaling::getDeviceInfoReceived);
    QSignalSpy changes(signaling.get(), &BriscaSignaling::setDeviceInfoReceived);
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

    // The time is in milliseconds since the epoch: 86400000 is one day, so the signal must carry
    // midnight UTC on 2 January 1970.
    messenger()->inject(command("UpdateCommand", {{"inmediate", false}, {"when", 86400000.0}}));
    // Only "inmediate" is read, and a missing "when" is the epoch.
    messenger()->inject(command("UpdateCommand", {{"immediate", true}}));
    messenger()->inject(command("rebootCommand", {{"inmediate", true}}));
    messenger()->inject(command("addDeviceRequest", {{"code", "ZX81"}, {"timeout", 300}}));
    // A timeout sent as text is not converted; the signal carries 0, checked below at index 3 of
    // the second request.
    messenger()->inject(command("addDeviceRequest", {{"code", "ZX81"}, {"timeout", "300"}}));
    messenger()->inject(command("addDeviceConfirmation", {{"userName", "ann"}, {"accountName", "school"}}));
    messenger()->inject(command("getDeviceInfo", {}));
    messenger()->inject(command("setDeviceInfo", {{"config", QJsonObject {{"airPlay", true}}}}));
    messenger()->inject(command("setDeviceInfo", {}));
    // Waits for the last message injected. Messages are handled in order, so by then the signals
    // of all earlier ones have been recorded too.
    ASSERT_TRUE(waitFor([&] { return changes.size() == 2; }));

    ASSERT_EQ(updates.size(), 2);
    // Every typed signal starts with id, sender and receiver, and the command's own values follow
    // from index 3.
    EXPECT_EQ(updates[0], (QList<QVariant> {"42", "A", "B", false, QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC)}));
    EXPECT_EQ(updates[1], (QList<QVariant> {"42", "A", "B", false, epoch}));
    ASSERT_EQ(reboots.size(), 1);
    EXPECT_EQ(reboots[0], (QList<QVariant> {"42", "A", "B", true, epoch}));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0], (QList<QVariant> {"42", "A", "B", 300, "ZX81"}));
    EXPECT_EQ(requests[1].at(3), 0);
    ASSERT_EQ(confirmations.size(), 1);
    EXPECT_EQ(confirmations[0], (QList<QVariant> {"42", "A", "B", "ann", "school"}));
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(changes[0].at(3).toJsonObject(), (QJsonObject {{"airPlay", true}}));
    EXPECT_TRUE(changes[1].at(3).toJsonObject().isEmpty());
}

TEST_F(BriscaSignalingTest, AnswersCarryTheirSubjectAndAddressesButNoType)
{
    const QJsonObject error {{"background", QJsonObject {{"reason", "Invalid background address"}}}};
    // Answers run the other way, from B to A, under the id of the command they belong to.
    EXPECT_TRUE(signaling->sendAddDeviceInfoResult("42", "B", "A", "Room 4", "debian"));
    EXPECT_TRUE(signaling->sendAddDeviceConfirmationResult("42", "B", "A"));
    EXPECT_TRUE(signaling->sendForceUpdateResult("42", "B", "A"));
    EXPECT_TRUE(signaling->sendForceUpdateError("42", "B", "A"));
    // The object is sent under the key configuration, whereas an incoming setDeviceInfo carries it
    // under config.
    EXPECT_TRUE(signaling->sendGetDeviceInfoResult("42", "B", "A", {{"deviceName", "Room 4"}}));
    EXPECT_TRUE(signaling->sendSetDeviceInfoResult("42", "B", "A"));
    EXPECT_TRUE(signaling->sendSetDeviceInfoError("42", "B", "A", error));
    EXPECT_TRUE(signaling->sendRebootError("42", "B", "A"));
    const QJsonObject addresses {{"id", "42"}, {"from", "B"}, {"to", "A"}};
    // Builds the expected message without a type key. Since whole objects are compared, an answer
    // that carried one would fail.
    const auto with = [&](const char* subject, const QJsonObject& keys = {}) {
        QJsonObject m = addresses;
        m.insert("subject", subject);
        for (auto it = keys.begin(); it != keys.end(); ++it)
            m.insert(it.key(), it.value());
        return QJsonValue(m);
    };
    // Listed in the order of the calls above, because the comparison covers order as well as
    // content.
    const QList<QJsonValue> expected {
        with("addDeviceRequestResult", {{"name", "Room 4"}, {"platform", "debian"}}),
        with("addDeviceConfirmationResult"),
        with("UpdateCommandResult"),
        with("UpdateCommandError"),
        with("getDeviceInfoResult", {{"configuration", QJsonObject {{"deviceName", "Room 4"}}}}),
        with("setDeviceInfoResult"),
        with("setDeviceInfoError", {{"error", error}}),
        with("rebootCommandError"),
    };
    // Sending returns before the double has recorded the message, hence the wait. With >= a
    // surplus message ends the wait too and then fails the comparison, which shows it.
    ASSERT_TRUE(waitFor([&] { return messenger()->sentMessages().size() >= expected.size(); }));
    EXPECT_EQ(messenger()->sentMessages(), expected);
}

TEST_F(BriscaSignalingTest, LogLinesMaskEverySecretAtAnyDepth)
{
    LogCapture log;
    QSignalSpy changes(signaling.get(), &BriscaSignaling::setDeviceInfoReceived);
    // The secret lies at the top level here; in the next message one is inside config and another
    // a level deeper, inside proxy.
    messenger()->inject(command("addDeviceRequest", {{"code", "ZX81-4711"}, {"timeout", 300}}));
    messenger()->inject(command(
        "setDeviceInfo",
        {{"config", QJsonObject {{"lockSettings", true},
                                 {"lockSettingsCode", "7391"},
                                 {"proxy", QJsonObject {{"type", "HTTP"}, {"password", "Zq-secret-77"}}}}}}));
    // The second message is the last one injected, so its signal means both have been handled and
    // logged.
    ASSERT_TRUE(waitFor([&] { return changes.size() == 1; }));
    // Two messages with three secrets between them, and the marker is expected twice.
    EXPECT_EQ(log.count("!!!."), 2) << log.lines().join('\n').toStdString();
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("ZX81-4711")) << line.toStdString();
        // Searched with its quotes, since four bare digits could also turn up in a time stamp or
        // another number.
        EXPECT_FALSE(line.contains("\"7391\"")) << line.toStdString();
        EXPECT_FALSE(line.contains("Zq-secret-77")) << line.toStdString();
    }
}
