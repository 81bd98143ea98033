import QtQml 2.15
import NuvelReal 1.0 as Real

// The count the views read; tests keep it in step with the real rows they list.
QtObject {
    property int count: 0
    property Real.Session localSession: null
    property Real.Session whiteboardSession: null
    property SessionsFilterProxyModel xmppSessions: SessionsFilterProxyModel {}
    property SessionsFilterProxyModel webSocketSessions: SessionsFilterProxyModel {}

    signal sessionConnected(Real.Session session)
    signal sessionDisconnected(Real.Session session)
}
