#pragma once
// Threads that carry the stream run when their work is due, however busy the computer is: a game
// beside the host keeps every core busy. Sound comes first, then the picture (capture, encoding and
// sending on the host; receiving and decoding on the guest), both above ordinary programs.
namespace qn::platform {

// Raises the calling thread for sound: real-time scheduling where this user may have it (just below
// the sound server's own threads), else the highest ordinary priority allowed. Without either it stays
// as it is; false then.
bool raiseThreadForSound();

// Raises the calling thread for picture work the same way, a step below the sound threads, so a
// picture that takes long never holds the sound up. Threads it starts afterwards inherit the raise:
// the encoder's and decoder's own helpers work for the same picture.
bool raiseThreadForPicture();

}  // namespace qn::platform
