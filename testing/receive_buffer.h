#pragma once
// A test socket's receive buffer made large, so that it holds a burst while its reader waits for a
// core. Only root of the whole machine (CAP_NET_ADMIN there) may pass the system's limit,
// net.core.rmem_max; any other user, root of a user namespace of his own (a test world's) too,
// gets at most that.
#include <sys/socket.h>

#include <string>

namespace qn::test {

// The room the socket now has, in the kernel's count (twice the bytes asked, for its bookkeeping
// of each datagram), or 0 when it cannot be read.
inline int enlargeReceiveBuffer(int descriptor, int bytes) {
    if (::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    int room = 0;
    socklen_t length = sizeof room;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &room, &length) == 0 ? room : 0;
}

// Why a socket has less room than a test needs, for its failure message.
inline std::string receiveBufferShortfall(int room, int needed) {
    return "the test's socket holds " + std::to_string(room) + " bytes where its burst may take " +
           std::to_string(needed) + ": only root may pass the system's limit for a socket's receive buffer " +
           "(sysctl net.core.rmem_max; raise it to let this user run the test)";
}

}  // namespace qn::test
