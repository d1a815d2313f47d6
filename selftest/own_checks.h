#pragma once
// The self-test's own checks of this computer: that Quarn may keep its files in the data folder,
// that the web view of store sign-in is installed, and that RomM downloads can be unpacked.
#include <string>

namespace qn::selftest {

// "data folder is writable": the folder exists (made when missing) and this user may create files
// in it. Nothing is written to find out; the detail names the folder.
void checkDataFolder(const std::string& folder);
// "WebKitGTK is installed for store sign-in", as the first-run checks see it.
void checkWebView();
// "ROMM unzips are available": the unpacker of RomM downloads unpacks a built-in one-file zip in a
// temporary folder below `tempRoot`, which is removed again.
void checkUnzip(const std::string& tempRoot);

}  // namespace qn::selftest
