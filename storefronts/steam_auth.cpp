/*
 * Sends one request to Steam's authentication service, sorts the reply into an answer or an
 * exception, and reads values out of tokens and hexadecimal texts. A Steam result code leaves as
 * SteamAuthError, while transport and status failures leave as StoreError, so a caller that
 * handles just one type lets the other pass through. Nothing is kept between calls.
 */
#include "storefronts/steam_auth.h"

#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/endpoints.h"
#include "foundation/http.h"
#include "foundation/text.h"

namespace qn::storefronts {

std::string steamApiBase() {
    return endpoint("steam_api", "https://api.steampowered.com");
}

nlohmann::json steamAuthCall(const std::string& method, const FormFields& fields, bool useGet) {
    http::Request request;
    request.url = steamApiBase() + "/IAuthenticationService/" + method + "/v1/";
    if (useGet) {
        request.url += "?" + formEncode(fields);
    } else {
        request.method = "POST";
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = formEncode(fields);
    }
    const http::Response response = http::request(request);
    // Steam reports refusals in this header, also on a 200 answer, so it is read first.
    if (const auto header = response.headers.find("x-eresult"); header != response.headers.end()) {
        // Text that is not a number gives no code, and the reply goes on to the status checks as
        // if the header were absent.
        const std::optional<int32_t> eresult = parseInt(header->second);
        if (eresult && *eresult != 1) throw SteamAuthError(*eresult);
    }
    // A body cut short could read as a smaller answer: it counts as no reply.
    if (response.status < 0 || !response.error.empty()) throw StoreError("Steam: " + response.error);
    if (response.status < 200 || response.status > 299) {
        throw StoreError("Steam HTTP " + std::to_string(response.status));
    }
    const std::optional<nlohmann::json> answer = parseJson(response.body);
    if (answer && answer->is_object()) {
        // The member is handed back whatever its JSON type, so a caller must not take it for an
        // object.
        if (const auto inner = answer->find("response"); inner != answer->end()) return *inner;
    }
    return nlohmann::json::object();
}

std::string steamErrorText(int eresult) {
    switch (eresult) {
        case 5:
            return "Incorrect account name or password.";
        case 9:
        case 27:
            return "This sign-in request expired. Start again.";
        case 65:
            return "That email code didn't work. Check it and try again.";
        case 84:
            return "Too many sign-in attempts. Wait a few minutes and try again.";
        case 88:
            return "That Steam Guard code didn't work. Check it and try again.";
        default:
            return "Steam sign-in failed (error " + std::to_string(eresult) + ").";
    }
}

std::optional<nlohmann::json> jwtPayload(const std::string& token) {
    // Keeping empty parts leaves the payload at index 1 even when the part before it is empty.
    const std::vector<std::string> parts = split(token, '.', /*keepEmpty=*/true);
    if (parts.size() < 2) return std::nullopt;
    return parseJson(base64UrlDecode(parts[1]));
}

std::string steamIdFromToken(const std::string& token) {
    const std::optional<nlohmann::json> payload = jwtPayload(token);
    if (!payload) return {};
    // A numeric "sub" comes back as text too, so both spellings of an id pass the digit check.
    std::string sub = textMember(*payload, "sub");
    return isAllDigits(sub) ? sub : std::string();
}

std::optional<std::string> hexToBytes(const std::string& hex) {
    // "abc" becomes "0abc" and yields the bytes 0a and bc. The even length also keeps digits[i +
    // 1] inside the text.
    const std::string digits = hex.size() % 2 == 1 ? "0" + hex : hex;
    std::string bytes;
    bytes.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = hexDigitValue(digits[i]);
        const int low = hexDigitValue(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "ff" this is 15 * 16 + 15 = 255, the largest value a pair can give.
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

}  // namespace qn::storefronts
