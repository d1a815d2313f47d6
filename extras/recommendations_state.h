#pragma once
// The recommendations engine's one shared state, behind one mutex. Only the engine's own files
// (and their tests) include this header.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "extras/suggestions.h"

namespace qn::recs {

struct State {
    std::mutex mutex;
    std::vector<Recommendation> entries;          // document order
    std::map<std::string, std::string> affiliate;  // store key to link template
    std::string remoteUrl;
    bool refreshStarted = false;
    std::vector<Suggestion> shown;                     // the last ranking
    std::map<std::string, std::string> titleKeys;  // display title to normalised key; only grows
};

// Lives for the whole process: the fetch job may still run at exit.
State& state();

}  // namespace qn::recs
