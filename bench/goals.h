#pragma once
// The goals of one benchmark run. Each goal's line says "met" or "MISSED" where the benchmark
// prints it; the run's last line says whether every goal was met, so a missed goal is never
// hidden above a line that reads well. Benchmarks never fail CI: the exit code stays 0.
#include <cstdio>
#include <string>

namespace qn::bench {

class Goals {
public:
    // "met" or "MISSED" for one goal, remembered under its name for the last line.
    const char* check(bool met, const std::string& name) {
        ++count_;
        if (!met) missed_ += (missed_.empty() ? "" : ", ") + name;
        return met ? "met" : "MISSED";
    }
    // Prints the last line and gives the exit code (0).
    int finish() const {
        if (missed_.empty()) {
            std::printf("all %d goals met\n", count_);
        } else {
            std::printf("MISSED: %s\n", missed_.c_str());
        }
        std::fflush(stdout);
        return 0;
    }

private:
    int count_ = 0;
    std::string missed_;
};

}  // namespace qn::bench
