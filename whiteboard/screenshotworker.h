#pragma once

#include <QImage>
#include <QObject>
#include <QString>

// Writes one desktop capture to a PNG in a folder, on the thread it was moved
// to. The screen itself is grabbed beforehand on the GUI thread, because the
// platform's window system calls are not safe elsewhere.
class ScreenshotWorker : public QObject
{
    Q_OBJECT
public:
    ScreenshotWorker(int x, int y, int width, int height, QObject* parent = nullptr);

    // The grabbed screen and the folder the file goes to; before process.
    void setCapture(const QImage& screen, const QString& folder);

public Q_SLOTS:
    // Worker thread.
    void process();

Q_SIGNALS:
    void finished(bool result, QString filePath);
    void error(QString err);

private:
    int m_x;
    int m_y;
    int m_width;
    int m_height;
    QImage m_screen;
    QString m_folder;
};
