#pragma once
// The kinds of failure of a web exchange (http.h), apart from the client so that the transport
// below it can sort its failures into them.

namespace qn::http {

// Why no usable reply came, for callers that word their failures themselves.
enum class Failure {
    kNone,       // a reply came (its body may still have been cut short: see `error`)
    kSetup,      // an unusable address or transport: nothing was sent
    kConnect,    // the server, or the proxy on the way, could not be reached
    kSecure,     // the secure connection failed its checks (certificate not trusted or not for the name)
    kNoReply,    // connected, but no whole reply came: a dropped or reset connection, unreadable bytes
    kTimedOut,   // connected, but the reply did not come within the time
    kCancelled,  // the caller's cancel flag turned true
    kTooLarge,   // the body passed maxBodyBytes
    kLocal,      // the body could not be stored here
    kDiskFull,   // the body could not be stored here: the disk (or the user's share of it) is full
};

}  // namespace qn::http
