// The rules the device-management handler asks: which background addresses
// the service may set, what a remote proxy change applies, how the device
// configuration shows its secrets, and one command in progress per kind.
#include "services/devicemanagement/backgroundaddresspolicy.h"
#include "services/devicemanagement/briscapendingcommands.h"
#include "services/devicemanagement/deviceconfiguration.h"
#include "services/devicemanagement/remoteproxychange.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using nuvel::BackgroundAddressPolicy;
using nuvel::BriscaPendingCommands;
using nuvel::DeviceConfiguration;
using nuvel::RemoteProxyChange;

namespace {

// Compact text of an object for failure messages. The DeviceConfiguration test has a local
// variable of the same name and therefore has to call this as ::json.
std::string json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

// Runs a table of addresses against a real folder on disk, because several verdicts depend on what
// a path leads to: an existing picture passes, while a missing file, a ".." step out of the folder
// and a link out of it are refused.
TEST(BackgroundAddressPolicy, WebAddressesAndFilesOfTheMediaFolderOnly)
{
    QTemporaryDir base;
    const QString media = base.filePath("media");
    ASSERT_TRUE(QDir().mkpath(media));
    QFile picture(media + "/bg.png");
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("png");
    picture.close();
    QFile outside(base.filePath("secret.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    ASSERT_TRUE(QFile::link(outside.fileName(), media + "/link.png"));
    const QString fileUrl = QStringLiteral("file://");

    const struct
    {
        QString address;
        bool accepted;
    } cases[] = {
        {"https://pictures.example/bg.png", true},
        {"HTTP://pictures.example/bg.png", true},
        {fileUrl + media + "/bg.png", true},
        {"file:///etc/passwd", false},
        {fileUrl + media + "/../secret.txt", false},
        // A link inside the folder that leads out of it.
        {fileUrl + media + "/link.png", false},
        {fileUrl + media + "/missing.png", false},
        {media + "/bg.png", false},
        {"pictures.example/bg.png", false},
        {"ftp://pictures.example/bg.png", false},
        {"javascript:alert(1)", false},
        {"https://127.0.0.1/bg.png", false},
        {"http://localhost:8443/bg.png", false},
        {"https://[::1]/bg.png", false},
        {"https://169.254.1.1/bg.png", false},
        {"https://pictures.example/" + QString(2049 - 25, 'a'), false},
        {"https://pictures.example/" + QString(2048 - 25, 'a'), true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackgroundAddressPolicy::accepted(c.address, media), c.accepted) << c.address.left(80).toStdString();
}

// Feeds from() a stored setting and a request and compares all six fields. The user and password
// are tied to the stored host, or to the PAC address for a PAC proxy; once that differs, only what
// the request itself carries is applied.
TEST(RemoteProxyChange, CredentialsStayWithTheProxyTheyWereGivenFor)
{
    const RemoteProxyChange stored {1, "proxy-a.test", "3128", "bob", "pa55", ""};
    const RemoteProxyChange pacStored {3, "", "", "bob", "pa55", "http://pac.test/a.pac"};
    // "********" is what DeviceConfiguration shows for a password that is set, so a client may
    // send it back unchanged. For the same host it means "keep pa55"; for proxy-b.test it gives an
    // empty password, since the stored one must not go to another proxy. Hosts compare without
    // regard to case, yet the requested spelling "Proxy-A.test" is the one applied.
    const struct
    {
        const char* name;
        RemoteProxyChange stored;
        QJsonObject requested;
        RemoteProxyChange applied;
    } cases[] = {
        {"same host, new credentials", stored,
         {{"type", "HTTP"}, {"host", "proxy-a.test"}, {"port", 3129}, {"user", "eve"}, {"password", "n3w"}},
         {1, "proxy-a.test", "3129", "eve", "n3w", ""}},
        {"same host, placeholder password", stored,
         {{"type", "HTTP"}, {"host", "Proxy-A.test"}, {"port", 3128}, {"user", "bob"}, {"password", "********"}},
         {1, "Proxy-A.test", "3128", "bob", "pa55", ""}},
        {"same host, empty values keep the stored ones", stored,
         {{"type", "SOCKS5"}, {"host", "proxy-a.test"}, {"user", ""}, {"password", ""}},
         {2, "proxy-a.test", "3128", "bob", "pa55", ""}},
        {"no host names the stored one", stored, {{"type", "HTTP"}, {"port", "8080"}},
         {1, "proxy-a.test", "8080", "bob", "pa55", ""}},
        {"another host without credentials", stored, {{"type", "HTTP"}, {"host", "proxy-b.test"}, {"port", 3128}},
         {1, "proxy-b.test", "3128", "", "", ""}},
        {"another host with the placeholder", stored,
         {{"type", "HTTP"}, {"host", "proxy-b.test"}, {"port", 3128}, {"user", "bob"}, {"password", "********"}},
         {1, "proxy-b.test", "3128", "bob", "", ""}},
        {"system proxy after a manual one", stored, {{"type", "SYSTEM"}}, {4, "", "", "", "", ""}},
        {"same PAC file", pacStored, {{"type", "PAC"}, {"pacUrl", "http://pac.test/a.pac"}},
         {3, "", "", "bob", "pa55", "http://pac.test/a.pac"}},
        {"another PAC file", pacStored, {{"type", "PAC"}, {"pacUrl", "http://pac.test/b.pac"}, {"user", "u"}},
         {3, "", "", "u", "", "http://pac.test/b.pac"}},
        {"no proxy", stored, {{"type", "NO_PROXY"}}, {0, "", "", "", "", ""}},
        {"unknown type", stored, {{"type", "system"}}, {5, "", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RemoteProxyChange got = RemoteProxyChange::from(c.requested, c.stored);
        EXPECT_EQ(got.type, c.applied.type);
        EXPECT_EQ(got.host, c.applied.host);
        EXPECT_EQ(got.port, c.applied.port);
        EXPECT_EQ(got.user, c.applied.user);
        EXPECT_EQ(got.password, c.applied.password);
        EXPECT_EQ(got.pac, c.applied.pac);
    }
}

TEST(RemoteProxyChange, PortsAndTypeNames)
{
    // A port may come as a number or as text. Text is trimmed and read as a number, so " 8080 "
    // gives "8080" and "0080" gives "80"; what can't be read as a port, a negative, null or
    // boolean value included, gives "0".
    const struct
    {
        QJsonValue port;
        const char* text;
    } ports[] = {{3128, "3128"}, {"3128", "3128"}, {" 8080 ", "8080"}, {"0080", "80"}, {"31x8", "0"},
                 {"-1", "0"},    {"", "0"},         {QJsonValue(), "0"}, {true, "0"}};
    for (const auto& p : ports)
        EXPECT_EQ(RemoteProxyChange::portText(p.port), p.text) << json({{"port", p.port}});
    // Names match by exact case: "http" gives 5, the number for an unknown type, not 1.
    const struct
    {
        const char* name;
        int type;
    } types[] = {{"NO_PROXY", 0}, {"HTTP", 1}, {"SOCKS5", 2}, {"PAC", 3}, {"SYSTEM", 4}, {"http", 5}, {"", 5}};
    for (const auto& t : types)
        EXPECT_EQ(RemoteProxyChange::typeNumber(t.name), t.type) << t.name;
}

TEST(DeviceConfiguration, SecretsAreReportedOnlyAsSetOrNot)
{
    DeviceConfiguration c;
    c.deviceName = "Room 4";
    // 7 has no type name, and the JSON falls back to "NO_PROXY".
    c.proxyType = 7;
    QJsonObject json = c.toJson();
    EXPECT_EQ(json.value("lockSettingsCode"), "none");
    EXPECT_EQ(json.value("lockSettings"), false);
    // A missing key would read as undefined and differ from "", so this also requires the key to
    // be present.
    EXPECT_EQ(json.value("proxy").toObject().value("password"), "");
    EXPECT_EQ(json.value("proxy").toObject().value("type"), "NO_PROXY");
    // Without any device there is no "mediaDevices" at all.
    EXPECT_FALSE(json.contains("mediaDevices")) << ::json(json);

    // The object is given flags rather than the secrets, so the masks below have a fixed length
    // that tells nothing about the real one.
    c.lockSet = true;
    c.proxyPasswordSet = true;
    c.proxyType = 1;
    c.outputs = QStringList {"Null Output", "Speaker"};
    c.output = "Null Output";
    json = c.toJson();
    EXPECT_EQ(json.value("lockSettingsCode"), "****");
    EXPECT_EQ(json.value("proxy").toObject().value("password"), "********");
    EXPECT_EQ(json.value("proxy").toObject().value("type"), "HTTP");
    const QJsonObject devices = json.value("mediaDevices").toObject();
    EXPECT_FALSE(devices.contains("video")) << ::json(json);
    EXPECT_FALSE(devices.value("audio").toObject().contains("input")) << ::json(json);
    // Each output name serves as both id and name, in the order of the list; "selected" is true
    // for the one equal to c.output.
    EXPECT_EQ(devices.value("audio").toObject().value("output").toArray(),
              QJsonArray({QJsonObject {{"id", "Null Output"}, {"name", "Null Output"}, {"type", "output"},
                                       {"selected", true}},
                          QJsonObject {{"id", "Speaker"}, {"name", "Speaker"}, {"type", "output"},
                                       {"selected", false}}}));
}

TEST(BriscaPendingCommands, OneCommandPerKindWithTheAnswersAddresses)
{
    using Kind = BriscaPendingCommands::Kind;
    BriscaPendingCommands pending;
    EXPECT_FALSE(pending.take(Kind::Update));
    ASSERT_TRUE(pending.record(Kind::Update, "42", "A", "B"));
    EXPECT_TRUE(pending.inProgress(Kind::Update));
    // A second one of that kind is refused and changes nothing; other kinds go on.
    EXPECT_FALSE(pending.record(Kind::Update, "43", "C", "D"));
    EXPECT_TRUE(pending.record(Kind::SetDeviceInfo, "7", "A", "B"));
    // take() hands out the record and frees the slot. The id is still 42, which shows that the
    // refused 43 left the first command in place.
    const auto answer = pending.take(Kind::Update);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, "42");
    // The addresses come back swapped: the command went from A to B, so its answer goes from B to
    // A.
    EXPECT_EQ(answer->from, "B");
    EXPECT_EQ(answer->to, "A");
    EXPECT_FALSE(pending.inProgress(Kind::Update));
    EXPECT_FALSE(pending.take(Kind::Update));
    EXPECT_TRUE(pending.inProgress(Kind::SetDeviceInfo));
}
