#pragma once
// For tests: the support component's shared record put back to its start (it lives as long as the
// process), and a loopback stand-in of the maker's site and of Google Play's listing pages.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "covers/test_support/fake_web_service.h"
#include "extras/support.h"
#include "foundation/jobs.h"
#include "foundation/paths.h"
#include "foundation/settings.h"

namespace qn::test {

// Waits for a running refresh, then empties the record and removes the cache file.
inline void resetSupportState() {
    support::SupportState& s = support::state();
    jobRunner().waitUntilIdle(std::chrono::seconds(20));
    MutexLock lock(s.mutex);
    s.apps.clear();
    s.error.clear();
    s.notice.clear();
    s.selectedApp = -1;
    s.selectedShot = -1;
    s.lastDrawnFrame = -2;
    s.shuffleKeys.clear();
    removeTree(support::cachePath());
}

inline bool supportRefreshDone() {
    if (!jobRunner().waitUntilIdle(std::chrono::seconds(20))) return false;
    support::SupportState& s = support::state();
    MutexLock lock(s.mutex);
    return !s.refreshing;
}

inline std::vector<support::App> supportApps() {
    support::SupportState& s = support::state();
    MutexLock lock(s.mutex);
    return s.apps;
}

inline Reply htmlReply(const std::string& body, int status = 200) {
    Reply reply = bytesReply(body, "text/html");
    reply.status = status;
    return reply;
}

// A Google Play listing page as the scraper reads it.
inline std::string listingPage(const std::string& name, const std::string& icon, const std::string& summary,
                               const std::vector<std::string>& screenshots, const std::string& rating = "",
                               const std::string& developer = "") {
    std::string page = "<html><head><meta property=\"og:title\" content=\"" + name +
                       " - Apps on Google Play\"><meta property=\"og:image\" content=\"" + icon +
                       "\"><meta name=\"description\" content=\"" + summary + "\"></head><body>";
    page += "<div data-g-id=\"description\">About " + name + ".<br>Second line.</div>";
    for (const std::string& shot : screenshots) page += "<img alt=\"Screenshot image\" src=\"" + shot + "\">";
    if (!rating.empty()) page += "<div aria-label=\"Rated " + rating + " stars out of five\"></div>";
    if (!developer.empty()) page += "<a href=\"/store/apps/dev?id=1\"><span>" + developer + "</span></a>";
    return page + "</body></html>";
}

// The maker's site and Google Play on one loopback service: the site's home page lists cards, and
// listing pages answer by Play id. While it lives, "Support.SiteUrl" and the "google_play" endpoint
// point at it.
class FakeMakerSite {
public:
    FakeMakerSite() {
        Settings::instance().set("Support.SiteUrl", service.baseUrl());
        service.handle("/store/apps/details", [this](const RecordedRequest& request) {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = listings_.find(request.param("id"));
            if (found == listings_.end()) return htmlReply("", 404);
            return htmlReply(found->second);
        });
    }
    ~FakeMakerSite() { Settings::instance().remove("Support.SiteUrl"); }

    // A card whose link carries the Play id, so only the listing is fetched.
    static std::string card(const std::string& title, const std::string& blurb, const std::string& link) {
        return "<div class=\"app-card\"><h3>" + title + "</h3><p>" + blurb + "</p><a href=\"" + link +
               "\">Get</a></div>\n";
    }
    static std::string playLink(const std::string& playId) {
        return "https://play.google.com/store/apps/details?id=" + playId;
    }
    void homePage(const std::string& cards) { service.reply("/", htmlReply("<html><body>" + cards + "</body></html>")); }
    void listing(const std::string& playId, const std::string& page) {
        std::lock_guard<std::mutex> lock(mutex_);
        listings_[playId] = page;
    }

    FakeWebService service;
    ScopedEnvironment googlePlay = service.serve("google_play");

private:
    std::mutex mutex_;
    std::map<std::string, std::string> listings_;  // by Play id
};

}  // namespace qn::test
