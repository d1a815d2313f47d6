#pragma once
// The one way every storefront web client sends a request and reads its JSON answer, the error
// they raise with a message for the user, and the tolerant JSON reading used on store answers and
// on the store clients' local files. No state; any thread, many at once.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/http.h"
#include "foundation/json_members.h"

namespace qn::storefronts {

// A failure of a storefront client, with a message shown to the user unchanged. Deliberately not
// a std::exception: callers catch it by its own type, and a job runner swallows any other.
class StoreError {
public:
    explicit StoreError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// Form fields of a store request, name and value, sent in this order.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// Sends the request unchanged and returns the answer when it is a JSON object. Throws StoreError
// with `label` ("Steam", "Epic" or "GOG") in front:
//   no reply, or a reply cut short       label + ": " + the transport's error text
//   status outside 200-299               label + " HTTP " + status (the body is not read)
//   body that is not one JSON object     label + " response could not be read."
nlohmann::json requestJson(const std::string& label, const http::Request& request);

// The value when the whole text is one JSON document (no comments, nothing after it) that nests
// no deeper than kMaxJsonDepth (bounded_json.h).
std::optional<nlohmann::json> parseJson(const std::string& text);

}  // namespace qn::storefronts
