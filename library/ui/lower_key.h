#pragma once
// Keys that lists of thousands of games build once per game or id. Plain ASCII ids, the usual
// case, skip the general conversion.
#include <string>
#include <unordered_map>

namespace qn {

// Equal to toLower(text) for every text.
std::string lowerKey(const std::string& text);
// lowerKey of the emulator ids stored on games, made once per distinct id: a library has
// thousands of games but few emulators.
class LowerIds {
public:
    const std::string& operator()(const std::string& id) {
        auto it = lower_.find(id);
        if (it == lower_.end()) it = lower_.emplace(id, lowerKey(id)).first;
        return it->second;
    }

private:
    std::unordered_map<std::string, std::string> lower_;
};

}  // namespace qn
