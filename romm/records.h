#pragma once
// The RomM client's records: its error, a platform of the server, a ROM as listed for one
// platform and the outcome of a sync. Plain values, copied freely.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::romm {

// Every failure of a server call: one full sentence for the user. Deliberately not derived from
// std::exception, so callers catch it by its own type and nothing else mistakes it for a crash.
class RommError {
public:
    explicit RommError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

struct Platform {
    int32_t id = 0;
    std::string name;  // custom, display or plain name; "Platform <id>" without any
    std::string slug;  // folder slug, else slug, else the id in decimal
    int32_t romCount = 0;

    bool operator==(const Platform&) const = default;
};

struct Rom {
    int32_t id = 0;
    std::string name;            // never empty for a listed ROM: falls back to fileNameNoTags
    std::string fileName;        // the file, or for a ROM of several files the folder, on the server
    std::string fileNameNoTags;  // falls back to fileName
    std::string fullPath;        // the server path
    std::string coverUrl;        // an http or https address, or empty
    std::string platformSlug;    // "romm" when the server names none
    bool hasMultipleFiles = false;
    std::optional<int32_t> platformId;

    bool operator==(const Rom&) const = default;
};

// What one sync did, as the library screen reports it.
struct SyncResult {
    int32_t inRomm = 0;          // local games matched, server-only rows refreshed or added
    int32_t missing = 0;         // local games of a synced platform the server lacks
    int32_t added = 0;           // server-only rows added
    int32_t removed = 0;         // server-only rows deleted
    int32_t skippedBlocked = 0;  // server games not added because the user blocked them
    int32_t ignored = 0;         // listed files that are no games
    std::vector<std::string> messages;  // errors, in the order they arose
};

}  // namespace qn::romm
