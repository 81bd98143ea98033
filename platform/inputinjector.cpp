/*
 * Sends fake pointer and key events through XTest on a borrowed connection, which must stay open
 * until the injector is destroyed. key() uses an ordinary key if its first level carries the
 * keysym, and otherwise has mapSpare() put the keysym on an unused keycode found at creation. The
 * spare key's current keysym and pressed state carry over between calls, and the destructor uses
 * them to release the key and clear its mapping.
 */
#include "platform/inputinjector.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace platform {
namespace {

// A keycode with no keysym at all: free to be remapped for characters that
// the keyboard map lacks. Highest first, away from the keys people type on.
int findSpareKeycode(Display* display)
{
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode), maxKeycode - minKeycode + 1,
                                      &perKeycode);
    if (!map)
        return 0;
    int spare = 0;
    for (int keycode = maxKeycode; keycode >= minKeycode && spare == 0; --keycode) {
        bool empty = true;
        // The map is a flat table, perKeycode entries per key. With a minimum of 8 and 7 entries
        // each, level 1 of keycode 10 is at 2 * 7 + 1 = 15.
        for (int level = 0; level < perKeycode && empty; ++level)
            empty = map[(keycode - minKeycode) * perKeycode + level] == NoSymbol;
        if (empty)
            spare = keycode;
    }
    XFree(map);
    return spare;
}

} // namespace

std::unique_ptr<XTestInputInjector> XTestInputInjector::create(Display* display)
{
    if (!display)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
        return nullptr;
    return std::unique_ptr<XTestInputInjector>(new XTestInputInjector(display, findSpareKeycode(display)));
}

XTestInputInjector::XTestInputInjector(Display* display, int spareKeycode)
    : m_display(display)
    , m_spareKeycode(spareKeycode)
{
}

XTestInputInjector::~XTestInputInjector()
{
    // A zero keysym means the spare key was never remapped, so there is nothing to restore.
    if (m_spareKeycode == 0 || m_spareKeysym == 0)
        return;
    if (m_spareDown)
        XTestFakeKeyEvent(m_display, static_cast<unsigned>(m_spareKeycode), False, CurrentTime);
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(m_display, m_spareKeycode, 2, none, 1);
    XFlush(m_display);
}

int XTestInputInjector::screenWidth() const
{
    return DisplayWidth(m_display, DefaultScreen(m_display));
}

int XTestInputInjector::screenHeight() const
{
    return DisplayHeight(m_display, DefaultScreen(m_display));
}

void XTestInputInjector::moveTo(int x, int y)
{
    // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0, so the
    // event is not held back. The flush sends it now instead of leaving it in Xlib's buffer.
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, CurrentTime);
    XFlush(m_display);
}

void XTestInputInjector::button(unsigned int button, bool press)
{
    XTestFakeButtonEvent(m_display, button, press ? True : False, CurrentTime);
    XFlush(m_display);
}

void XTestInputInjector::mapSpare(unsigned long keysym)
{
    if (m_spareKeysym == keysym)
        return;
    // One spare key: a character still held is let go before the key changes.
    if (m_spareDown) {
        XTestFakeKeyEvent(m_display, static_cast<unsigned>(m_spareKeycode), False, CurrentTime);
        m_spareDown = false;
    }
    // The same keysym on both levels gives the same character whether or not Shift is down.
    KeySym both[2] = {keysym, keysym};
    XChangeKeyboardMapping(m_display, m_spareKeycode, 2, both, 1);
    // The server must have the new map before the key event reaches a client.
    XSync(m_display, False);
    m_spareKeysym = keysym;
}

void XTestInputInjector::key(unsigned long keysym, bool press)
{
    const KeyCode keycode = XKeysymToKeycode(m_display, keysym);
    // The lookup may find a keysym on a higher level. On a plain layout "A" leads to the key whose
    // first level is "a", so the comparison fails and the spare key types it without Shift.
    if (keycode != 0 && XkbKeycodeToKeysym(m_display, keycode, 0, 0) == keysym) {
        XTestFakeKeyEvent(m_display, keycode, press ? True : False, CurrentTime);
        XFlush(m_display);
        return;
    }
    if (m_spareKeycode == 0)
        return;
    if (!press) {
        // Only the character the spare key carries now can be down.
        if (m_spareDown && m_spareKeysym == keysym) {
            XTestFakeKeyEvent(m_display, static_cast<unsigned>(m_spareKeycode), False, CurrentTime);
            m_spareDown = false;
            XFlush(m_display);
        }
        return;
    }
    mapSpare(keysym);
    XTestFakeKeyEvent(m_display, static_cast<unsigned>(m_spareKeycode), True, CurrentTime);
    m_spareDown = true;
    XFlush(m_display);
}

} // namespace platform
