#pragma once
// What every request to the user's RomM server shares: where the address, the user name and the
// "add games not on this PC" choice are stored (settings) and the password (the system keyring,
// never the settings file), how a typed address is normalised, how an authenticated request is
// built, how a failed reply becomes a RommError for the user and how an answer is read as JSON.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "foundation/http.h"
#include "foundation/json_members.h"
#include "romm/records.h"

namespace qn::romm {

// What the user is told of an answer from the server that is not what RomM sends.
inline constexpr const char* kUnreadableAnswer = "ROMM response could not be read. Check the server address.";

// The "ROMM.ServerURL" and "ROMM.Username" settings as stored.
std::string serverUrl();
std::string username();
// The stored address trimmed, "http://" put in front when it has no "://", trailing '/' removed;
// "" for an empty address.
std::string normalizedServerUrl();
// The keyring's "romm" / "password" secret; "" when there is none or the keyring cannot be read.
std::string password();
// Address (normalised), user name and password all non-empty.
bool hasCredentials();
bool addGamesNotOnPC();
void setAddGamesNotOnPC(bool add);
// Deletes the stored password and forgets the connection, its platforms and the server version.
// Address, user name, platform links and the library's RomM fields stay.
void signOut();

// A GET of the path (beginning with '/') on the server with Basic authorisation and
// "Accept: application/json". Throws RommError when address, user name or password is missing,
// or when the keyring holding the password cannot be reached.
http::Request makeRequest(const std::string& path);
// Returns for a 2xx reply; otherwise throws RommError with the message for the user.
void checkResponse(const http::Response& response);
// makeRequest, the request, checkResponse and the body parsed as JSON. Blocks: jobs only.
nlohmann::json fetchJson(const std::string& path);
// The body parsed strictly (no comments); RommError "ROMM response could not be read. ..." when
// it is not JSON, an empty body included.
nlohmann::json parseBody(const std::string& body);

}  // namespace qn::romm
