import QtQml 2.15

QtObject {
    property SessionsFilterProxyModel sessionsIn: SessionsFilterProxyModel {}
    property Session maximizedSession: null
}
