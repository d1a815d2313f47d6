#include "foundation/missing_drive.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "platform/files.h"
#include "platform/mutex.h"

namespace qn {
namespace {

// The folder a removable volume is mounted on when the path lies under one of the places
// desktops mount volumes: /media/<user>/<volume>, /run/media/<user>/<volume> or /mnt/<volume>.
std::string volumeMountPoint(const std::string& path) {
    const std::string normalized = normalizePath(path);
    if (normalized.empty() || normalized[0] != '/') return {};
    const std::vector<std::string> parts = split(normalized, '/', false);
    if (parts.size() >= 3 && parts[0] == "media") return "/media/" + parts[1] + "/" + parts[2];
    if (parts.size() >= 4 && parts[0] == "run" && parts[1] == "media")
        return "/run/media/" + parts[2] + "/" + parts[3];
    if (parts.size() >= 2 && parts[0] == "mnt") return "/mnt/" + parts[1];
    return {};
}

constexpr const char* kRememberedMountsKey = "Library.RememberedMountPoints";

// The mount points remembered from earlier scans, as path keys; read from the settings once.
std::atomic<std::shared_ptr<const std::vector<std::string>>> gRemembered;
// One writer at a time; readers take the list from the atomic pointer without it.
Mutex gRememberLock;

std::shared_ptr<const std::vector<std::string>> rememberedMountPoints() {
    if (auto points = gRemembered.load()) return points;
    MutexLock lock(gRememberLock);
    if (auto points = gRemembered.load()) return points;
    auto points = std::make_shared<std::vector<std::string>>();
    const nlohmann::json stored = Settings::instance().get(kRememberedMountsKey);
    if (stored.is_array()) {
        for (const nlohmann::json& item : stored) {
            if (item.is_string() && !pathKey(item.get<std::string>()).empty()) points->push_back(pathKey(item.get<std::string>()));
        }
    }
    gRemembered.store(points);
    return points;
}

bool isMounted(const std::vector<std::string>& mounted, const std::string& point) {
    return std::any_of(mounted.begin(), mounted.end(),
                       [&](const std::string& m) { return pathKey(m) == point; });
}

// The mount point of the mounted volume the path lies on: the longest mount point holding it,
// none for the root file system.
std::string mountPointHolding(const std::vector<std::string>& mounted, const std::string& key) {
    std::string best;
    for (const std::string& point : mounted) {
        const std::string pointKey = pathKey(point);
        if (pointKey != "/" && pointKey.size() > best.size() && isPathInside(key, pointKey)) best = pointKey;
    }
    return best;
}

}  // namespace

std::string missingDrive(const std::string& path) {
    const std::string key = pathKey(path);
    if (key.empty() || key[0] != '/') return {};
    const auto mounted = platform::mountPoints();
    if (!mounted) return {};  // cannot tell: do not call a volume missing
    // Where a volume may be mounted: the desktop's places, fstab's mount points and the mount
    // points earlier scans saw the game folders on. The outermost one that is not mounted and
    // holds nothing is the missing drive.
    std::vector<std::string> candidates;
    if (std::string place = volumeMountPoint(key); !place.empty()) candidates.push_back(std::move(place));
    auto addHolding = [&](const std::shared_ptr<const std::vector<std::string>>& points) {
        if (!points) return;
        for (const std::string& point : *points) {
            const std::string pointKey = pathKey(point);
            if (pointKey != "/" && !pointKey.empty() && isPathInside(key, pointKey)) candidates.push_back(pointKey);
        }
    };
    addHolding(platform::fstabMountPoints());
    addHolding(rememberedMountPoints());
    std::sort(candidates.begin(), candidates.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    for (const std::string& candidate : candidates) {
        if (isMounted(*mounted, candidate)) continue;
        // A plain folder with files in it is not an absent volume.
        if (!platform::folderIsEmpty(candidate)) continue;
        return candidate;
    }
    return {};
}

void rememberMountPointsOf(const std::vector<std::string>& folders) {
    const auto mounted = platform::mountPoints();
    if (!mounted) return;
    std::vector<std::string> keys;
    for (const std::string& folder : folders) {
        if (std::string key = pathKey(folder); !key.empty() && key[0] == '/') keys.push_back(std::move(key));
    }
    const auto before = rememberedMountPoints();
    MutexLock lock(gRememberLock);
    std::vector<std::string> points;
    // Kept: a remembered volume that is missing now, while a folder still lies on it.
    if (before) {
        for (const std::string& point : *before) {
            const bool holdsAFolder =
                std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return isPathInside(key, point); });
            if (holdsAFolder && !isMounted(*mounted, point)) points.push_back(point);
        }
    }
    // Added: the volume each folder is on now.
    for (const std::string& key : keys) {
        std::string point = mountPointHolding(*mounted, key);
        if (!point.empty() && std::find(points.begin(), points.end(), point) == points.end()) {
            points.push_back(std::move(point));
        }
    }
    std::sort(points.begin(), points.end());
    if (before && *before == points) return;
    gRemembered.store(std::make_shared<const std::vector<std::string>>(points));
    Settings::instance().set(kRememberedMountsKey, points.empty() ? nlohmann::json() : nlohmann::json(points));
}

void forgetRememberedMountPoints() {
    MutexLock lock(gRememberLock);
    gRemembered.store(nullptr);
}

}  // namespace qn
