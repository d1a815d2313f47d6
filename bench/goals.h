#pragma once
// The goals of one benchmark run. Each goal's line says "met" or "MISSED" where the benchmark
// prints it; the run's last line says whether every goal was met, so a missed goal is never
// hidden above a line that reads well. Benchmarks never fail CI over a goal: the exit code stays 0.
//
// Every benchmark also has a quick form, "--quick" as its first argument: one small round that
// judges no goal, which the test command runs (a CTest test per benchmark, bench/CMakeLists.txt) so
// that a benchmark that no longer builds, crashes or breaks a contract fails there. Its exit code
// is 0 unless it crashed, a contract broke (an abort) or the benchmark found a broken property.
#include <cstdio>
#include <string>
#include <string_view>

namespace qn::bench {

// True when the first argument is "--quick".
inline bool quickRun(int argc, char** argv) { return argc > 1 && std::string_view(argv[1]) == "--quick"; }

class Goals {
public:
    // A quick run judges nothing: every goal's line and the last line say so.
    explicit Goals(bool quick = false) : quick_(quick) {}

    // "met" or "MISSED" for one goal, remembered under its name for the last line.
    const char* check(bool met, const std::string& name) {
        if (quick_) return "not judged in a quick run";
        ++count_;
        if (!met) missed_ += (missed_.empty() ? "" : ", ") + name;
        return met ? "met" : "MISSED";
    }
    // Prints the last line and gives the exit code (0).
    int finish() const {
        if (quick_) {
            std::printf("quick run: one small round, no goal judged\n");
        } else if (missed_.empty()) {
            std::printf("all %d goals met\n", count_);
        } else {
            std::printf("MISSED: %s\n", missed_.c_str());
        }
        std::fflush(stdout);
        return 0;
    }

private:
    bool quick_ = false;
    int count_ = 0;
    std::string missed_;
};

}  // namespace qn::bench
