#pragma once
// The first-run checks window: what outside Quarn decides which of its features work, shown by
// itself at the first start and again from the Settings menu. UI thread only.
#include "foundation/contracts.h"


#include <functional>
#include <string>

namespace qn::input {

// Where the user learns to give Quarn virtual controllers (uinput).
inline constexpr const char* kUinputSetupPage = "https://www.kernel.org/doc/html/latest/input/uinput.html";

// "Set up uinput": the commands that give this user virtual controllers, in a message with Copy,
// and the kernel's page as the second choice (a desktop may have no browser to open it).
void showUinputSetup();
std::string uinputSetupText();

// The keyring row: what was learnt of the keyring by the same question the pages that keep secrets
// ask (a lookup, credentials::lookAtKeyring on a job when the program starts and again on the
// row's "Check again"), so the row never says OK where a page then says the keyring cannot keep
// passwords. Never waits on the keyring.
struct KeyringCheck {
    bool ok = false;
    std::string detail;
};
KeyringCheck keyringCheck();

// The window's opening sentence: that the rows marked "!" are not in place yet, when any is.
std::string welcomeText(bool allInPlace);
// The "Your library" row: where the library is saved and where sign-ins are kept, or that they
// are not kept while the keyring row says the keyring is missing.
std::string libraryRowText(const std::string& dataFolder, bool keyringWorks);

// The window's open flag (also its close box); the Settings menu sets it.
extern bool firstRunChecksOpen;

// Overlay pass, once per frame.
void drawFirstRunChecks() QN_REQUIRES(uiThread);
// One row: "OK" or "!", the title, the detail and, when not in place, a button opening the address.
void drawCheckRow(bool ok, const char* title, const char* detail, const char* buttonLabel, const char* url)
    QN_REQUIRES(uiThread);
// The same with what the button does.
void drawCheckRow(bool ok, const char* title, const char* detail, const char* buttonLabel,
                  const std::function<void()>& onPress) QN_REQUIRES(uiThread);

}  // namespace qn::input
