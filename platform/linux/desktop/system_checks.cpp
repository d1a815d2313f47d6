#include "platform/system_checks.h"

#include <unistd.h>

#include <filesystem>

#include "platform/process.h"
#include "platform/web_login.h"

namespace qn::platform {

bool webViewInstalled() {
    // The library alone shows no window: the sign-in helper beside Quarn is the part that uses it,
    // and it is built on WebKitGTK 4.1.
    return isExecutableFile(webLoginHelperPath()) && webKitInstalled();
}

bool webKitInstalled() {
    static const char* const folders[] = {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/lib/x86_64-linux-gnu"};
    std::error_code ec;
    for (const char* folder : folders) {
        if (std::filesystem::exists(std::filesystem::path(folder) / "libwebkit2gtk-4.1.so.0", ec)) return true;
    }
    return false;
}

bool virtualPadsAvailable() {
    return access("/dev/uinput", W_OK) == 0;
}

}  // namespace qn::platform
