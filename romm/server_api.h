#pragma once
// The RomM server's REST interface as the client uses it: testing the connection (version and
// platforms), listing the platforms, listing every ROM of one platform page by page, and the
// address of a ROM's page in the server's web interface. Every failure is a RommError with the
// message for the user; the requests block, so they run on background jobs only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "romm/records.h"

namespace qn::romm {

// Stores the trimmed address and user name, and the password (untrimmed) when it is not empty,
// then refreshes. False with the message for the user; a password the keyring refused gives the
// keyring's reason and nothing is sent.
bool connect(const std::string& serverAddress, const std::string& user, const std::string& secret, std::string& why);
// Heartbeat (server version) and platform list: true and connected, else false with the message,
// disconnected and without platforms.
bool refresh(std::string& why);
// GET "/api/platforms": the platforms by name in natural order.
std::vector<Platform> fetchPlatforms();
// Every ROM of the platform, in pages of 1000.
std::vector<Rom> fetchRoms(int32_t platformId);
// The normalised server address + "/rom/" + id. No request is made.
std::string romPageUrl(int32_t romId);

// The readers behind the calls above, for any JSON a server may send.
// The platform list; RommError when the answer is not an array. Entries without an integer id
// are dropped.
std::vector<Platform> readPlatforms(const nlohmann::json& answer);

struct RomPage {
    std::vector<Rom> roms;      // the ROMs of the requested platform, in page order
    std::vector<int32_t> ids;   // the ids of every readable ROM on the page, other platforms' too
    std::size_t count = 0;      // items on the page, readable or not
    std::optional<int32_t> total;
    bool last = false;          // a bare array or unreadable items: no further page
};
// One answer of the ROM listing; RommError when it is neither an object nor an array.
// serverBase is the normalised server address, for covers given as server paths.
RomPage readRomPage(const nlohmann::json& answer, int32_t platformId, const std::string& serverBase);

}  // namespace qn::romm
