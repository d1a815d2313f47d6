#include "testing/media/window_counter.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace qn::test {

struct WindowCounter::Connection {
    xcb_connection_t* x = nullptr;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t pidProperty = XCB_ATOM_NONE;
};

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* x, const std::string& name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The window's cardinals in `property`; none where it has none, or is gone (a window goes between
// two requests when its program ends: the request's error comes back in place of its reply).
std::vector<uint32_t> cardinals(xcb_connection_t* x, xcb_window_t window, xcb_atom_t property) {
    xcb_generic_error_t* error = nullptr;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, property, XCB_ATOM_CARDINAL, 0, 16), &error),
        &std::free);
    std::free(error);
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// The window below `under` (depth first) that bears `property`, of the process `pid` where the
// window names its process; 0 for none.
xcb_window_t findCounted(xcb_connection_t* x, xcb_window_t under, xcb_atom_t property, xcb_atom_t pidProperty,
                         pid_t pid) {
    xcb_generic_error_t* error = nullptr;
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(x, xcb_query_tree(x, under), &error), &std::free);
    std::free(error);
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (!cardinals(x, children[i], property).empty()) {
            const std::vector<uint32_t> owner = cardinals(x, children[i], pidProperty);
            if (owner.empty() || owner[0] == static_cast<uint32_t>(pid)) return children[i];
        }
        if (const xcb_window_t found = findCounted(x, children[i], property, pidProperty, pid)) return found;
    }
    return 0;
}

}  // namespace

WindowCounter::WindowCounter(const std::string& display, const std::string& property)
    : connection_(new Connection) {
    connection_->x = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_->x)) return;
    connection_->property = atom(connection_->x, property);
    connection_->pidProperty = atom(connection_->x, "_NET_WM_PID");
}

WindowCounter::~WindowCounter() {
    xcb_disconnect(connection_->x);
    delete connection_;
}

std::vector<uint32_t> WindowCounter::read(pid_t pid) {
    xcb_connection_t* x = connection_->x;
    if (xcb_connection_has_error(x) || connection_->property == XCB_ATOM_NONE) return {};
    if (window_ == 0) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        window_ = findCounted(x, root, connection_->property, connection_->pidProperty, pid);
        if (window_ == 0) return {};
    }
    std::vector<uint32_t> values = cardinals(x, window_, connection_->property);
    if (values.empty()) window_ = 0;  // gone, or another program's window now: looked for again
    return values;
}

}  // namespace qn::test
