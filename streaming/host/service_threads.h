#pragma once
// The service threads of a running host that wait on its sockets. Each runs until stop clears the
// host's `running` flag and wakes its socket. The others sit beside their work: the input thread in
// input_intake.h, the picture's in capture_thread.h and video_subscribers.h, the sound's in
// audio_distribution.h.

namespace qn::host {

struct Host;

// A picture or sound connection whose writer (media_sender.h) makes no progress for this long, or
// whose peer takes nothing for this long however much the kernel still holds for it, is dropped:
// the guest is gone. Shorter stalls (a network that drops out for a few seconds) only cost that
// guest pictures, which start again at a keyframe.
inline constexpr int kMediaSendTimeoutMs = 10000;

void httpAcceptThread(Host& host);  // TCP 28765: hands each connection to the host's pool
void videoTcpAcceptThread(Host& host);  // TCP 28766: screen viewers
void audioTcpAcceptThread(Host& host);  // TCP 28769: sound listeners

}  // namespace qn::host
