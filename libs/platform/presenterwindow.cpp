/*
 * Shows 4:2:0 pictures in an X11 window, either the caller's or one made here. Create connects to
 * the X server, adopts or makes the window and picks a 32-bit pixel format; Draw then scales and
 * converts each picture with libswscale into image_ and sends it in bands of rows. There is no
 * event thread: size, mapped and destroyed state follow the server only when Draw or PollEvents
 * drains the queue, and Draw does so before it uses them. Create, PollEvents and Draw take mutex_,
 * and the methods ending in Locked rely on it being held.
 */
#include "libs/platform/presenterwindow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" {
#include <libswscale/swscale.h>
}

#include "libs/platform/frametypes.h"
#include "libs/runtime/log.h"

namespace MF_NAMESPACE {

namespace {

constexpr xcb_keysym_t kKeyOne = 0x31;
constexpr uint32_t kBytesPerPixel = 4;

template <typename Reply>
struct FreeReply {
    void operator()(Reply* r) const { std::free(r); }
};

// The 32-bit pixel format with the red, green and blue bytes this visual
// expects, or AV_PIX_FMT_NONE.
AVPixelFormat PixelFormatFor(const xcb_setup_t* setup, const xcb_screen_t* screen, uint8_t depth)
{
    // Depth counts colour bits, not storage: depth 24 may be stored in 24 or 32 bits, and the
    // 4-byte pixels written here need 32.
    bool thirtyTwoBits = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth && it.data->bits_per_pixel == 32)
            thirtyTwoBits = true;
    }
    if (!thirtyTwoBits || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return AV_PIX_FMT_NONE;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != depth)
            continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            // A caller's window of another depth than the root's therefore finds no match and ends
            // in AV_PIX_FMT_NONE.
            if (v.data->visual_id != screen->root_visual)
                continue;
            // With the least significant byte first, a red mask of 0xff0000 puts red in the third
            // byte, so memory reads blue, green, red, padding.
            if (v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff)
                return AV_PIX_FMT_BGR0;
            if (v.data->red_mask == 0xff && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff0000)
                return AV_PIX_FMT_RGB0;
        }
    }
    return AV_PIX_FMT_NONE;
}

} // namespace

// Both sides must be positive. 640x360 gives 4 * 640 * 360 = 921600, plus 64 spare, 921664 bytes.
// The product is formed in size_t so that it is not limited to the range of int.
size_t PresenterImageBytes(int width, int height)
{
    constexpr size_t kSpareBytes = 64;
    return size_t{kBytesPerPixel} * static_cast<size_t>(width) * static_cast<size_t>(height) + kSpareBytes;
}

// Converts and scales one picture into target, which must hold PresenterImageBytes for the output
// size. The caller owns *scaler, which may start null; it is kept between calls and rebuilt when a
// size or format changes. False means no scaler or too few rows written.
bool ScalePresenterPicture(SwsContext** scaler, const uint8_t* picture, int width, int height,
                           PresenterPicture layout, int pixelFormat, int outWidth, int outHeight, uint8_t* target)
{
    const AVPixelFormat sourceFormat = layout == PresenterPicture::kYv12 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
    // Accurate rounding keeps libswscale off its unscaled 4:2:0-to-RGB path,
    // which leaves the last pixels of a tight row unwritten when the width is
    // not a multiple of 8.
    *scaler = sws_getCachedContext(*scaler, width, height, sourceFormat, outWidth, outHeight,
                                   static_cast<AVPixelFormat>(pixelFormat), SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                                   nullptr, nullptr);
    if (!*scaler)
        return false;
    const Nv12Layout planes = Nv12LayoutFor(width, height);
    // Chroma starts after the layout's luma rows: with a pitch of 1920 and 1088 rows, at byte
    // 2088960.
    const uint8_t* chroma = picture + int64_t{planes.pitch} * planes.lumaRows;
    const uint8_t* source[4] = {picture, chroma, nullptr, nullptr};
    int sourcePitch[4] = {planes.pitch, planes.pitch, 0, 0};
    if (layout == PresenterPicture::kYv12) {
        // The V plane comes first in the buffer; the scaler reads U, then V.
        const uint8_t* v = chroma;
        // With a pitch of 1920 and 544 chroma rows, V takes 960 * 544 = 522240 bytes and U
        // follows.
        const uint8_t* u = v + int64_t{planes.pitch / 2} * planes.chromaRows;
        source[1] = u;
        source[2] = v;
        sourcePitch[1] = sourcePitch[2] = planes.pitch / 2;
    }
    // X takes the rows as they are: tight, so only the last row's overrun
    // leaves the picture, into the spare bytes.
    uint8_t* dest[4] = {target, nullptr, nullptr, nullptr};
    const int destPitch[4] = {static_cast<int>(kBytesPerPixel) * outWidth, 0, 0, 0};
    return sws_scale(*scaler, source, sourcePitch, 0, height, dest, destPitch) == outHeight;
}

PresenterWindow::~PresenterWindow()
{
    sws_freeContext(scaler_);
    // xcb_connect gives an object even when it fails, and that too must be disconnected.
    if (connection_) {
        if (gc_)
            xcb_free_gc(connection_, gc_);
        // The caller's window is left alone, and one already destroyed has no valid id to destroy.
        if (ownWindow_ && !destroyed_)
            xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
        xcb_disconnect(connection_);
    }
}

// A callerWindow of 0 asks for a new window; width, height and title count only then. On failure,
// whatever was already made stays in the members for the destructor to release.
bool PresenterWindow::Create(uint32_t callerWindow, int width, int height, const std::string& title)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        MF_LOG() << "cannot open the display";
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        MF_LOG() << "no screen " << screenNumber << " on the display";
        return false;
    }
    screen_ = screens.data;

    if (callerWindow != 0) {
        window_ = callerWindow;
        std::unique_ptr<xcb_get_geometry_reply_t, FreeReply<xcb_get_geometry_reply_t>> g(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr));
        if (!g) {
            MF_LOG() << "window " << callerWindow << " does not exist";
            return false;
        }
        depth_ = g->depth;
        clientWidth_ = g->width;
        clientHeight_ = g->height;
        // Event masks are kept per client, so this does not disturb what the window's owner
        // selected. Keys are not asked for here.
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, window_, XCB_CW_EVENT_MASK, &events);
    } else {
        ownWindow_ = true;
        depth_ = screen_->root_depth;
        clientWidth_ = std::max(1, width);
        clientHeight_ = std::max(1, height);
        window_ = xcb_generate_id(connection_);
        // The values must follow the order of the mask bits, background before events. Selecting
        // structure events at creation means the notice of the mapping below cannot be missed.
        const uint32_t values[] = {screen_->black_pixel, XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0,
                          static_cast<uint16_t>(clientWidth_), static_cast<uint16_t>(clientHeight_), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(title.size()), title.data());
        const char kHints[] = "_MOTIF_WM_HINTS";
        std::unique_ptr<xcb_intern_atom_reply_t, FreeReply<xcb_intern_atom_reply_t>> atom(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, sizeof(kHints) - 1, kHints), nullptr));
        if (atom)
            motifHints_ = atom->atom;
        xcb_map_window(connection_, window_);

        const xcb_keycode_t first = setup->min_keycode;
        const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeReply<xcb_get_keyboard_mapping_reply_t>> map(
            xcb_get_keyboard_mapping_reply(connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr));
        // Without the map keySymbols_ stays empty, no key matches, and the window does not enter
        // full screen.
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
            const int n = xcb_get_keyboard_mapping_keysyms_length(map.get());
            keySymbols_.assign(syms, syms + n);
            keySymbolsPerCode_ = map->keysyms_per_keycode;
            firstKeyCode_ = first;
        }
    }
    pixelFormat_ = PixelFormatFor(setup, screen_, depth_);
    if (pixelFormat_ == AV_PIX_FMT_NONE) {
        MF_LOG() << "no 32-bit true-colour visual of depth " << int{depth_};
        return false;
    }
    gc_ = xcb_generate_id(connection_);
    const uint32_t foreground = screen_->black_pixel;
    xcb_create_gc(connection_, gc_, window_, XCB_GC_FOREGROUND, &foreground);
    xcb_flush(connection_);
    // Only a broken connection shows here; a refused request arrives later as an error event.
    return xcb_connection_has_error(connection_) == 0;
}

// Keeps the window state current while no pictures are drawn; the result is 0 in every case.
int PresenterWindow::PollEvents()
{
    std::lock_guard<std::mutex> lock(mutex_);
    HandleEventsLocked();
    return 0;
}

void PresenterWindow::HandleEventsLocked()
{
    if (!connection_)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks events sent by another client, such as a window manager's configure
        // notices, which count like the server's own.
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (e->window == window_) {
                clientWidth_ = e->width;
                clientHeight_ = e->height;
            }
            break;
        }
        case XCB_MAP_NOTIFY:
            mapped_ = true;
            break;
        case XCB_UNMAP_NOTIFY:
            mapped_ = false;
            break;
        case XCB_DESTROY_NOTIFY:
            destroyed_ = true;
            break;
        case XCB_KEY_RELEASE:
            if (ownWindow_)
                ToggleFullScreenLocked(reinterpret_cast<xcb_key_release_event_t*>(event)->detail);
            break;
        // Errors of earlier requests, type 0, also end here and are dropped.
        default:
            break;
        }
        std::free(event);
    }
}

void PresenterWindow::ToggleFullScreenLocked(xcb_keycode_t key)
{
    xcb_keysym_t symbol = 0;
    // The table holds keySymbolsPerCode_ entries per key, the unshifted symbol first: with first
    // code 8 and 7 entries, code 10 starts at slot 14. A code below the first gives a meaningless
    // slot, which the next test rejects.
    const size_t slot = static_cast<size_t>(key - firstKeyCode_) * static_cast<size_t>(keySymbolsPerCode_);
    if (key >= firstKeyCode_ && slot < keySymbols_.size())
        symbol = keySymbols_[slot];
    // The 1 key enters full screen; once there, the release of any key leaves it.
    if (!fullScreen_ && symbol != kKeyOne)
        return;
    if (!fullScreen_) {
        std::unique_ptr<xcb_get_geometry_reply_t, FreeReply<xcb_get_geometry_reply_t>> g(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr));
        // Without the old place there would be nothing to return to, so the window stays as it is.
        if (!g)
            return;
        savedRect_ = VideoRect{g->x, g->y, g->width, g->height};
        SetDecorationsLocked(false);
        // One screen here, so the display nearest to the window is the root's.
        const uint32_t place[] = {0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
        xcb_configure_window(connection_, window_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             place);
        fullScreen_ = true;
    } else {
        SetDecorationsLocked(true);
        // A negative position survives the cast: -5 becomes 0xfffffffb, whose low 16 bits the
        // server reads as -5 again.
        const uint32_t place[] = {static_cast<uint32_t>(savedRect_.x), static_cast<uint32_t>(savedRect_.y),
                                  static_cast<uint32_t>(savedRect_.width), static_cast<uint32_t>(savedRect_.height)};
        xcb_configure_window(connection_, window_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             place);
        fullScreen_ = false;
    }
    // clientWidth_ and clientHeight_ are not touched here; they follow with the configure notice.
    xcb_flush(connection_);
}

// The pop-up style of the full-screen window: no frame from a window manager.
void PresenterWindow::SetDecorationsLocked(bool on)
{
    if (motifHints_ == XCB_ATOM_NONE)
        return;
    constexpr uint32_t kDecorationsFlag = 1u << 1;
    // The fields are flags, functions, decorations, input mode and status; the flag says that only
    // the decorations field counts.
    const uint32_t hints[5] = {kDecorationsFlag, 0, on ? 1u : 0u, 0, 0};
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, motifHints_, motifHints_, 32, 5, hints);
}

// Returns -1 when there is no connection, window or picture, or when scaling or sending fails; 0
// means drawn or nothing to draw.
int PresenterWindow::Draw(const uint8_t* picture, int width, int height, PresenterPicture layout,
                          PresenterPlacement placement)
{
    std::lock_guard<std::mutex> lock(mutex_);
    HandleEventsLocked();
    if (!connection_ || destroyed_ || !picture)
        return -1;
    // A hidden window is not an error, so the caller can keep sending pictures.
    if (!mapped_ || clientWidth_ <= 0 || clientHeight_ <= 0)
        return 0;
    const VideoRect rect = placement == PresenterPlacement::kFill
                               ? VideoRect{0, 0, clientWidth_, clientHeight_}
                               : LetterboxRect(clientWidth_, clientHeight_, width, height);
    if (rect.width <= 0 || rect.height <= 0 || width <= 0 || height <= 0)
        return 0;
    image_.resize(PresenterImageBytes(rect.width, rect.height));
    if (!ScalePresenterPicture(&scaler_, picture, width, height, layout, pixelFormat_, rect.width, rect.height,
                               image_.data())) {
        MF_LOG() << "cannot scale a " << width << "x" << height << " picture to " << rect.width << "x" << rect.height;
        return -1;
    }

    // The bars are painted black only when the picture's place changes.
    if (rect != lastRect_) {
        // The whole client area is filled, since the picture sent next covers its own part again.
        const xcb_rectangle_t all = {0, 0, static_cast<uint16_t>(clientWidth_), static_cast<uint16_t>(clientHeight_)};
        xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &all);
        lastRect_ = rect;
    }
    return PutImageLocked(rect);
}

int PresenterWindow::PutImageLocked(const VideoRect& rect)
{
    // Requests are bounded: the picture goes in bands of whole rows.
    const uint64_t maxRequestBytes = uint64_t{xcb_get_maximum_request_length(connection_)} * 4;
    const uint64_t rowBytes = uint64_t{kBytesPerPixel} * static_cast<uint64_t>(rect.width);
    constexpr uint64_t kRequestHeader = 64;
    if (maxRequestBytes <= rowBytes + kRequestHeader)
        return -1;
    // With a limit of 262140 bytes and 1920 pixels a row, (262140 - 64) / 7680 gives 34 rows, so
    // 1080 rows go in 32 bands, the last of 26. The cap keeps the count within the request's
    // 16-bit height.
    const int32_t rowsPerBand =
        static_cast<int32_t>(std::min<uint64_t>((maxRequestBytes - kRequestHeader) / rowBytes, 0x7fff));
    for (int32_t row = 0; row < rect.height; row += rowsPerBand) {
        const int32_t rows = std::min(rowsPerBand, rect.height - row);
        // Rows in image_ are tight, so a band starts at rowBytes times its first row. XCB copies
        // or sends the data before it returns, so image_ can be reused for the next picture.
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(rect.width),
                      static_cast<uint16_t>(rows), static_cast<int16_t>(rect.x), static_cast<int16_t>(rect.y + row), 0,
                      depth_, static_cast<uint32_t>(rowBytes * static_cast<uint64_t>(rows)),
                      image_.data() + rowBytes * static_cast<uint64_t>(row));
    }
    xcb_flush(connection_);
    return xcb_connection_has_error(connection_) ? -1 : 0;
}

} // namespace MF_NAMESPACE
