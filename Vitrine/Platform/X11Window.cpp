/*
 * Talks to the X server over the connection Qt already holds, to put a window on all desktops and
 * to read window states and the focus. The public functions start from connection(), and a null
 * one makes them return at once with an empty result or nothing done. Queries wait for their
 * reply, so each costs a round trip, and a failed one shows up as a null Reply. Changes are only
 * buffered, so setSticky ends with a flush.
 */
#include "Vitrine/Platform/X11Window.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace quorvane::x11 {

namespace {

// Null before the application exists and on platforms other than X11. The connection stays Qt's
// and must not be closed here.
xcb_connection_t* connection() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

// xcb allocates replies with malloc, so they are released with free, not delete.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    // The 0 asks the server to create an unknown atom, so NONE comes back only when the request
    // fails.
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string atomName(xcb_connection_t* c, xcb_atom_t a) {
    const Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr),
                                                 &std::free);
    if (!reply) return {};
    // The name has no terminating zero, so its length has to be passed along.
    return {xcb_get_atom_name_name(reply.get()),
            static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get()))};
}

xcb_window_t root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

bool mapped(xcb_connection_t* c, xcb_window_t w) {
    const Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
    return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

// A request to the window manager about one of our windows.
void tellWindowManager(xcb_connection_t* c, xcb_window_t w, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1) {
    xcb_client_message_event_t event;
    // Zeroing leaves data32[2] at 0, which in a state request means that no second state changes.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[3] = 1; // from a normal application
    // Sent to the root window, where the window manager listens with these masks, and not to the
    // window itself.
    xcb_send_event(c, 0, root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

bool available() { return connection() != nullptr; }

void setSticky(QWindow& window) {
    xcb_connection_t* c = connection();
    if (!c) return;
    // winId creates the native window if there is none yet, so this works before the first show.
    const auto w = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(c, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
    // A window manager reads these properties when the window is mapped and looks after them from
    // then on, so a mapped window needs a request.
    if (mapped(c, w)) {
        constexpr std::uint32_t add = 1;
        tellWindowManager(c, w, state, add, sticky);
        tellWindowManager(c, w, desktop, allDesktops, 0);
    } else {
        // Qt keeps the states it finds when it maps the window.
        const std::vector<std::string> present = netWmState(window.winId());
        // Appending keeps the other states, and the search keeps a repeated call from adding the
        // atom twice.
        if (std::find(present.begin(), present.end(), "_NET_WM_STATE_STICKY") == present.end())
            xcb_change_property(c, XCB_PROP_MODE_APPEND, w, state, XCB_ATOM_ATOM, 32, 1, &sticky);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    }
    // Without this the requests could wait in xcb's buffer until something else sends them.
    xcb_flush(c);
}

std::vector<std::string> netWmState(WId window) {
    xcb_connection_t* c = connection();
    if (!c) return {};
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, static_cast<xcb_window_t>(window), atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
            nullptr),
        &std::free);
    std::vector<std::string> names;
    // A missing property is answered with format 0, not with a null reply.
    if (!reply || reply->format != 32) return names;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes hold 3 atoms.
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < n; ++i) names.push_back(atomName(c, atoms[i]));
    return names;
}

WId inputFocus() {
    xcb_connection_t* c = connection();
    if (!c) return 0;
    const Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr),
                                                   &std::free);
    // X may also answer 0 for no focus or 1 for focus that follows the pointer, neither of them a
    // real window.
    return reply ? reply->focus : 0;
}

} // namespace quorvane::x11
