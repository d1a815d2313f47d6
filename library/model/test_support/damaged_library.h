#pragma once
// Test support: a library file as a failing disk or a power cut leaves one: a real file of games
// written as one batch (as a scan writes them), with runs of pages in its middle overwritten by
// garbage, so that loading it finds the damage part-way.
#include <string>

namespace qn::test {

// Garbage over three runs of three pages (of 4096 bytes) in the middle of a library file's bytes,
// the same garbage each time.
void overwriteMiddlePages(std::string& bytes);

// Writes the library at `path` with one emulator ("snes") and `games` games ("game-0", ...), then
// damages it. False, with the reason, when the file could not be made.
bool writeDamagedLibrary(const std::string& path, int games, std::string& why);

}  // namespace qn::test
