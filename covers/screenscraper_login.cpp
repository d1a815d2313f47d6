/*
 * Turns the stored ScreenScraper logins into the first part of a request's query. The text has no
 * leading "?" or "&", so whoever builds the address adds what joins them.
 */
#include "covers/screenscraper_login.h"

#include "foundation/encoding.h"
#include "foundation/metadata_settings.h"

namespace qn::covers {

ScreenScraperLogin currentScreenScraperLogin() {
    return {metadata::screenScraperDevId(), metadata::screenScraperDevPassword(), metadata::screenScraperUserId(),
            metadata::screenScraperUserPassword()};
}

std::string screenScraperLoginQuery(const ScreenScraperLogin& login, bool withOutput) {
    std::string query = "devid=" + urlEncode(login.devId) + "&devpassword=" + urlEncode(login.devPassword) +
                        "&softname=QuarnWin";
    if (withOutput) query += "&output=json";
    // An empty user value drops its whole parameter, while devid and devpassword are sent even
    // when they are empty.
    if (!login.userId.empty()) query += "&ssid=" + urlEncode(login.userId);
    if (!login.userPassword.empty()) query += "&sspassword=" + urlEncode(login.userPassword);
    return query;
}

}  // namespace qn::covers
