#pragma once
// Steam's authentication web service, one call at a time, and the small readers around it: the
// error a Steam result code stands for, the payload and account of a Steam token, and the
// hexadecimal key texts. No state; any thread.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "storefronts/store_requests.h"

namespace qn::storefronts {

// Steam answered with an error result ("x-eresult" other than 1). Carries only the code;
// steamErrorText turns it into a message. Deliberately not a std::exception, like StoreError.
class SteamAuthError {
public:
    explicit SteamAuthError(int eresult) : eresult_(eresult) {}
    int eresult() const { return eresult_; }

private:
    int eresult_;
};

// The Steam Web API's base address (endpoint "steam_api").
std::string steamApiBase();

// One call of IAuthenticationService/<method>/v1/: POST with the form fields as body, or GET
// with them as query. Returns the answer's "response" member, or an empty object when the body
// holds none. Throws SteamAuthError for an error result (even in a 200 answer), else StoreError
// "Steam: <transport error>" or "Steam HTTP <status>".
nlohmann::json steamAuthCall(const std::string& method, const FormFields& fields, bool useGet);

// The message for a Steam result code.
std::string steamErrorText(int eresult);

// The JSON of a token's second dot-separated part (base64url); none when there is no such part
// or it is not JSON.
std::optional<nlohmann::json> jwtPayload(const std::string& token);
// The token's "sub" when it is all digits, else "".
std::string steamIdFromToken(const std::string& token);

// Bytes of a hexadecimal text, two digits a byte in text order; an odd-length text reads as if it
// had a "0" in front. None when a character is not a hexadecimal digit.
std::optional<std::string> hexToBytes(const std::string& hex);

}  // namespace qn::storefronts
