#pragma once
// An input injector that records what it is asked to do, as text lines:
// "move x y", "button n down|up", "key keysym(hex) down|up". Its screen is
// 1920 x 1080 unless told otherwise.

#include "platform/inputinjector.h"

#include <QString>
#include <QStringList>

class RecordingInjector : public platform::InputInjector
{
public:
    int screenWidth() const override { return width; }
    int screenHeight() const override { return height; }
    void moveTo(int x, int y) override { events << QStringLiteral("move %1 %2").arg(x).arg(y); }
    void button(unsigned int button, bool press) override
    {
        events << QStringLiteral("button %1 %2").arg(button).arg(press ? "down" : "up");
    }
    void key(unsigned long keysym, bool press) override
    {
        events << QStringLiteral("key %1 %2").arg(keysym, 0, 16).arg(press ? "down" : "up");
    }

    int width = 1920;
    int height = 1080;
    QStringList events;
};
