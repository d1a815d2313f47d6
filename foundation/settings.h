#pragma once
// Every preference and small piece of remembered state that is not a secret: one JSON object of
// flat dotted keys ("Library.CoverWidth"), held in memory and mirrored to "settings.json" in the
// data folder, rewritten whole (indent 2) on every change. Thread-safe; every read is a copy.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/mutex.h"

namespace qn {

class Settings {
public:
    // The process's store, on "settings.json" in the data folder. Making it reads nothing.
    static Settings& instance();

    // A store on the given file (an empty path means the data folder's "settings.json").
    explicit Settings(std::string filePath = {});
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Replaces the settings from the file. A missing file leaves them as they are. A file that
    // exists but cannot be read, or is not a JSON object, is moved aside to
    // "settings.json.corrupt-<unix time>" so no later change overwrites it; the settings start
    // empty and a status message says where the old file went.
    void load();

    // A copy of the stored value; null when absent.
    nlohmann::json get(const std::string& key) const;
    bool has(const std::string& key) const;  // present and not null
    // Typed reads: a value of another JSON type gives the default (no parsing, no bool/number mix).
    bool getBool(const std::string& key, bool fallback) const;
    std::string getString(const std::string& key, const std::string& fallback) const;
    // Integers give their low 32 bits; floating point is truncated toward zero and clamped.
    int32_t getInt(const std::string& key, int32_t fallback) const;
    double getDouble(const std::string& key, double fallback) const;

    // Stores a copy (null erases the key) and rewrites the file, every time. When the file cannot
    // be written a status line says so; the change is kept and saved with the next one.
    void set(const std::string& key, const nlohmann::json& value);
    void remove(const std::string& key);
    // Trims the value; stores it as a string when anything is left, else erases the key.
    void setStringOrErase(const std::string& key, const std::string& value);

    // The file this store reads and writes.
    std::string filePath() const;

private:
    void save() QN_REQUIRES(mutex_);
    // The stored value, or null for an absent key.
    const nlohmann::json* find(const std::string& key) const QN_REQUIRES(mutex_);

    mutable Mutex mutex_;
    const std::unique_ptr<nlohmann::json> root_ QN_PT_GUARDED_BY(mutex_);
    const std::string filePath_;
    // Set when an unreadable file could not be moved aside: saving would overwrite it.
    bool keepFile_ QN_GUARDED_BY(mutex_) = false;
};

}  // namespace qn
