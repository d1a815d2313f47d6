#pragma once
// The recommendations engine's one shared state, reached only under its lock. Only the engine's
// own files (and their tests) include this header.
#include <map>
#include <string>
#include <vector>

#include "extras/recommendation.h"
#include "foundation/guarded.h"

namespace qn::recs {

struct State {
    std::vector<Recommendation> entries;          // document order
    std::map<std::string, std::string> affiliate;  // store key to link template
    std::string remoteUrl;
    bool refreshStarted = false;
    std::vector<Suggestion> shown;                     // the last ranking
    std::map<std::string, std::string> titleKeys;  // display title to normalised key; only grows
};

// Lives for the whole process: the fetch job may still run at exit.
Guarded<State>& state();

}  // namespace qn::recs
