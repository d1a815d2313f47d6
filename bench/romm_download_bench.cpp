// RomM download figures: a 1 GiB single-file ROM from a loopback stand-in server, downloaded and
// installed into a game folder by the real download job, beside the floor of the same run: the
// same body fetched into the same folder by http::download alone. Installing is a rename, never a
// second copy, so the goal is the job within 1.1 times the floor.
//
// The job reads the RomM password from the system keyring. So that the user's own keyring is
// never written, the bench starts itself again inside a private session bus with a keyring of its
// own, in a temporary home that it removes at the end. Usage: romm_download_bench [folder] (where
// the game folder goes; default the temporary folder, which needs about 1.2 GiB free), or
// romm_download_bench --quick [folder]: one run of a 4 MiB ROM, no goal.
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/goals.h"
#include "bench/timing.h"
#include "foundation/credentials.h"
#include "foundation/http.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "library/model/store.h"
#include "romm/download.h"

namespace {

namespace fs = std::filesystem;
using qn::bench::median;
using qn::bench::millisecondsOf;

constexpr uint64_t kBodyBytes = uint64_t{1} << 30;
constexpr uint64_t kQuickBodyBytes = uint64_t{4} << 20;
constexpr int kRuns = 3;

// The body the server sends: a gigabyte, or 4 MiB in the quick form.
uint64_t bodyBytes = kBodyBytes;
constexpr const char* kPrivateHome = "QUARN_BENCH_PRIVATE_HOME";

// Serves the body from one 1 MiB block, so the server holds no gigabyte in memory.
void serveBody(httplib::Response& res) {
    static const std::string block(1 << 20, '\x5a');
    res.set_content_provider(bodyBytes, "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 const size_t start = offset % block.size();
                                 const size_t n = std::min(length, block.size() - start);
                                 return sink.write(block.data() + start, n);
                             });
}

int restartInPrivateSession(int argc, char** argv) {
    char home[] = "/tmp/quarn-download-bench-XXXXXX";
    if (::mkdtemp(home) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string run = std::string(home) + "/run";
    ::mkdir(run.c_str(), 0700);
    ::setenv(kPrivateHome, home, 1);
    ::setenv("HOME", home, 1);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    ::setenv("QUARN_DATA_DIR", (std::string(home) + "/quarn").c_str(), 1);
    std::vector<char*> args = {const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                               const_cast<char*>("sh"), const_cast<char*>("-c"),
                               const_cast<char*>("echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null "
                                                 "&& exec \"$0\" \"$@\"")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("dbus-run-session", args.data());
    std::perror("dbus-run-session");
    fs::remove_all(home);
    return 1;
}

int run(const std::string& parent, bool quick) {
    const int runs = quick ? 1 : kRuns;
    const std::string folder = parent + "/quarn-download-bench-games";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::optional<uint64_t> free = qn::freeDiskSpace(folder);
    if (!free || *free < bodyBytes + (uint64_t{200} << 20)) {
        std::printf("romm_download_bench: %s needs %.1f GiB free\n", folder.c_str(),
                    static_cast<double>(bodyBytes + (uint64_t{200} << 20)) / (1 << 30));
        fs::remove_all(folder);
        return 1;
    }

    httplib::Server server;
    server.Get("/api/roms/1", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(nlohmann::json({{"id", 1}, {"fs_size_bytes", bodyBytes}}).dump(), "application/json");
    });
    server.Get(R"(/api/roms/1/content/.*)", [](const httplib::Request&, httplib::Response& res) { serveBody(res); });
    server.Get("/floor", [](const httplib::Request&, httplib::Response& res) { serveBody(res); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    qn::Settings::instance().load();
    qn::Settings::instance().set("ROMM.ServerURL", base);
    qn::Settings::instance().set("ROMM.Username", "bench");
    std::string keyringWhy;  // without a keyring the downloads fail, and the bench says so below
    qn::credentials::write("romm", "password", "bench password", keyringWhy);
    qn::Store& store = qn::Store::instance();
    std::string error;
    if (!store.open(qn::joinPath(qn::dataFolder(), "GameLibrary.db"), error)) {
        std::printf("romm_download_bench: %s\n", error.c_str());
        return 1;
    }
    qn::Emulator emulator;
    emulator.id = "nes";
    emulator.name = "nes";
    qn::GameFolder games;
    games.id = "games";
    games.emulatorID = "nes";
    games.folderPath = folder;
    {
        qn::StoreLock lock(store.mutex);
        store.upsertEmulator(emulator);
        store.upsertFolder(games);
    }
    qn::Game placeholder;
    placeholder.id = "big";
    placeholder.title = "Big";
    placeholder.emulatorIDString = "nes";
    placeholder.romPath = "/ROMM/nes/Big.iso";
    placeholder.rommStatus = "in_romm";
    placeholder.rommRomID = 1;
    placeholder.rommFileName = "Big.iso";
    placeholder.rommImported = true;

    std::vector<double> floors, jobs;
    bool ok = true;
    for (int i = 0; i < runs && ok; ++i) {
        qn::http::Request request;
        request.url = base + "/floor";
        qn::http::Response response;
        floors.push_back(millisecondsOf([&] {
            response = qn::http::download(request, folder + "/floor.bin", [](long long, long long) {});
        }));
        ok = response.status == 200 && response.error.empty() && qn::fileSize(folder + "/floor.bin") == bodyBytes;
        fs::remove(folder + "/floor.bin");

        {
            qn::StoreLock lock(store.mutex);
            store.upsertGame(placeholder);
        }
        jobs.push_back(millisecondsOf([] { qn::romm::runDownload("big", false); }));
        std::string installedAt;
        {
            qn::StoreLock lock(store.mutex);
            if (const qn::Game* downloaded = store.findGame("big")) installedAt = downloaded->romPath;
        }
        ok = ok && installedAt == folder + "/Big.iso" && qn::fileSize(folder + "/Big.iso") == bodyBytes;
        fs::remove(folder + "/Big.iso");
    }

    qn::credentials::write("romm", "password", std::nullopt, keyringWhy);
    store.close();
    server.stop();
    listener.join();
    fs::remove_all(folder);
    if (!ok) {
        std::printf("romm_download_bench: a download did not arrive whole\n");
        return 1;
    }
    const double floor = median(floors);
    const double job = median(jobs);
    std::printf("%.0f MiB ROM, median of %d runs\n", static_cast<double>(bodyBytes) / (1 << 20), runs);
    std::printf("  floor (http::download of the same body into the folder): %8.0f ms\n", floor);
    std::printf("  download job (size request, body, install, library row):  %8.0f ms\n", job);
    qn::bench::Goals goals(quick);
    std::printf("  ratio %.3f (goal <= 1.10): %s\n", job / floor, goals.check(job / floor <= 1.10, "download job"));
    return goals.finish();
}

}  // namespace

int main(int argc, char** argv) {
    const char* privateHome = ::getenv(kPrivateHome);
    if (privateHome == nullptr) return restartInPrivateSession(argc, argv);
    const char* tmp = ::getenv("TMPDIR");
    const bool quick = qn::bench::quickRun(argc, argv);
    if (quick) bodyBytes = kQuickBodyBytes;
    const int folderArgument = quick ? 2 : 1;
    const std::string parent =
        argc > folderArgument ? argv[folderArgument] : (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    const int result = run(parent, quick);
    fs::remove_all(privateHome);
    return result;
}
