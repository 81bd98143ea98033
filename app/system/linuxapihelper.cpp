#include "app/system/linuxapihelper.h"

#include "app/system/configuredcommand.h"
#include "platform/powercontrol.h"

#include <QDebug>

using nuvel::AppConfigurationManager;
using nuvel::ConfiguredCommand;

namespace {

struct SettingsPage
{
    const char* page;
    const char* key;
    QString (AppConfigurationManager::*command)() const;
};

const SettingsPage kSettingsPages[] = {
    {"ms-settings:network-ethernet", "platform/networksettings", &AppConfigurationManager::networkSettingsCommand},
    {"ms-settings:network-mobilehotspot", "platform/hotspotsettings", &AppConfigurationManager::hotspotSettingsCommand},
};

bool accepted(const platform::PowerControl::Result& result)
{
    if (!result.accepted)
        qInfo().noquote() << QStringLiteral("Last error: ") + QString::fromStdString(result.error);
    return result.accepted;
}

} // namespace

namespace LinuxAPIHelper {

bool restart()
{
    qInfo() << "Restarting device...";
    return accepted(platform::PowerControl::reboot());
}

void shutdown()
{
    qInfo() << "Shutdown device...";
    accepted(platform::PowerControl::powerOff());
}

void launchSettingsPanel(const QString& page, const AppConfigurationManager& configuration)
{
    const SettingsPage* entry = nullptr;
    for (const SettingsPage& candidate : kSettingsPages) {
        if (page == QLatin1String(candidate.page))
            entry = &candidate;
    }
    const ConfiguredCommand command(entry ? (configuration.*entry->command)() : QString());
    if (command.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "Not Implemented!!";
        return;
    }
    if (!command.isRunnable()) {
        qWarning().noquote() << Q_FUNC_INFO
                             << QStringLiteral("The command of \"%1\" does not begin with the absolute path of an "
                                               "executable file; nothing started")
                                    .arg(QLatin1String(entry->key));
        return;
    }
    qDebug() << Q_FUNC_INFO << "Launching Settings Panel" << page;
    command.startDetached();
}

void openNetworkSettings(const AppConfigurationManager& configuration)
{
    launchSettingsPanel(QStringLiteral("ms-settings:network-ethernet"), configuration);
}

void openHotSpotSettings(const AppConfigurationManager& configuration)
{
    launchSettingsPanel(QStringLiteral("ms-settings:network-mobilehotspot"), configuration);
}

void openWifiSettings(const AppConfigurationManager& configuration)
{
    const ConfiguredCommand command(configuration.wifiHelperCommand());
    if (!command.isRunnable()) {
        qWarning() << Q_FUNC_INFO << "Can not open Netjoiner. File not found.";
        return;
    }
    command.startDetached();
}

} // namespace LinuxAPIHelper
