#pragma once
// The logins a ScreenScraper request carries: the developer's (the user's own registration; none
// is built in) and the user's. They go only to the API and to the trusted media origin.
#include <string>

namespace qn::covers {

struct ScreenScraperLogin {
    std::string devId;
    std::string devPassword;
    std::string userId;
    std::string userPassword;
};

// The stored logins, read anew from the settings and the keyring.
ScreenScraperLogin currentScreenScraperLogin();

// "devid=..&devpassword=..&softname=QuarnWin" (+ "&output=json" with withOutput), then "&ssid=.."
// and "&sspassword=.." when set; every value percent-encoded.
std::string screenScraperLoginQuery(const ScreenScraperLogin& login, bool withOutput);

}  // namespace qn::covers
