#include "testing/private_system_bus.h"

#include <gio/gio.h>
#include <linux/capability.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "testing/quiet_program.h"

namespace qn::test {

namespace {

constexpr const char* kKitDaemon = "/usr/libexec/rtkit-daemon";

// The guard matters: kill() with -1 signals every process the caller may signal, and with 0 its
// whole process group. Waiting reaps the child, so it has gone before the caller ends what it
// depended on; the -1 makes a second call do nothing.
void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Whether someone owns the name on the bus, asked over `bus`.
bool owned(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply == nullptr) return false;
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    return has != FALSE;
}

// Opens a new connection, not GLib's shared one, so that each user can close its own. The message
// bus flag makes GLib send the Hello that a bus demands before other calls. Returns null on
// failure; otherwise the caller closes and unrefs it.
GDBusConnection* connectTo(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// GLib checks a call's arguments against this description before it runs the handler, so answer()
// can read its parameters without checking their types.
constexpr const char* kAuthorityXml =
    "<node><interface name='org.freedesktop.PolicyKit1.Authority'>"
    "<method name='CheckAuthorization'>"
    "<arg type='(sa{sv})' name='subject' direction='in'/><arg type='s' name='action_id' direction='in'/>"
    "<arg type='a{ss}' name='details' direction='in'/><arg type='u' name='flags' direction='in'/>"
    "<arg type='s' name='cancellation_id' direction='in'/><arg type='(bba{ss})' name='result' direction='out'/>"
    "</method></interface></node>";

}  // namespace

// The policy service's stand-in: its own connection and main loop on a thread of its own.
struct PrivateSystemBus::Authority {
    Authority(const std::string& address, Policy policy) : policy_(policy) {
        std::promise<bool> started;
        std::future<bool> ready = started.get_future();
        thread_ = std::thread([this, address, &started] { run(address, started); });
        // Blocks until run() has the name or has failed; it fulfils the promise either way, so ok_
        // is settled before rtkit-daemon is started.
        ok_ = ready.get();
    }
    ~Authority() {
        // A null loop_ means run() failed and its thread ends by itself. Otherwise the quit is
        // queued on the thread's context rather than called here, because a quit that came before
        // g_main_loop_run() had begun would be lost.
        if (loop_ != nullptr) {
            g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            }, loop_);
        }
        thread_.join();
    }
    bool ok() const { return ok_; }

private:
    void run(const std::string& address, std::promise<bool>& started) {
        context_ = g_main_context_new();
        // GLib delivers an object's calls to the context that is the thread's default when the
        // object is registered, so this must come before the registration for answer() to run in
        // this thread's loop.
        g_main_context_push_thread_default(context_);
        GDBusConnection* bus = connectTo(address);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kAuthorityXml, nullptr);
        static const GDBusInterfaceVTable table = {&PrivateSystemBus::Authority::answer, nullptr, nullptr, {}};
        const bool registered =
            bus != nullptr && node != nullptr &&
            g_dbus_connection_register_object(bus, "/org/freedesktop/PolicyKit1/Authority", node->interfaces[0], &table,
                                              this, nullptr, nullptr) != 0;
        GVariant* named = registered ? g_dbus_connection_call_sync(
                                           bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "RequestName", g_variant_new("(su)", "org.freedesktop.PolicyKit1", 4u),
                                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr)
                                     : nullptr;
        if (named != nullptr) {
            g_variant_unref(named);
            // loop_ is set before the promise is fulfilled, since the destructor reads it from
            // another thread without a lock and relies on that hand-over.
            loop_ = g_main_loop_new(context_, FALSE);
            started.set_value(true);
            g_main_loop_run(loop_);
            g_main_loop_unref(loop_);
        } else {
            started.set_value(false);
        }
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    static void answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       GDBusMethodInvocation* invocation, gpointer self) {
        const Policy& policy = static_cast<Authority*>(self)->policy_;
        const gchar* action = nullptr;
        g_variant_get_child(parameters, 1, "&s", &action);
        const std::string asked = action != nullptr ? action : "";
        // Each right is granted only for its own action, and a different action is refused. With
        // realtime false and highPriority true, acquire-real-time gets false and
        // acquire-high-priority gets true.
        const bool granted = (asked == "org.freedesktop.RealtimeKit1.acquire-real-time" && policy.realtime) ||
                             (asked == "org.freedesktop.RealtimeKit1.acquire-high-priority" && policy.highPriority);
        GVariantBuilder details;
        g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
        // The outer brackets are the tuple of return values, the inner ones its single result:
        // granted or not, no challenge to the user, no details. g_variant_new() uses up the
        // builder, so it needs no clearing.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("((bba{ss}))", granted, FALSE, &details));
    }

    Policy policy_;
    bool ok_ = false;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

PrivateSystemBus::PrivateSystemBus(Policy policy) {
    // This check and the next come before anything is made, so an early return leaves both pids at
    // -1 and address_ empty, and the destructor has nothing to undo.
    if (geteuid() != 0) {
        why_ = "rtkit-daemon starts only as root";
        return;
    }
    if (access(kKitDaemon, X_OK) != 0) {
        why_ = std::string(kKitDaemon) + " is missing (the rtkit package, which scripts/deps installs)";
        return;
    }
    // Any user of the machine may reach the bus, as on a desktop: also where $TMPDIR is private (or
    // too deep for the bus's socket).
    try {
        // sizeof counts the closing zero, so 5 - 1 = 4 is passed, the length of what the socket's
        // path adds to the folder's.
        folder_.emplace("qn-system-bus", TempDir::Reach::AnyUser, sizeof("/bus") - 1);
    } catch (const std::exception& error) {
        why_ = error.what();
        return;
    }
    chmod(folder_->path().c_str(), 0755);
    const std::string socketPath = folder_->file("bus");
    address_ = "unix:path=" + socketPath;
    {
        std::ofstream config(folder_->file("bus.conf"));
        config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>system</type><listen>" << address_ << "</listen><auth>EXTERNAL</auth>"
                  "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                  "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    }
    bus_ = spawnQuiet({"dbus-daemon", "--config-file=" + folder_->file("bus.conf"), "--nofork"});
    GDBusConnection* probe = nullptr;
    // Pauses for up to about 5 s in all (100 rounds of 50 ms), and not at all when the spawn
    // failed. The socket file can exist before the bus accepts, so a failed connection just leads
    // to another round.
    for (int i = 0; i < 100 && bus_ > 0 && probe == nullptr; ++i) {
        if (std::filesystem::exists(socketPath)) probe = connectTo(address_);
        if (probe == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (probe == nullptr) {
        why_ = "dbus-daemon did not start a bus";
        return;
    }
    oldAddress_ = getenv("DBUS_SYSTEM_BUS_ADDRESS") ? std::optional<std::string>(getenv("DBUS_SYSTEM_BUS_ADDRESS"))
                                                    : std::nullopt;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    authority_ = std::make_unique<Authority>(address_, policy);
    if (!authority_->ok()) why_ = "the policy service's stand-in could not take its name";
    // No watchdog: a loaded test machine must not have the raises taken back meanwhile.
    if (why_.empty()) {
        // Its output goes to /dev/null, not a file: rtkit-daemon forbids itself to write files, and a
        // write to one would end it.
        kit_ = spawnQuiet({kKitDaemon, "--no-drop-privileges", "--no-chroot", "--no-canary",
                           "--threads-per-user-max=" + std::to_string(policy.threadsPerUser),
                           "--actions-per-burst-max=" + std::to_string(policy.actionsPerBurst),
                           "--actions-burst-sec=" + std::to_string(policy.burstSeconds)});
    }
    for (int i = 0; i < 100 && kit_ > 0 && !owned(probe, "org.freedesktop.RealtimeKit1"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Asked once more because the loop also ends when its rounds run out. An earlier reason in
    // why_ is kept.
    if (why_.empty() && (kit_ <= 0 || !owned(probe, "org.freedesktop.RealtimeKit1"))) {
        why_ = "rtkit-daemon did not take its name on the bus";
    }
    g_dbus_connection_close_sync(probe, nullptr, nullptr);
    g_object_unref(probe);
}

PrivateSystemBus::~PrivateSystemBus() {
    end(kit_);
    authority_.reset();
    end(bus_);
    if (oldAddress_) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", oldAddress_->c_str(), 1);
    } else if (!address_.empty()) {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

RealtimeKitThreadsTaken::RealtimeKitThreadsTaken(const PrivateSystemBus& bus, int count) {
    std::shared_future<void> released = release_.get_future().share();
    std::vector<std::future<bool>> answers;
    for (int i = 0; i < count && bus.ready(); ++i) {
        std::promise<bool> answer;
        answers.push_back(answer.get_future());
        threads_.emplace_back([address = bus.address(), released, answer = std::move(answer)]() mutable {
            GDBusConnection* connection = connectTo(address);
            GVariant* reply = connection == nullptr
                                  ? nullptr
                                  : g_dbus_connection_call_sync(
                                        connection, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                        "org.freedesktop.RealtimeKit1", "MakeThreadHighPriority",
                                        g_variant_new("(ti)", static_cast<guint64>(gettid()), -1), nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            answer.set_value(reply != nullptr);
            if (reply != nullptr) g_variant_unref(reply);
            if (connection != nullptr) {
                g_dbus_connection_close_sync(connection, nullptr, nullptr);
                g_object_unref(connection);
            }
            // The thread has to stay alive here, since an ended one would give its place back.
            released.wait();
        });
    }
    // get() blocks until each thread has its answer, so taken_ is final on return: three threads
    // with one refusal give 2.
    for (std::future<bool>& answer : answers) taken_ += answer.get() ? 1 : 0;
}

RealtimeKitThreadsTaken::~RealtimeKitThreadsTaken() { release(); }

void RealtimeKitThreadsTaken::release() {
    // The promise can be fulfilled just once: a second set_value() would throw, and from the
    // destructor that would end the program. The destructor after an explicit release() therefore
    // stops here.
    if (threads_.empty()) return;
    release_.set_value();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

void dropThisThreadsRightToRaise() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    setrlimit(RLIMIT_NICE, &none);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    syscall(SYS_capget, &header, data);
    // CAP_SYS_NICE is 23, so 23 / 32 = 0 picks the first word and 23 % 32 = 23 the bit in it. It
    // leaves the permitted set as well, or the thread could switch it on again.
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
    syscall(SYS_capset, &header, data);
}

}  // namespace qn::test
