#include "foundation/settings.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "foundation/ids.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/status.h"
#include "foundation/text.h"

namespace qn {
namespace {

using json = nlohmann::json;

// A name beside the file that holds nothing yet, so an earlier unreadable copy is never replaced.
std::string asideName(const std::string& path) {
    std::string base = path + ".corrupt-" + std::to_string(static_cast<long long>(std::floor(nowSeconds())));
    std::string name = base;
    for (int n = 2; pathExists(name); ++n) name = base + "-" + std::to_string(n);
    return name;
}

}  // namespace

Settings& Settings::instance() {
    static Settings settings;
    return settings;
}

Settings::Settings(std::string filePath)
    : root_(std::make_unique<json>(json::object())), filePath_(std::move(filePath)) {}

Settings::~Settings() = default;

const json* Settings::find(const std::string& key) const {
    auto it = root_->find(key);
    return it == root_->end() ? nullptr : &*it;
}

std::string Settings::filePath() const {
    return filePath_.empty() ? joinPath(dataFolder(), "settings.json") : filePath_;
}

void Settings::load() {
    MutexLock lock(mutex_);
    std::string path = filePath();
    std::string text;
    if (readFile(path, text)) {
        try {
            json parsed = json::parse(text, nullptr, true, false);
            if (parsed.is_object()) {
                *root_ = std::move(parsed);
                keepFile_ = false;
                return;
            }
        } catch (const std::exception&) {
            log("settings.json could not be read; starting with defaults");
        }
    } else if (!pathExists(path)) {
        keepFile_ = false;
        return;  // first run: the first change creates the file
    }

    // The file holds something this program cannot use, perhaps the user's collections and blocked
    // list in a damaged form: keep it aside rather than letting the next change replace it.
    *root_ = json::object();
    std::string aside = asideName(path);
    std::error_code error;
    std::filesystem::rename(path, aside, error);
    keepFile_ = static_cast<bool>(error);
    if (keepFile_) {
        pushStatus("settings.json could not be read and could not be moved aside; settings changes will not be "
                   "saved until it is repaired or removed.");
    } else {
        pushStatus("settings.json could not be read; it was kept as " + fileName(aside) +
                   " and settings start from defaults.");
    }
}

json Settings::get(const std::string& key) const {
    MutexLock lock(mutex_);
    const json* value = find(key);
    return value ? *value : json();
}

bool Settings::has(const std::string& key) const {
    MutexLock lock(mutex_);
    const json* value = find(key);
    return value && !value->is_null();
}

bool Settings::getBool(const std::string& key, bool fallback) const {
    MutexLock lock(mutex_);
    const json* value = find(key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::string Settings::getString(const std::string& key, const std::string& fallback) const {
    MutexLock lock(mutex_);
    const json* value = find(key);
    return value && value->is_string() ? value->get<std::string>() : fallback;
}

int32_t Settings::getInt(const std::string& key, int32_t fallback) const {
    MutexLock lock(mutex_);
    const json* value = find(key);
    if (!value) return fallback;
    if (value->is_number_unsigned()) return static_cast<int32_t>(static_cast<uint32_t>(value->get<uint64_t>()));
    if (value->is_number_integer()) return static_cast<int32_t>(static_cast<uint32_t>(value->get<int64_t>()));
    if (!value->is_number_float()) return fallback;
    double whole = std::trunc(value->get<double>());
    if (std::isnan(whole)) return fallback;
    if (whole <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (whole >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(whole);
}

double Settings::getDouble(const std::string& key, double fallback) const {
    MutexLock lock(mutex_);
    const json* value = find(key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

void Settings::set(const std::string& key, const json& value) {
    MutexLock lock(mutex_);
    if (value.is_null()) {
        root_->erase(key);
    } else {
        (*root_)[key] = value;
    }
    save();
}

void Settings::remove(const std::string& key) {
    set(key, json());
}

void Settings::setStringOrErase(const std::string& key, const std::string& value) {
    std::string trimmed = trim(value);
    set(key, trimmed.empty() ? json() : json(trimmed));
}

void Settings::save() {
    if (keepFile_) return;
    // Text that is not valid UTF-8 is written with U+FFFD in its place rather than failing the
    // whole save; the value in memory stays as it was given.
    std::string text = root_->dump(2, ' ', false, json::error_handler_t::replace);
    // A failed save (a full disk, a folder that refuses writes) loses nothing yet: the change
    // stays in memory, and the next change writes it along with its own.
    std::string why;
    if (!writeFileAtomic(filePath(), text, why)) {
        log("settings.json could not be written: " + why);
        pushProblem("Could not save the settings: " + why);
    }
}

}  // namespace qn
