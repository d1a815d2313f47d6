#pragma once
// The few services of subsystems built above the UI kit that the kit itself calls: the cover
// image cache asks the cover subsystem for local copies of web images, the interface sounds ask
// the streaming host whether it is streaming, and the gamepad service asks it to step the display
// brightness and to put the computer to sleep. Start-up connects them before any thread of the kit
// starts; until then (and in tests) each is absent and its feature does without it.
#include <cstdint>
#include <string>

namespace qn::ui {

struct KitServices {
    // The local copy of a web image, downloading it when allowed; "" when there is none.
    std::string (*cachedImagePath)(const std::string& source, bool allowDownload) = nullptr;
    // The streaming host's video bit rate in bit/s; 0 while it is not streaming.
    int32_t (*currentBitrate)() = nullptr;
    // One brightness step (-1 or +1) of the displays; blocks while a monitor answers.
    void (*stepBrightness)(int step) = nullptr;
    // Puts the computer to sleep; blocks until the system answers.
    void (*suspendPc)() = nullptr;
};

void connectKitServices(const KitServices& services);
const KitServices& kitServices();

}  // namespace qn::ui
