#pragma once
// One recommended game as the list names it, and as ranked for this library.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::recs {

struct Recommendation {
    std::string id;
    std::string title;
    std::string store;  // store key, such as "gog"
    std::string url;    // the game's page on its store
    std::optional<int32_t> steamAppId;
    std::string cover;  // a web address, or ""
    std::vector<std::string> tags;
    std::vector<std::string> similarTo;
    std::string blurb;
};

// A recommendation as ranked for this library (suggestions.h), with its one-line reason.
struct Suggestion : Recommendation {
    std::string reason;
    double score = 0.0;
};

}  // namespace qn::recs
