#pragma once
// Who may act for a device. A paired device is known by its id and its address: the peers'
// formats carry no secret (and the maker's phone app speaks them), so the rule is one of
// addresses. This PC may act for any device; a peer elsewhere only for a device whose address it
// has: the address that asked to pair it (while that request waits), or the address it joined,
// started its stream or said hello on the relay from. A device keeps that address while it is
// heard from there over TCP (a request, a picture or sound connection, relay traffic): a UDP
// source proves nothing, anyone on the network can forge it. After 10 s without a word from there
// another address may take the device over by joining, starting a stream or saying hello (a
// device whose address changed). A waiting pairing request keeps its address until it is decided
// or expires.
//
// Every route of the JSON interface, the pairing table, the relay and the input intake ask here,
// and each refusal has one answer. Input over UDP names no device: it is taken only from an address
// a paired device streams from, and there only with the device's key when the device keys its
// input (media_keys.h); from a device of another make, by its source address alone.
//
// What a right granted ends with it: the functions that take an address's stream away return that
// address, and the caller ends its picture and sound (media_cutoff.h) once it let go of the lock.
//
// Every function needs the host's stateMutex held unless it says otherwise.
#include <cstdint>
#include <string>
#include <vector>

#include "streaming/host/host_record.h"
#include "streaming/host/refusal_notices.h"

namespace qn::host {

// Who asks.
struct Caller {
    std::string address;  // dotted IPv4: the peer, or for a relay guest the client it speaks for
    bool thisPc = false;  // a program on this PC; never a relay guest, whichever way it came

    // A caller of the JSON interface: this PC when it speaks from 127.0.0.1.
    static Caller ofPeer(const std::string& peer);
    // A relay guest, known by its client address (a tunnelled guest by the one the connector names).
    static Caller relayGuest(const std::string& client);
};

enum class Act {
    Claim,  // take the id: ask to pair, join, start a stream, say hello on the relay
    Speak,  // act for the device as it is: leave, stop, move its seat, take the cursor, cancel its request
};

enum class Refusal {
    None,
    OnlyOnThisPc,  // 403: an act, or this PC's own seat, that belongs to this PC
    NotItsAddress,  // 403: a peer acting for a device whose address it does not have
    HeldElsewhere,  // 409: taking an id that another address has and still uses
    NotStreaming,  // UDP input or media from an address no paired device streams from
};

Refusal mayActFor(const Host& host, const Caller& caller, const std::string& deviceId, Act act, int64_t nowMs)
    QN_REQUIRES(host.stateMutex);
// The HTTP status and the one text of a refusal (the relay sends the same text to its guest).
int refusalStatus(Refusal refusal);
std::string refusalText(Refusal refusal);

// The address now speaks for the device: it joined (streaming false), started its stream
// (streaming true) or said hello on the relay there. Input and media follow the stream's address;
// a stream from another address ends: that address is returned (empty when none ended).
[[nodiscard]] std::string holdDevice(Host& host, const std::string& deviceId, const std::string& address,
                                     bool streaming, int64_t nowMs) QN_REQUIRES(host.stateMutex);
// The device left (or was forgotten): no address speaks for it and nothing streams to it. With an
// address, only when that address still holds it. Returns the address its stream ended at (empty
// when it streamed nowhere).
[[nodiscard]] std::string letGoOfDevice(Host& host, const std::string& deviceId, const std::string& address = "")
    QN_REQUIRES(host.stateMutex);
// Every device; the addresses whose streams ended.
[[nodiscard]] std::vector<std::string> letGoOfAllDevices(Host& host) QN_REQUIRES(host.stateMutex);
// A request or connection came from the address over TCP: the devices it holds stay its for
// another while. Never for UDP, whose source anyone can forge.
void heardFrom(Host& host, const std::string& address, int64_t nowMs) QN_REQUIRES(host.stateMutex);
// The one admission test of input and media: the device is paired and streams from the address.
bool deviceStreamsFrom(const Host& host, const std::string& deviceId, const std::string& address)
    QN_REQUIRES(host.stateMutex);
// Whether a paired device started its stream from the address.
bool streamsFrom(const Host& host, const std::string& address) QN_REQUIRES(host.stateMutex);
// Whether an address may receive picture and sound: one from which a paired device started its
// stream, or a remote co-op guest on this network.
bool mayReceiveMedia(const Host& host, const std::string& address) QN_REQUIRES(host.stateMutex);
// How many devices receive picture and sound at the address: the paired devices that stream from
// it and the remote co-op guests there. Each needs one picture and one sound subscription or
// connection.
size_t mediaReceiversAt(const Host& host, const std::string& address) QN_REQUIRES(host.stateMutex);
// Whether a device with a seat in the session receives its media at the address.
bool seatedAt(const Host& host, const std::string& address) QN_REQUIRES(host.stateMutex);

// How a device's stream stands for the address that asks: it plays there, another address took
// the device over, this PC forgot the device, or its stream ended (it left, this PC removed it or
// ended the session).
enum class DeviceStream { Playing, Elsewhere, NotPaired, Ended };
DeviceStream deviceStreamFor(const Host& host, const std::string& deviceId, const std::string& address)
    QN_REQUIRES(host.stateMutex);
const char* deviceStreamName(DeviceStream stream);

// UDP input and media from the address: true when a paired device streams from it. A refusal is
// told to the user (refusal_notices.h) in the words for that input. Takes stateMutex itself.
bool admitStreamPeer(Host& host, const std::string& address, RefusedInput input, int64_t nowMs)
    QN_EXCLUDES(host.stateMutex);
// Whether an address may receive picture and sound (mayReceiveMedia), with a refusal told to
// the user as for media. Takes stateMutex itself.
bool admitMediaPeer(Host& host, const std::string& address) QN_EXCLUDES(host.stateMutex);
// Tells the user the address was refused the input, as far as the notices allow. Takes stateMutex
// itself; never call it with the lock held.
void tellRefused(Host& host, const std::string& address, RefusedInput input, int64_t nowMs)
    QN_EXCLUDES(host.stateMutex);
// The count of refused addresses, once its line is due; cheap while nothing is counted. Takes
// stateMutex itself.
void tellRefusalCounts(Host& host, int64_t nowMs) QN_EXCLUDES(host.stateMutex);

}  // namespace qn::host
