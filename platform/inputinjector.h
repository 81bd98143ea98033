#pragma once

#include <memory>

using Display = struct _XDisplay;

namespace platform {

// Synthetic pointer and key input into the X display the program itself is
// shown on. Coordinates are pixels of that display's default screen. Calls
// come from one thread (the GUI thread).
class InputInjector
{
public:
    virtual ~InputInjector() = default;

    virtual int screenWidth() const = 0;
    virtual int screenHeight() const = 0;
    virtual void moveTo(int x, int y) = 0;
    // X button numbers: 1 left, 3 right, 4 and 5 the wheel up and down.
    virtual void button(unsigned int button, bool press) = 0;
    // A key by its keysym. A keysym that no key carries on its first level is
    // typed through a spare key whose mapping is changed for it.
    virtual void key(unsigned long keysym, bool press) = 0;
};

// XTest on an open display owned by someone else (the GUI's connection).
class XTestInputInjector final : public InputInjector
{
public:
    // Null when the display lacks the XTest extension.
    [[nodiscard]] static std::unique_ptr<XTestInputInjector> create(Display* display);
    ~XTestInputInjector() override;

    int screenWidth() const override;
    int screenHeight() const override;
    void moveTo(int x, int y) override;
    void button(unsigned int button, bool press) override;
    void key(unsigned long keysym, bool press) override;

private:
    explicit XTestInputInjector(Display* display, int spareKeycode);
    void mapSpare(unsigned long keysym);

    Display* m_display; // not owned
    const int m_spareKeycode; // 0 when the keyboard has no unused keycode
    unsigned long m_spareKeysym = 0;
    bool m_spareDown = false;
};

} // namespace platform
