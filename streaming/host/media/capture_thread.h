#pragma once
// The host's screen capture and encoding thread: captures, encodes and hands each picture to the
// viewers, until stop clears the host's `running` flag.

namespace qn::host {

struct Host;

void captureThread(Host& host);  // screen capture and encoding

}  // namespace qn::host
