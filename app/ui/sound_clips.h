#pragma once
// The built-in interface sound clips and the volume arithmetic applied to WAV images.
#include <string>
#include <string_view>

namespace qn::sounds {

// The complete WAV image of an event's built-in clip (the chiptune one when retro); empty for an
// id that is no event.
std::string_view builtInClip(int event, bool retro);

// True for an image of more than 11 bytes with "RIFF" at 0 and "WAVE" at 8.
bool looksLikeWav(const std::string& bytes);

// Scales the samples of the first PCM "data" chunk (16-bit: lround(s x volume); 8-bit around 128)
// in place. Other formats, and images shorter than 20 bytes or without the RIFF/WAVE marks, are
// left as they are.
void scaleWavVolume(std::string& wav, double volume);

}  // namespace qn::sounds
