#include "library/model/test_support/damaged_library.h"

#include <filesystem>
#include <random>

#include "foundation/paths.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"

namespace qn::test {

void overwriteMiddlePages(std::string& bytes) {
    constexpr size_t kPage = 4096;
    const size_t pages = bytes.size() / kPage;
    std::mt19937 random(61);
    for (const double at : {0.35, 0.5, 0.65}) {
        const size_t first = static_cast<size_t>(static_cast<double>(pages) * at);
        for (size_t page = first; page < first + 3 && page < pages; ++page) {
            for (size_t i = 0; i < kPage; ++i) bytes[page * kPage + i] = static_cast<char>(random());
        }
    }
}

bool writeDamagedLibrary(const std::string& path, int games, std::string& why) {
    {
        Store writer;
        if (!writer.open(path, why)) return false;
        const bool written = writer.batch([&] {
            seed(writer, Emulator{.id = "snes", .name = "Super Nintendo"});
            for (int i = 0; i < games; ++i) {
                const std::string title = "A game title long enough to fill pages " + std::to_string(i);
                seed(writer, Game{.id = "game-" + std::to_string(i), .title = title, .romPath = "/media/games/" + title,
                                  .emulatorIDString = "snes", .sortOrder = i});
            }
        });
        writer.close();
        if (!written) {
            why = "the games could not be written";
            return false;
        }
    }
    std::string bytes;
    if (!readFile(path, bytes)) {
        why = "the library file could not be read back";
        return false;
    }
    overwriteMiddlePages(bytes);
    if (!writeFileAtomic(path, bytes)) {
        why = "the damaged file could not be written";
        return false;
    }
    return !std::filesystem::exists(path + "-wal") || std::filesystem::remove(path + "-wal");
}

}  // namespace qn::test
