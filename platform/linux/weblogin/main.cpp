// quarn-weblogin: the Epic Games and GOG sign-in window, a program of its own so that GTK and
// WebKit never run inside Quarn's SDL loop. It shows the store's sign-in page in a web view that
// runs in WebKit's sandbox and reports on its standard output, one line each, what the sign-in
// may end on:
//   "address <uri>"   a navigation to an address that starts with the redirect text (GOG); the
//                     navigation is cancelled, so the address never reaches the network
//   "page <base64>"   the text of a page that finished loading at an address holding the
//                     redirect text (Epic)
//   "error <reason>"  the window cannot run here; the program then ends with status 2
// Quarn reads the code out of these lines by its own rules and ends this program by its pid.
// Status 0: asked to end (SIGTERM, SIGINT, or Quarn ended); 1: the user closed the window.
//
// Arguments: store ("epic" or "gog"), sign-in address, redirect text, window title, width and
// height in pixels, data folder (cookies and caches, kept readable by the user only), the left and
// top of the window on the screen ("-" for where the desktop puts it) and the X11 window it opens
// over and belongs to (Quarn's; 0 for none).
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum Ending { kEnded = 0, kClosedByUser = 1, kCannotRun = 2 };

// Reports go to a copy of the original standard output; standard output itself then points at
// standard error, so nothing the web view's own processes print can pass for a report.
FILE* reports = stdout;

struct Login {
    bool epic = false;
    std::string redirect;
    int status = kEnded;
};

void report(const char* kind, const std::string& value) {
    std::fprintf(reports, "%s %s\n", kind, value.c_str());
    std::fflush(reports);
}

[[noreturn]] void cannotRun(const std::string& reason) {
    report("error", reason);
    std::exit(kCannotRun);
}

bool isWebAddress(const char* uri) {
    return uri != nullptr && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://"));
}

// Every navigation is looked at before it starts: the GOG success address is reported instead of
// loaded, and nothing but web pages is ever opened (no files, no other programs' URIs).
gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer data) {
    const auto* login = static_cast<const Login*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && !login->epic && g_str_has_prefix(uri, login->redirect.c_str())) {
        webkit_policy_decision_ignore(decision);
        if (std::strpbrk(uri, "\r\n") == nullptr) report("address", uri);
        return TRUE;
    }
    if (!isWebAddress(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A page that asks for a window of its own gets this one, so the sign-in stays in view.
        webkit_policy_decision_ignore(decision);
        webkit_web_view_load_uri(view, uri);
        return TRUE;
    }
    return FALSE;
}

void pageTextRead(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        if (error != nullptr) g_error_free(error);
        return;
    }
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    if (text != nullptr) {
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text), std::strlen(text));
        report("page", encoded);
        g_free(encoded);
        g_free(text);
    }
    g_object_unref(value);
}

void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    const auto* login = static_cast<const Login*>(data);
    if (!login->epic || event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || std::strstr(uri, login->redirect.c_str()) == nullptr) return;
    webkit_web_view_evaluate_javascript(view, "document.body.innerText", -1, nullptr, nullptr, nullptr, pageTextRead,
                                        nullptr);
}

// A web process that cannot start in its sandbox, or dies, leaves an empty window behind.
void webProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    if (reason == WEBKIT_WEB_PROCESS_CRASHED) cannotRun("the web page process ended unexpectedly");
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) cannotRun("the web page used too much memory");
}

gboolean closedByUser(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Login*>(data)->status = kClosedByUser;
    gtk_main_quit();
    return TRUE;
}

// Escape closes the window as its close button does, for a keyboard that has no way to that button.
gboolean keyPressed(GtkWidget* window, GdkEventKey* event, gpointer data) {
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    return closedByUser(window, reinterpret_cast<GdkEvent*>(event), data);
}

gboolean askedToEnd(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

int pixels(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (end != text && *end == '\0' && value > 0 && value <= 16384) ? static_cast<int>(value) : 0;
}

// A place on the screen: "-" for none, else a whole number (negative on a monitor left of the
// first).
bool place(const char* text, int& value) {
    if (std::strcmp(text, "-") == 0) return false;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < -32768 || number > 32768) cannotRun("bad arguments");
    value = static_cast<int>(number);
    return true;
}

// Stays over Quarn's window and goes with it, as a dialog of its own does (X11 only).
void belongTo(GtkWidget* window, unsigned long parent) {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gtk_widget_get_display(window);
    if (parent == 0 || !GDK_IS_X11_DISPLAY(display)) return;
    gtk_widget_realize(window);
    GdkWindow* owner = gdk_x11_window_foreign_new_for_display(display, parent);
    if (owner == nullptr) return;  // gone meanwhile
    gdk_window_set_transient_for(gtk_widget_get_window(window), owner);
#else
    (void)window;
    (void)parent;
#endif
}

void separateReports() {
    const int copy = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    FILE* stream = copy >= 0 ? fdopen(copy, "w") : nullptr;
    if (stream == nullptr) return;
    reports = stream;
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace

int main(int argc, char** argv) {
    // The window belongs to the Quarn that started it: when that ends, so does this.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    separateReports();
    if (argc != 11) {
        cannotRun("usage: quarn-weblogin store address redirect title width height data-folder left top parent");
    }
    Login login;
    const std::string store = argv[1];
    if (store != "epic" && store != "gog") cannotRun("unknown store \"" + store + "\"");
    login.epic = store == "epic";
    const char* address = argv[2];
    login.redirect = argv[3];
    const int width = pixels(argv[5]);
    const int height = pixels(argv[6]);
    const std::string dataFolder = argv[7];
    int left = 0, top = 0;
    const bool placed = place(argv[8], left) && place(argv[9], top);
    const unsigned long parent = std::strtoul(argv[10], nullptr, 10);
    if (!isWebAddress(address)) cannotRun("the sign-in address is not a web address");
    if (login.redirect.empty() || width == 0 || height == 0 || dataFolder.empty()) cannotRun("bad arguments");

    if (!gtk_init_check(&argc, &argv)) cannotRun("no display to show the window on");
    if (g_mkdir_with_parents(dataFolder.c_str(), 0700) != 0 || chmod(dataFolder.c_str(), 0700) != 0) {
        cannotRun("cannot create the folder " + dataFolder);
    }
    g_unix_signal_add(SIGTERM, askedToEnd, nullptr);
    g_unix_signal_add(SIGINT, askedToEnd, nullptr);

    const std::string data = dataFolder + "/data";
    const std::string cache = dataFolder + "/cache";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    // The store's pages run in WebKit's bubblewrap sandbox: they see none of the user's files.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    const std::string cookies = dataFolder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[4]);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    // Over Quarn's window, where the user's eyes are, not where the desktop puts new windows.
    if (placed) gtk_window_move(GTK_WINDOW(window), left, top);
    belongTo(window, parent);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), &login);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), &login);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(webProcessEnded), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(closedByUser), &login);
    g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), &login);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);

    gtk_main();
    return login.status;
}
