// For the interface tour only: when LUMARO_TEST_HOOK names a socket path, the
// program answers an object name written to it (one line) with that visible
// item's rectangle on the screen, "x y width height", or "none"; a name
// with "*" is a wildcard pattern. The tour uses
// it where the accessibility tree does not show an element. "text NAME" is
// answered with that item's text on one line (line ends as "\n"), or "none":
// the released channel shows no texts in the accessibility tree. "hold MS"
// answers "holding", keeps the GUI thread busy for MS milliseconds (at most
// 20000), then answers "held": the other threads run on meanwhile.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QRegularExpression>
#include <QThread>

namespace {

// A name is a locator, never longer than this.
constexpr qint64 kMaxLine = 256;

QQuickItem* findVisible(QQuickItem* item, const QString& name)
{
    if (!item || !item->isVisible())
        return nullptr;
    // "row*" names the first of a list's rows.
    const bool named = name.contains(QLatin1Char('*'))
        ? QRegularExpression(QRegularExpression::wildcardToRegularExpression(name)).match(item->objectName()).hasMatch()
        : item->objectName() == name;
    if (named && item->width() > 0 && item->height() > 0)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findVisible(child, name))
            return found;
    return nullptr;
}

QByteArray answer(const QString& request)
{
    const QLatin1String textRequest("text ");
    const bool wantsText = request.startsWith(textRequest);
    const QString name = wantsText ? request.mid(textRequest.size()) : request;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick || !quick->isVisible())
            continue;
        if (QQuickItem* item = findVisible(quick->contentItem(), name)) {
            // An item moved out of its window (a hidden bar) is not on the screen.
            const QRectF inWindow = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            if (!inWindow.intersects(QRectF(0, 0, quick->width(), quick->height())))
                continue;
            if (wantsText)
                return item->property("text").toString().replace(QLatin1Char('\n'), QLatin1String("\\n")).toUtf8() + '\n';
            const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
            const QRect r = QRectF(topLeft, QSizeF(item->width(), item->height())).toAlignedRect();
            return QByteArray::number(r.x()) + ' ' + QByteArray::number(r.y()) + ' ' + QByteArray::number(r.width())
                + ' ' + QByteArray::number(r.height()) + '\n';
        }
    }
    return "none\n";
}

void serve(QLocalSocket* socket)
{
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        while (socket->canReadLine()) {
            const QString name = QString::fromUtf8(socket->readLine(kMaxLine + 2)).trimmed();
            if (name.startsWith(QLatin1String("hold "))) {
                socket->write("holding\n");
                socket->waitForBytesWritten(1000);
                QThread::msleep(static_cast<unsigned long>(qBound(0, name.mid(5).toInt(), 20000)));
                socket->write("held\n");
                continue;
            }
            socket->write(answer(name));
        }
        if (socket->bytesAvailable() > kMaxLine)
            socket->abort();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
}

void startHook()
{
    const QString path = qEnvironmentVariable("LUMARO_TEST_HOOK");
    if (path.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        qWarning("Test hook cannot listen on %s", qPrintable(path));
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection())
            serve(socket);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startHook)
