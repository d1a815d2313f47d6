#include "covers/image_download.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <set>

#include "covers/cover_addresses.h"
#include "covers/cover_http.h"
#include "covers/providers.h"
#include "foundation/encoding.h"
#include "foundation/endpoints.h"
#include "foundation/guarded.h"
#include "foundation/http.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "platform/files.h"

namespace qn::covers {
namespace {

// The smallest file taken for an image: anything shorter is an error answer, not a cover.
constexpr uint64_t kSmallestImage = 65;

// Cache files whose download is under way; a second caller waits on `done` until its path leaves.
struct InFlight {
    Guarded<std::set<std::string>> paths;
    std::condition_variable done;
};

InFlight& inFlight() {
    static InFlight state;
    return state;
}

// Takes the path out of the in-flight set however the download ends.
struct InFlightEntry {
    const std::string& path;
    ~InFlightEntry() {
        InFlight& state = inFlight();
        state.paths.lock()->erase(path);
        state.done.notify_all();
    }
};

Origin trustedMediaOrigin() {
    return originOf(endpoint("screenscraper_media", "https://screenscraper.fr")).value_or(Origin{});
}

std::atomic<PictureCheck> pictureCheck{nullptr};
std::atomic<double> pictureDeadline{kPictureDeadlineSeconds};

// Whether the finished ".part" file is an image worth keeping, and if so makes it durable.
bool acceptDownload(const std::string& source, const std::string& partPath) {
    const platform::File file = platform::openForReading(partPath);
    if (!file.isOpen()) return false;
    const std::optional<uint64_t> size = platform::openFileSize(file);
    if (!size || *size < kSmallestImage) return false;
    // An HTML, XML or JSON page in place of the picture: a server's error or login page.
    char first = 0;
    if (platform::readSome(file, &first, 1) == 1 && (first == '<' || first == '{')) return false;
    std::string why;
    if (const PictureCheck check = pictureCheck.load(); check != nullptr && !check(partPath, why)) {
        log("Cover not kept: " + http::withoutQuery(source) + " is no picture that can be shown (" + why + ")");
        return false;
    }
    return platform::flushToDisk(file);
}

bool download(const CoverAddress& address, const std::string& cachePath) {
    const std::string& source = address.source;
    const std::string partPath = cachePath + ".part";
    http::Request request;
    // The keyring is asked only for addresses that will carry the logins.
    request.url = carriesScreenScraperLogin(address) ? downloadAddress(address, currentScreenScraperLogin()) : source;
    request.timeoutSeconds = 45;
    request.deadlineSeconds = pictureDeadline.load();
    request.maxBodyBytes = kLargestPicture;

    bool accepted = false;
    if (std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(partPath.c_str(), "wbe"), std::fclose);
        file) {
        const http::Response response = coverPerform(request, file.get());
        const bool complete = response.status >= 200 && response.status <= 299 && response.error.empty();
        if (response.failure == http::Failure::kTooLarge) {
            log("Cover not kept: " + http::withoutQuery(source) + " is larger than " +
                std::to_string(kLargestPicture >> 20) + " MiB");
        }
        accepted = std::fclose(file.release()) == 0 && complete && acceptDownload(source, partPath) &&
                   platform::renameReplacing(partPath, cachePath);
    }
    if (accepted) {
        platform::flushFolder(parentPath(cachePath));
    } else {
        removeTree(partPath);
    }
    return accepted;
}

}  // namespace

void setPictureCheck(PictureCheck check) { pictureCheck.store(check); }

void setPictureDeadline(double seconds) { pictureDeadline.store(seconds); }

namespace {

std::string cacheFileOf(const CoverAddress& address) {
    return joinPath(coversFolder(), sha1Hex(cacheKey(address)) + ".img");
}

}  // namespace

std::string cacheFilePath(const std::string& source) {
    return cacheFileOf(parseCoverAddress(source, trustedMediaOrigin()));
}

std::string cachedImagePath(const std::string& source, bool allowDownload) {
    if (isLocalPath(source)) return fileExists(source) ? source : std::string();

    // Taken apart once for both the cache name and the download.
    const CoverAddress address = parseCoverAddress(source, trustedMediaOrigin());
    const std::string cachePath = cacheFileOf(address);
    if (fileExists(cachePath)) return cachePath;
    if (!allowDownload) return {};

    InFlight& state = inFlight();
    bool fetchedElsewhere = false;
    {
        auto paths = state.paths.lock();
        fetchedElsewhere = paths->count(cachePath) != 0;
        if (fetchedElsewhere) {
            // Someone is fetching this very cover: wait for their file instead of answering "none".
            paths.wait(state.done, [&] { return paths->count(cachePath) == 0; });
        } else {
            paths->insert(cachePath);
        }
    }
    if (fetchedElsewhere) return fileExists(cachePath) ? cachePath : std::string();
    const InFlightEntry entry{cachePath};
    return download(address, cachePath) ? cachePath : std::string();
}

std::string ensureLocalImage(const std::string& source) {
    if (isLocalPath(source)) return source;
    return cachedImagePath(source, true);
}

}  // namespace qn::covers
