#pragma once
// The pad-key table: the state of the 24 gamepad keys (named and numbered as in later Dear ImGui
// versions) that the gamepad service fills once per frame. Dear ImGui 1.86 knows a pad only through
// its navigation inputs, which cover A, B, X, Y, the D-pad, the left stick and the shoulders; Start,
// View, the triggers, the stick clicks and the right stick exist only here. UI thread only.

namespace qn::controller {

enum PadKey : int {
    PadStart = 632,
    PadBack = 633,
    PadFaceLeft = 634,   // X
    PadFaceRight = 635,  // B
    PadFaceUp = 636,     // Y
    PadFaceDown = 637,   // A
    PadDpadLeft = 638,
    PadDpadRight = 639,
    PadDpadUp = 640,
    PadDpadDown = 641,
    PadL1 = 642,
    PadR1 = 643,
    PadL2 = 644,
    PadR2 = 645,
    PadL3 = 646,
    PadR3 = 647,
    PadLStickLeft = 648,
    PadLStickRight = 649,
    PadLStickUp = 650,
    PadLStickDown = 651,
    PadRStickLeft = 652,
    PadRStickRight = 653,
    PadRStickUp = 654,
    PadRStickDown = 655,
};
constexpr int kFirstPadKey = PadStart;
constexpr int kPadKeyCount = 24;

// This frame's state of a key: set by the feed, then advanced once per frame.
void setPadKey(int key, bool down, float value);
// Ends the frame's input: keys held since before count their time, keys let go are up.
void advancePadKeys(float deltaSeconds);
// Every key up (tests, and a feed that lost its pad).
void clearPadKeys();

bool padKeyDown(int key);
float padKeyValue(int key);
// Went down this frame, or (with repeat) is due to repeat this frame at the keyboard's repeat rate.
bool padKeyPressed(int key, bool repeat);

}  // namespace qn::controller
