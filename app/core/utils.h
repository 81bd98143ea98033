#pragma once

#include <QObject>
#include <QString>

class QQmlEngine;

namespace nuvel {

class AppConfigurationManager;

// Screen metrics, scaling and file checks for QML (singleton "Utils" of module
// "Screen"). The screen values are taken once, from the primary screen at
// construction. GUI thread.
class Utils : public QObject
{
    Q_OBJECT

public:
    explicit Utils(QQmlEngine* engine = nullptr);

    Q_INVOKABLE void forceFullScreen() {}
    // value times the scale factor (against a 1920x1080 design), rounded up.
    Q_INVOKABLE qreal scale(int value) const;
    Q_INVOKABLE qreal scaleFont(int value) const;
    Q_INVOKABLE int width() const { return screenWidth; }
    Q_INVOKABLE int height() const { return screenHeight; }
    Q_INVOKABLE int availableWidth() const { return screenAvailableWidth; }
    Q_INVOKABLE int availableHeight() const { return screenAvailableHeight; }
    Q_INVOKABLE bool touchScreen() const { return hasTouchScreen; }
    // A "file://" URL of a file of at most 2 MiB; a missing file counts as valid.
    Q_INVOKABLE bool isBackgroundValid(const QString& file) const;
    Q_INVOKABLE bool isLocalFile(const QString& path) const;

    // Whether any registered touch device is a touch screen.
    static bool hasTouchScreenDevice();
    // Whether the program's own virtual keyboard is to be used: a touch screen
    // is present and the system's touch keyboard does not open by itself.
    // For the entry point, before any QML runs.
    static bool isQtKeyBoardSupported();
    static bool isQtKeyBoardSupported(const AppConfigurationManager& configuration);

private:
    QQmlEngine* engine; // not owned; the engine owns this object's lifetime
    qreal scaleFactor = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    int screenAvailableWidth = 0;
    int screenAvailableHeight = 0;
    bool hasTouchScreen = false;
};

} // namespace nuvel
