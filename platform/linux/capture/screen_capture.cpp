#include "platform/screen_capture.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

// XCB rather than Xlib: a lost server is an error state to read, where Xlib would end the process.
namespace qn::platform {

struct ScreenCapture::State {
    xcb_connection_t* connection = nullptr;
    const xcb_screen_t* screen = nullptr;  // inside the connection's setup
    xcb_window_t root = 0;
    // Where the monitor lies on the root window.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool geometryStale = false;  // RandR reported a change; read the monitor again before the next grab

    bool randr = false;
    uint8_t randrFirstEvent = 0;
    bool damage = false;
    uint8_t damageFirstEvent = 0;
    xcb_damage_damage_t damageId = 0;
    bool changed = true;  // the first wait reports a change, so the first picture is taken at once

    xcb_shm_seg_t segment = 0;
    int shmId = -1;
    uint8_t* memory = nullptr;
    size_t memorySize = 0;

    ~State() {
        releaseSegment();
        if (connection != nullptr) xcb_disconnect(connection);
    }

    void releaseSegment() {
        if (memory == nullptr) return;
        xcb_shm_detach(connection, segment);
        xcb_flush(connection);
        shmdt(memory);
        memory = nullptr;
        memorySize = 0;
    }
};

namespace {

using Clock = std::chrono::steady_clock;

template <typename Reply>
struct ReplyPtr {
    Reply* reply = nullptr;
    explicit ReplyPtr(Reply* r) : reply(r) {}
    ~ReplyPtr() { std::free(reply); }
    ReplyPtr(const ReplyPtr&) = delete;
    ReplyPtr& operator=(const ReplyPtr&) = delete;
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

bool nonEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The monitor to send: RandR's primary output when it has a screen area, else the whole root.
void readGeometry(ScreenCapture::State& s, const xcb_screen_t* screen) {
    s.x = 0;
    s.y = 0;
    s.width = screen->width_in_pixels;
    s.height = screen->height_in_pixels;
    ReplyPtr<xcb_get_geometry_reply_t> root(
        xcb_get_geometry_reply(s.connection, xcb_get_geometry(s.connection, s.root), nullptr));
    if (root) {
        s.width = root->width;
        s.height = root->height;
    }
    if (!s.randr) return;
    ReplyPtr<xcb_randr_get_output_primary_reply_t> primary(
        xcb_randr_get_output_primary_reply(s.connection, xcb_randr_get_output_primary(s.connection, s.root), nullptr));
    if (!primary || primary->output == XCB_NONE) return;
    ReplyPtr<xcb_randr_get_output_info_reply_t> output(xcb_randr_get_output_info_reply(
        s.connection, xcb_randr_get_output_info(s.connection, primary->output, XCB_CURRENT_TIME), nullptr));
    if (!output || output->crtc == XCB_NONE) return;
    ReplyPtr<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
        s.connection, xcb_randr_get_crtc_info(s.connection, output->crtc, XCB_CURRENT_TIME), nullptr));
    if (!crtc || crtc->width == 0 || crtc->height == 0) return;
    // A monitor reaching past the root (during a mode change) is cut to the root.
    const int right = std::min(crtc->x + crtc->width, s.width);
    const int bottom = std::min(crtc->y + crtc->height, s.height);
    if (crtc->x < 0 || crtc->y < 0 || right <= crtc->x || bottom <= crtc->y) return;
    s.x = crtc->x;
    s.y = crtc->y;
    s.width = right - crtc->x;
    s.height = bottom - crtc->y;
}

// A shared segment for one picture of the monitor's size; the old one goes.
bool makeSegment(ScreenCapture::State& s) {
    s.releaseSegment();
    const size_t size = static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 4;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    s.segment = xcb_generate_id(s.connection);
    xcb_generic_error_t* error =
        xcb_request_check(s.connection, xcb_shm_attach_checked(s.connection, s.segment, id, 0));
    // Marked for removal at once: the segment then goes with the last of us and the server to
    // detach, even when this process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (error != nullptr) {
        std::free(error);
        shmdt(memory);
        return false;
    }
    s.shmId = id;
    s.memory = static_cast<uint8_t*>(memory);
    s.memorySize = size;
    return true;
}

// Reads every event already received; notes damage and monitor changes.
void takeEvents(ScreenCapture::State& s) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(s.connection)) {
        const uint8_t type = event->response_type & 0x7F;
        if (s.damage && type == s.damageFirstEvent + XCB_DAMAGE_NOTIFY) s.changed = true;
        if (s.randr && (type == s.randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                        type == s.randrFirstEvent + XCB_RANDR_NOTIFY)) {
            s.geometryStale = true;
            s.changed = true;
        }
        std::free(event);
    }
}

// Where the capture cannot work at all: a Wayland session, or no display named. Empty when it may.
std::string displayRefusal() {
    // Under Wayland the X server only sees its own clients' windows: the picture would be black.
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    if (nonEmpty("WAYLAND_DISPLAY") || (sessionType != nullptr && std::strcmp(sessionType, "wayland") == 0)) {
        return "this is a Wayland session";
    }
    if (!nonEmpty("DISPLAY")) return "DISPLAY is not set";
    return {};
}

// Whether the root's pictures read as 32-bit little-endian pixels with red, green and blue in
// bytes 2, 1, 0.
bool rootHas24BitColour(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    bool thirtyTwoBits = false;
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth == screen->root_depth) thirtyTwoBits = f.data->bits_per_pixel == 32;
    }
    const xcb_visualtype_t* visual = nullptr;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0 && visual == nullptr;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) visual = v.data;
        }
    }
    return thirtyTwoBits && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST && visual != nullptr &&
           visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
}

bool hasSharedMemory(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (shm == nullptr || !shm->present) return false;
    ReplyPtr<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    return static_cast<bool>(version);
}

// Monitor changes come as events where RANDR 1.3 is there.
void watchMonitors(ScreenCapture::State& s) {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(s.connection, &xcb_randr_id);
    if (randr == nullptr || !randr->present) return;
    ReplyPtr<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(s.connection, xcb_randr_query_version(s.connection, 1, 3), nullptr));
    if (!version || (version->major_version <= 1 && version->minor_version < 3)) return;
    s.randr = true;
    s.randrFirstEvent = randr->first_event;
    xcb_randr_select_input(s.connection, s.root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
}

// Changes of the root come as DAMAGE events where the extension is there; without it every wait
// reports a change and the caller's pacing alone sets the rate.
void watchDamage(ScreenCapture::State& s) {
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(s.connection, &xcb_damage_id);
    if (damage == nullptr || !damage->present) return;
    ReplyPtr<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(s.connection, xcb_damage_query_version(s.connection, 1, 1), nullptr));
    if (!version) return;
    s.damageId = xcb_generate_id(s.connection);
    xcb_generic_error_t* error = xcb_request_check(
        s.connection,
        xcb_damage_create_checked(s.connection, s.damageId, s.root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY));
    if (error == nullptr) {
        s.damage = true;
        s.damageFirstEvent = damage->first_event;
    }
    std::free(error);
}

}  // namespace

ScreenCapture::ScreenCapture(std::unique_ptr<State> state) : state_(std::move(state)) {}

ScreenCapture::~ScreenCapture() = default;

std::unique_ptr<ScreenCapture> ScreenCapture::open(std::string& why) {
    // XCB writes with writev, which raises SIGPIPE once the server has gone; blocked on this
    // thread, the write fails instead and the capture reports the server lost.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    why = displayRefusal();
    if (!why.empty()) return nullptr;
    auto s = std::make_unique<State>();
    int screenNumber = 0;
    s->connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(s->connection)) {
        why = std::string("no X server answers at ") + std::getenv("DISPLAY");
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(s->connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
        why = "the X server has no such screen";
        return nullptr;
    }
    const xcb_screen_t* screen = screens.data;
    s->screen = screen;
    s->root = screen->root;
    if (!rootHas24BitColour(setup, screen)) {
        why = "the display does not use 24-bit colour";
        return nullptr;
    }
    if (!hasSharedMemory(s->connection)) {
        why = "the X server has no MIT-SHM extension";
        return nullptr;
    }
    watchMonitors(*s);
    watchDamage(*s);
    readGeometry(*s, screen);
    if (!makeSegment(*s)) {
        why = "the X server cannot share memory with this program";
        return nullptr;
    }
    xcb_flush(s->connection);
    return std::unique_ptr<ScreenCapture>(new ScreenCapture(std::move(s)));
}

ScreenChange ScreenCapture::waitForChange(int timeoutMs) {
    State& s = *state_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        takeEvents(s);
        if (xcb_connection_has_error(s.connection)) return ScreenChange::Lost;
        if (s.changed || !s.damage) return ScreenChange::Changed;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ScreenChange::Unchanged;
        pollfd wait{xcb_get_file_descriptor(s.connection), POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(left));
    }
}

bool ScreenCapture::grab(ScreenImage& image) {
    State& s = *state_;
    takeEvents(s);
    if (xcb_connection_has_error(s.connection)) return false;
    // Damage from here on belongs to the next picture, also when this one fails.
    s.changed = false;
    if (s.geometryStale || s.memory == nullptr) {
        s.geometryStale = false;
        const size_t oldSize = s.memorySize;
        const int oldWidth = s.width;
        const int oldHeight = s.height;
        readGeometry(s, s.screen);
        const bool resized = s.width != oldWidth || s.height != oldHeight || oldSize == 0;
        if (resized && !makeSegment(s)) return false;
    }
    if (s.damage) xcb_damage_subtract(s.connection, s.damageId, XCB_NONE, XCB_NONE);
    ReplyPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        s.connection,
        xcb_shm_get_image(s.connection, s.root, static_cast<int16_t>(s.x), static_cast<int16_t>(s.y),
                          static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, s.segment, 0),
        nullptr));
    if (!reply) {
        // The monitor may have shrunk under us before its event came: read it again next time.
        s.geometryStale = true;
        return false;
    }
    image.pixels = s.memory;
    image.width = s.width;
    image.height = s.height;
    image.stride = s.width * 4;
    return true;
}

}  // namespace qn::platform
