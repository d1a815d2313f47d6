#pragma once
// The fixed inputs the self-test hands to the functions it checks, built into the program so a
// run needs nothing from disk or network.
#include <string>
#include <string_view>

namespace qn::selftest::fixtures {

// A RetroAchievements user-summary answer (507 bytes, one line). It mixes numbers and numeric
// strings and lists the older unlock first, as the service may.
std::string_view achievementsSample();
// The service's answer to a refused API key (43 bytes), read with HTTP status 401.
std::string_view refusedKeyAnswer();
// A PARAM.SFO of two entries, "TITLE" and "TITLE_ID" (91 bytes).
std::string_view paramSfoImage();
// What the keyring round trip stores: nine printable ASCII characters.
std::string_view probeSecret();
// A zip archive of one deflated file, and that file's name and contents.
std::string_view unzipProbeArchive();
inline constexpr std::string_view kUnzipProbeFileName = "Quarn.txt";
std::string unzipProbeContents();

}  // namespace qn::selftest::fixtures
