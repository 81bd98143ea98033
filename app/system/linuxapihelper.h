#pragma once

#include "app/core/appconfigurationmanager.h"

#include <QString>

// The machine's power, the platform's settings pages and the Wi-Fi helper.
// Called on the GUI thread; restart and shutdown block it for at most logind's
// time-out. The settings pages and the helper are command lines from the
// configuration, started as separate processes and not watched.
namespace LinuxAPIHelper {

// True when logind accepted the reboot.
bool restart();
void shutdown();

// The command configured for a settings page ("ms-settings:network-ethernet",
// "ms-settings:network-mobilehotspot"); a page without one is not implemented.
void launchSettingsPanel(const QString& page,
                         const nuvel::AppConfigurationManager& configuration = *nuvel::AppConfigurationManager::instance());
void openNetworkSettings(const nuvel::AppConfigurationManager& configuration = *nuvel::AppConfigurationManager::instance());
void openHotSpotSettings(const nuvel::AppConfigurationManager& configuration = *nuvel::AppConfigurationManager::instance());
void openWifiSettings(const nuvel::AppConfigurationManager& configuration = *nuvel::AppConfigurationManager::instance());

} // namespace LinuxAPIHelper
