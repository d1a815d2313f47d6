#pragma once
// Short sounds played from memory: the interface sounds. Asynchronous, one at a time.
#include <string>

namespace qn::platform {

// Starts playing a complete WAV file image and returns at once; a sound still playing stops first.
// The bytes are decoded into a buffer of the player's own, so the caller may change or drop them
// afterwards. False (and silence) when the data is no playable WAV or no audio output can be
// opened.
bool playWav(const std::string& wav);

// Stops the sound playing now, if any.
void stopSound();

}  // namespace qn::platform
