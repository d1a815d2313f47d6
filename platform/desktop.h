#pragma once
// Handing things to the desktop: opening a URI with its default application and showing a file in
// the file manager.
#include <string>

namespace qn::platform {

// Opens the URI (https://, file://, steam://, ...) with the desktop's default handler and waits
// until the handler has accepted or refused it. False when nothing could open it.
bool openUri(const std::string& uri);

// The file:// URI of an absolute path, percent-encoded; empty when the path is not absolute.
std::string fileUri(const std::string& path);

// Asks the file manager to open the file's folder with the file selected. False when no file
// manager answered the request.
bool showItemInFileManager(const std::string& path);

}  // namespace qn::platform
