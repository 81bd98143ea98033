/*
 * Runs a small painted message window in a nested event loop: exec() shows it and blocks until a
 * click, a key or the timer closes it.
 */
#include "secondinstancewindow.h"

#include <QEventLoop>
#include <QPainter>

namespace nuvel {

SecondInstanceWindow::SecondInstanceWindow(const QString& caption, const QString& text)
    : m_text(text)
{
    setTitle(caption);
    setFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    resize(420, 120);
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(10000);
    connect(&m_timeout, &QTimer::timeout, this, &QWindow::close);
}

void SecondInstanceWindow::exec()
{
    QEventLoop loop;
    // Closing by any of these routes hides the window, so this one signal ends the loop. The loop
    // is also the connection's context, so the connection goes with it when exec() returns.
    connect(this, &QWindow::visibleChanged, &loop, [&loop](bool visible) {
        if (!visible)
            loop.quit();
    });
    show();
    m_timeout.start();
    loop.exec();
}

void SecondInstanceWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(), size()), QColor(0xf3, 0xf3, 0xf3));
    painter.drawText(QRect(QPoint(), size()).adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, m_text);
}

void SecondInstanceWindow::mousePressEvent(QMouseEvent*)
{
    close();
}

void SecondInstanceWindow::keyPressEvent(QKeyEvent*)
{
    close();
}

} // namespace nuvel
