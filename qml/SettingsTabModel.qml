import QtQuick 2.15
import Nuvel 1.0
import "."

// The settings window's tabs. Titles stay untranslated here and are translated
// where they are shown, so a change of language retitles them.
ListModel {
    id: model

    // Linux reports itself as the desktop system, so the Display tab shows there too.
    readonly property bool displayShown: Receiver.system.type === SystemManager.Windows && !Style.kelmBranding

    function reload() {
        clear()
        append({tabIconNormal: Assets.iconGeneralTabDefault, tabIconSelected: Assets.iconGeneralTabSelected,
                tabTitle: Strings.generalTabTitleMenu, showAlert: false, state: States.settingsGeneral})
        append({tabIconNormal: Assets.iconManagementTabDefault, tabIconSelected: Assets.iconManagementTabSelected,
                tabTitle: Strings.sessionManagementTabTitleMenu, showAlert: false, state: States.settingsSessionManagement})
        if (displayShown)
            append({tabIconNormal: Assets.iconDisplayTabDefault, tabIconSelected: Assets.iconDisplayTabSelected,
                    tabTitle: Strings.displayTabTitleMenu, showAlert: false, state: States.settingsDisplay})
        append({tabIconNormal: Assets.iconAudioVideoTabDefault, tabIconSelected: Assets.iconAudioVideoTabSelected,
                tabTitle: Strings.audioVideoTabTitleMenu, showAlert: false, state: States.settingsAudioVideo})
        append({tabIconNormal: Assets.iconNetworkTabDefault, tabIconSelected: Assets.iconNetworkTabSelected,
                tabTitle: Strings.netWorkTabTitleMenu, showAlert: false, state: States.settingsNetwork})
        append({tabIconNormal: Assets.iconSecurityTabDefault, tabIconSelected: Assets.iconSecurityTabSelected,
                tabTitle: Strings.securityTabTitleMenu, showAlert: false, state: States.settingsSecurity})
    }

    // The row of a settings state, -1 for none.
    function indexOfState(state) {
        for (var i = 0; i < count; ++i) {
            if (get(i).state === state)
                return i
        }
        return -1
    }

    Component.onCompleted: reload()
}
