import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0

TestCase {
    name: "Session"

    SignalSpy { id: statusSpy; target: session; signalName: "statusChanged" }
    SignalSpy { id: nameSpy; target: session; signalName: "nameChanged" }
    SignalSpy { id: sizeSpy; target: session; signalName: "sizeChanged" }
    SignalSpy { id: screenSpy; target: session; signalName: "screenEnabledChanged" }
    SignalSpy { id: rotationSpy; target: session; signalName: "rotationChanged" }
    SignalSpy { id: teacherSpy; target: session; signalName: "teacherStatusChanged" }
    SignalSpy { id: countSpy; target: sessions; signalName: "countChanged" }

    function test_1_propertiesAndEnumerations() {
        compare(session.uid, "client-1")
        compare(session.name, "Ana")
        compare(session.type, Session.SessionTypeDesktop)
        compare(session.os, Session.SessionOSLinux)
        compare(session.status, Session.SessionIdle)
        compare(session.teacherStatus, Session.TeacherStatusNone)
        verify(session.webSocket)
        verify(!session.localConnection)
        compare(session.size.width, 1280)
        compare(session.size.height, 720)
        verify(session.screenEnabled)
        verify(session.inputEnabled)
        verify(!session.outputEnabled)
        verify(!session.camEnabled)
        compare(session.outputVolume, 1.0)
        compare(session.surfaceRendering, 0)
        compare(session.screenStats, "")
        compare(Session.SessionConnected, 2)
        compare(Session.SessionTypeWhiteboard, 5)
        compare(Session.TeacherStatusActive, 3)
        compare(Session.SessionTypeUnkown, 9)
    }

    function test_2_changeSignalsReachQml() {
        driver.connectSession()
        compare(statusSpy.count, 1)
        compare(session.status, Session.SessionConnected)

        driver.rename("Bea")
        compare(nameSpy.count, 1)
        compare(session.name, "Bea")

        driver.resize(800, 600)
        compare(sizeSpy.count, 1)
        compare(session.size.width, 800)

        driver.makeTeacher()
        compare(teacherSpy.count, 1)
        compare(session.teacherStatus, Session.TeacherStatusActive)

        session.screenEnabled = false
        compare(screenSpy.count, 1)
        verify(!session.screenEnabled)

        session.rotation = 90
        compare(rotationSpy.count, 1)
        compare(session.rotation, 90)
    }

    function test_3_modelAndSources() {
        compare(sessions.count, 1)
        compare(sessions.webSocketSessions.numItems, 1)
        compare(sessions.xmppSessions.numItems, 0)
        compare(splitView.getSessionInView(0), null)
        compare(session.getSource(), null)
        compare(session.getSource("screen"), null)
        compare(session.getSurfaceItem(), null)
        sessions.move(0, 0)
        compare(sessions.count, 1)
    }

    SignalSpy {
        id: totalTimeSpy
        signalName: "totalTimeChanged"
    }

    function test_5_theReceiversPlayerShowsItsTimes() {
        var own = sessions.localSession
        compare(own.uid, "admin-receiver")
        compare(own.status, Session.SessionConnected)
        var player = own.player
        verify(player !== null)
        compare(player.totalTime, "00:00:00")
        compare(player.currentTime, "00:00:00")
        compare(player.volume, 1.0)
        compare(player.muted, false)
        totalTimeSpy.target = player
        player.onDurationChanged(90500000)
        compare(totalTimeSpy.count, 1)
        compare(player.totalTime, "00:01:30")
    }

    function test_4_typesAreUncreatable_data() {
        return [
            { tag: "Session", type: "Session", reason: "Session is owned by Meeting" },
            { tag: "SessionsModel", type: "SessionsModel", reason: "SessionsModel is owned by Meeting" },
            { tag: "SessionsFilterProxyModel", type: "SessionsFilterProxyModel",
              reason: "SessionsFilterProxyModel is owned by Meeting" }
        ]
    }

    function test_4_typesAreUncreatable(data) {
        var message = ""
        try {
            Qt.createQmlObject("import Nuvel 1.0; " + data.type + " {}", this)
        } catch (e) {
            message = e.qmlErrors.map(function(error) { return error.message }).join(";")
        }
        verify(message.indexOf(data.reason) >= 0, message)
    }
}
