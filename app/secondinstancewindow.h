#pragma once

#include <QRasterWindow>
#include <QString>
#include <QTimer>

namespace nuvel {

// The warning shown when another instance already runs: a plain raster window
// (no QML engine may exist on this path) that closes on a click, a key or
// after ten seconds.
class SecondInstanceWindow : public QRasterWindow
{
    Q_OBJECT

public:
    SecondInstanceWindow(const QString& caption, const QString& text);

    // Shows the window and returns when it is closed.
    void exec();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_text;
    QTimer m_timeout;
};

} // namespace nuvel
