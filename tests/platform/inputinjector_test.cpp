// XTest injection into a real X server (the xvfb rig): the pointer lands where
// asked, buttons and keys go down and up, and a character the keyboard map
// lacks is typed through a spare key that carries it only while needed.
#include "platform/inputinjector.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, ...) clash with its names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <memory>

namespace {

struct PointerState
{
    int x = -1;
    int y = -1;
    unsigned int mask = 0;
};

class InputInjectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display";
        injector = platform::XTestInputInjector::create(display);
        ASSERT_TRUE(injector);
    }
    void TearDown() override
    {
        injector.reset();
        if (display)
            XCloseDisplay(display);
    }

    PointerState pointer()
    {
        XSync(display, False);
        Window root = 0;
        Window child = 0;
        int winX = 0;
        int winY = 0;
        PointerState state;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &state.x, &state.y, &winX, &winY,
                      &state.mask);
        return state;
    }
    bool keyDown(KeyCode keycode)
    {
        XSync(display, False);
        char keys[32];
        XQueryKeymap(display, keys);
        return keys[keycode / 8] & (1 << (keycode % 8));
    }

    Display* display = nullptr;
    std::unique_ptr<platform::XTestInputInjector> injector;
};

} // namespace

TEST_F(InputInjectorTest, PointerMovesInPixelsAndButtonsGoDownAndUp)
{
    EXPECT_EQ(injector->screenWidth(), DisplayWidth(display, DefaultScreen(display)));
    injector->moveTo(200, 102);
    PointerState state = pointer();
    EXPECT_EQ(state.x, 200);
    EXPECT_EQ(state.y, 102);

    injector->button(1, true);
    EXPECT_TRUE(pointer().mask & Button1Mask);
    injector->button(1, false);
    injector->button(3, true);
    state = pointer();
    EXPECT_FALSE(state.mask & Button1Mask);
    EXPECT_TRUE(state.mask & Button3Mask);
    injector->button(3, false);
    EXPECT_FALSE(pointer().mask & Button3Mask);
}

TEST_F(InputInjectorTest, KeysOfTheMapAreTheirOwnKeysAndOthersBorrowASpareKey)
{
    const KeyCode f5 = XKeysymToKeycode(display, XK_F5);
    ASSERT_NE(f5, 0);
    injector->key(XK_F5, true);
    EXPECT_TRUE(keyDown(f5));
    injector->key(XK_F5, false);
    EXPECT_FALSE(keyDown(f5));

    // A character no key of the map carries.
    const unsigned long snowman = 0x01002603;
    ASSERT_EQ(XKeysymToKeycode(display, snowman), 0);
    injector->key(snowman, true);
    const KeyCode spare = XKeysymToKeycode(display, snowman);
    ASSERT_NE(spare, 0);
    EXPECT_TRUE(keyDown(spare));
    EXPECT_EQ(XkbKeycodeToKeysym(display, spare, 0, 0), snowman);

    // The next character takes the key over; the first is let go.
    injector->key(XK_eacute, true);
    EXPECT_EQ(XkbKeycodeToKeysym(display, spare, 0, 0), static_cast<KeySym>(XK_eacute));
    injector->key(snowman, false); // no longer on the key: nothing to let go
    EXPECT_TRUE(keyDown(spare));
    injector->key(XK_eacute, false);
    EXPECT_FALSE(keyDown(spare));

    injector.reset();
    XSync(display, False);
    EXPECT_EQ(XkbKeycodeToKeysym(display, spare, 0, 0), static_cast<KeySym>(NoSymbol));
}
