#pragma once
// The keys of the receivers of picture and sound (streaming/net/media_key.h). A datagram's source
// address and port prove nothing: anyone on the network can forge the control datagrams of a
// device's picture and sound in its name. So each receiver is handed a key of its own over its own
// TCP connection (a device with its stream start, a remote co-op guest on this network with its
// welcome), which its control datagrams carry. A subscription that carried its receiver's key is
// that receiver's: only datagrams with the same key renew, pause, resume, repair or end it, and a
// stranger's datagrams neither take its place nor count against it. Datagrams without a key (an
// older guest's, which never sends one) are served as before, in the places of the receivers at
// the address that never sent their key.
//
// A device that says at its stream start that it keys its input sends the same key on its
// controller reports (and would on mouse and key events) to the input port: at its address only
// input with its key is its, so no one else moves its pad or presses keys on this PC in its name.
//
// A key stands while its receiver's right to media at the address does (device_rights.h): the
// device streams from there, the remote co-op guest's connection lasts. Every function needs the
// host's stateMutex held.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "streaming/host/host_record.h"
#include "streaming/net/media_key.h"

namespace qn::host {

// The receiver a key belongs to: a device's stream, or a remote co-op guest's connection.
std::string deviceKeyOwner(const std::string& deviceId);
std::string relayKeyOwner(const std::string& guestId);

// Hands the receiver a fresh key for its media at `address`, replacing the one it had; nothing
// when the system gives no random bytes (its datagrams are then served as an older guest's).
// `takesIt`: the receiver said, over that same connection, that it sends its datagrams with the
// key: it is keyed from now on, whether or not any of its datagrams ever arrive, so no datagram
// without the key has a place at its address for it. A receiver that did not say so is keyed once
// a datagram with its key arrives (a guest of an older make takes none, and is served as before).
// `keysInput`: the device said it sends the key with its input (controller, mouse, keys) too.
std::optional<net::MediaKey> issueMediaKey(Host& host, const std::string& owner, const std::string& deviceId,
                                           const std::string& address, bool takesIt = false, bool keysInput = false)
    QN_REQUIRES(host.stateMutex);
void dropMediaKey(Host& host, const std::string& owner) QN_REQUIRES(host.stateMutex);

// A control datagram's sender as the receivers at its address tell it.
struct ControlSender {
    std::string owner;  // the receiver whose key the datagram carries; empty when it carries none
    std::set<std::string> owners;  // the receivers at the address whose keys stand
    // Subscriptions of a kind the address may hold without a key: one for each receiver there that
    // never sent its key.
    size_t unkeyedPlaces = 0;
};
// Judges a control datagram (QNVS, QNVN, QNVR, QNVK, QNVX, QNAS) from `address`; the receiver
// whose key it carries is noted as one that speaks its key.
ControlSender judgeControlSender(Host& host, const std::string& address, const uint8_t* data, size_t size)
    QN_REQUIRES(host.stateMutex);

// Whether a datagram from the sender may act on a subscription of `keyOwner`: one that carried a
// key that still stands only with that key, any other as an older guest's.
bool mayActOn(const ControlSender& sender, const std::string& keyOwner);

// Whether input (QNG1, QNI1, QNK1) from `address` that carries `carried` may act for the device: it
// streams from there, and when it said it sends its key with its input, the input carries that key.
// Input without it is served as before for a device that never said so (a guest of an older make).
bool inputMayActFor(const Host& host, const std::string& deviceId, const std::string& address,
                    const std::optional<net::MediaKey>& carried) QN_REQUIRES(host.stateMutex);
// The same for any device that streams from the address.
bool inputMayActAt(const Host& host, const std::string& address, const std::optional<net::MediaKey>& carried)
    QN_REQUIRES(host.stateMutex);

}  // namespace qn::host
