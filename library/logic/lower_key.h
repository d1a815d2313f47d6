#pragma once
// Keys that lists of thousands of games build once per id.
#include <string>
#include <unordered_map>

#include "foundation/text.h"

namespace qn {

// toLower of the emulator ids stored on games, made once per distinct id: a library has
// thousands of games but few emulators.
class LowerIds {
public:
    const std::string& operator()(const std::string& id) {
        auto it = lower_.find(id);
        if (it == lower_.end()) it = lower_.emplace(id, toLower(id)).first;
        return it->second;
    }

private:
    std::unordered_map<std::string, std::string> lower_;
};

}  // namespace qn
