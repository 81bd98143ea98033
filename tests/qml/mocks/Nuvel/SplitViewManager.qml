import QtQml 2.15

QtObject {
    property SessionsFilterProxyModel sessionsIn: SessionsFilterProxyModel {}
    property SessionsFilterProxyModel sessionsOut: SessionsFilterProxyModel {}
    property Session maximizedSession: null
    signal sessionRemovedFromSplitView(Session session)
    function getSessionInView(index) { return null }
}
