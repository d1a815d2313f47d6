#pragma once
// The eight service threads of a running host, in the order start launches them. Each runs until
// stop clears the host's `running` flag and wakes its socket.
#include "platform/thread_priority.h"

namespace qn::host {

struct Host;

// Raises the calling stream thread (platform/thread_priority.h); the log says how, once.
void raiseStreamThread(platform::ThreadWork work);

void httpAcceptThread(Host& host);  // TCP 28765: hands each connection to the host's pool
void videoTcpAcceptThread(Host& host);  // TCP 28766: screen viewers
void audioTcpAcceptThread(Host& host);  // TCP 28769: sound listeners
void inputThread(Host& host);  // UDP 28768: controllers, mouse and keys
void audioUdpThread(Host& host);  // UDP 28767: sound subscriptions
void videoUdpThread(Host& host);  // UDP 28770: picture subscriptions and repair
void captureThread(Host& host);  // screen capture and encoding
void audioCaptureThread(Host& host);  // system sound capture

}  // namespace qn::host
