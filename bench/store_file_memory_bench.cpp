// What the store file readers hold while they read hostile files that nest as deep as their size
// allows: legendary's and Heroic's install lists of nothing but "[", a Steam app manifest of
// nothing but "{". Each reader runs in a child process of its own, which reports how far its peak
// resident memory rose; the floor, in the same run, is a child that only reads the file. Goal: the
// reader's rise at most 4x the file's size. --quick: files of 256 KiB, no goal; a reader that
// crashes its child still fails it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "storefronts/install_manifests.h"
#include "storefronts/vdf.h"
#include "testing/temp_dir.h"

namespace {

constexpr double kGoal = 4.0;

// The process's peak resident memory in KiB (VmHWM; a child starts with its parent's current
// resident size as its peak).
long peakKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// How many KiB the peak rose while `work` ran in a child process; -1 when it could not be told.
long peakRiseKib(const std::function<void()>& work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const long before = peakKib();
        work();
        const long rise = peakKib() - before;
        const ssize_t written = ::write(pipeEnds[1], &rise, sizeof rise);
        ::_exit(written == sizeof rise ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    long rise = -1;
    if (child < 0 || ::read(pipeEnds[0], &rise, sizeof rise) != sizeof rise) rise = -1;
    ::close(pipeEnds[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return rise;
}

struct Reader {
    const char* name;
    std::string file;
    std::string head;  // the file is this, then as many `fill` bytes as make its size
    char fill;
    std::function<size_t(const std::string&)> read;  // the number of records read
};

// Written in pieces: the parent never holds a whole file, so a child's memory starts from a heap
// that has none of it to hand out again.
bool writeFile(const std::string& path, const std::string& head, char fill, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    const std::string piece(64 * 1024, fill);
    for (size_t written = head.size(); written < size;) {
        const size_t n = std::min(piece.size(), size - written);
        out.write(piece.data(), static_cast<std::streamsize>(n));
        written += n;
    }
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    qn::bench::Goals goals(quick);
    qn::test::TempDir dir("quarn-store-file-memory");
    // Just under the readers' 16 MiB cap.
    const size_t size = quick ? 256u * 1024u : 16u * 1024u * 1024u - 64u;
    const std::vector<Reader> readers = {
        {"legendary installed.json of \"[\"", dir.file("installed.json"), "", '[',
         [](const std::string& text) { return qn::storefronts::readLegendaryInstalled(text).size(); }},
        {"Heroic GOG installed.json of \"[\"", dir.file("gog_installed.json"), "{\"installed\":", '[',
         [](const std::string& text) { return qn::storefronts::readHeroicGogInstalled(text).size(); }},
        {"Steam app manifest of \"{\"", dir.file("appmanifest_1.acf"), "", '{',
         [](const std::string& text) { return qn::storefronts::parseVdf(text).children.size(); }},
    };
    std::printf("store file readers on %.1f MiB files nesting as deep as they can\n", size / 1048576.0);
    bool crashed = false;
    for (const Reader& reader : readers) {
        if (!writeFile(reader.file, reader.head, reader.fill, size)) {
            std::printf("could not write %s\n", reader.file.c_str());
            return 1;
        }
        const long floor = peakRiseKib([&] {
            std::string text;
            qn::storefronts::readInstallFile(reader.file, text);
        });
        const long rise = peakRiseKib([&] {
            std::string text;
            if (qn::storefronts::readInstallFile(reader.file, text)) reader.read(text);
        });
        crashed = crashed || rise < 0;
        const double ratio = static_cast<double>(rise) * 1024.0 / static_cast<double>(size);
        std::printf("%-36s peak rise %7.1f MiB, floor (reading the file) %6.1f MiB: %.2fx the file "
                    "(goal <= %.0fx): %s\n",
                    reader.name, rise / 1024.0, floor / 1024.0, ratio, kGoal,
                    goals.check(rise >= 0 && ratio <= kGoal, reader.name));
    }
    const int verdict = goals.finish();
    if (quick && crashed) {
        std::printf("FAILED: a reader's child did not report (it crashed)\n");
        return 1;
    }
    return verdict;
}
