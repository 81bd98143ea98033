// The X11 window the video renderer draws into, standing in for the
// platform's window and Direct3D device: NV12 pictures are scaled with
// libswscale into the letterbox rectangle and put with core X requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "libs/platform/frametypes.h"

struct SwsContext;

namespace MF_NAMESPACE {

// How a picture's bytes are laid out: packed NV12, or packed YV12 (the Y rows,
// then the V rows, then the U rows, chroma at half the pitch), both at the
// pitch Nv12LayoutFor gives.
enum class PresenterPicture { kNv12, kYv12 };
// Letterboxed (aspect kept, bars), or stretched over the whole window.
enum class PresenterPlacement { kLetterbox, kFill };

// Bytes of a window picture of width x height: X's 32-bit rows, 4 bytes a
// pixel with nothing between them, and spare bytes after the last row, which
// libswscale's SIMD writers may touch.
size_t PresenterImageBytes(int width, int height);
// Scales a packed picture into `target` (PresenterImageBytes of the output
// size) as pixels of `pixelFormat` (an AVPixelFormat). False when it cannot.
bool ScalePresenterPicture(SwsContext** scaler, const uint8_t* picture, int width, int height,
                           PresenterPicture layout, int pixelFormat, int outWidth, int outHeight, uint8_t* target);

// Created and drawn from the renderer thread; PollEvents may come from any
// thread, so event handling and drawing share one lock.
class PresenterWindow {
public:
    PresenterWindow() = default;
    ~PresenterWindow();
    PresenterWindow(const PresenterWindow&) = delete;
    PresenterWindow& operator=(const PresenterWindow&) = delete;

    // Opens $DISPLAY and creates a window of width x height at the screen's
    // top-left corner, or draws into callerWindow when it is not 0. False,
    // with a log line, when there is no display or no usable visual.
    [[nodiscard]] bool Create(uint32_t callerWindow, int width, int height, const std::string& title);
    // Handles pending window events, then draws one packed picture placed as
    // asked. A hidden or empty window draws nothing. 0, or -1 when the picture
    // could not be drawn.
    int Draw(const uint8_t* picture, int width, int height, PresenterPicture layout, PresenterPlacement placement);
    // Handles every pending window event; 0.
    int PollEvents();

private:
    void HandleEventsLocked();
    void ToggleFullScreenLocked(xcb_keycode_t key);
    void SetDecorationsLocked(bool on);
    int PutImageLocked(const VideoRect& rect);

    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr; // owned
    xcb_screen_t* screen_ = nullptr;         // part of the connection's set-up
    xcb_window_t window_ = 0;
    bool ownWindow_ = false;
    bool mapped_ = true;
    bool destroyed_ = false;
    xcb_gcontext_t gc_ = 0;
    uint8_t depth_ = 0;
    int pixelFormat_ = -1; // the AVPixelFormat of the window's 32-bit pixels
    int32_t clientWidth_ = 0;
    int32_t clientHeight_ = 0;
    VideoRect lastRect_;
    // Full screen: entered with the key "1", left with any key.
    bool fullScreen_ = false;
    VideoRect savedRect_;
    xcb_atom_t motifHints_ = XCB_ATOM_NONE;
    // Key symbol of each key code (column 0), from the first key code on.
    std::vector<xcb_keysym_t> keySymbols_;
    xcb_keycode_t firstKeyCode_ = 0;
    int keySymbolsPerCode_ = 0;
    SwsContext* scaler_ = nullptr; // owned
    std::vector<uint8_t> image_;
};

} // namespace MF_NAMESPACE
