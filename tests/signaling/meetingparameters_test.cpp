// The parameters a new meeting hands to the signalling thread: the stored
// proxy values go with the login as copies, and the logs never show the password.
#include "app/core/settingsmanager.h"
#include "signaling/logredaction.h"
#include "signaling/meetingsignaling.h"
#include "signaling/signalingvocabulary.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace Key = nuvel::signaling::Key;

// Stores a proxy type, user and password through the settings singleton, then builds the meeting
// parameters with the lobby off and on and reads the three values back from the nested remote
// object. The same parameters are then turned into log text, where the user name may appear but
// the password may not.
TEST(MeetingParametersTest, TheStoredProxyValuesGoWithTheLoginAndStayOutOfTheLogs)
{
    QTemporaryDir store;
    qputenv("LUMARO_SETTINGS_DIR", store.path().toLocal8Bit());
    nuvel::SettingsManager* settings = nuvel::SettingsManager::instance();
    settings->setProxyType(2);
    settings->setProxyUser(QStringLiteral("proxy-user"));
    settings->setProxyPassword(QStringLiteral("proxy-s3cret"));

    for (bool lobby : {false, true}) {
        const QJsonObject parameters = nuvel::MeetingSignaling::meetingParameters(lobby);
        const QJsonObject remote = parameters.value(Key::RemoteParams).toObject();
        EXPECT_EQ(remote.value(Key::XmppProxyType).toInt(), 2);
        EXPECT_EQ(remote.value(Key::XmppProxyUser).toString(), "proxy-user");
        EXPECT_EQ(remote.value(Key::XmppProxyPassword).toString(), "proxy-s3cret");

        const QString logged = nuvel::signaling::logText(parameters);
        EXPECT_FALSE(logged.contains("proxy-s3cret")) << logged.toStdString();
        // Without this check an empty log text would pass too; the user name shows that the proxy
        // values were really rendered.
        EXPECT_TRUE(logged.contains("proxy-user")) << logged.toStdString();
    }
    qunsetenv("LUMARO_SETTINGS_DIR");
}
