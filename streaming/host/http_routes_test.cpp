/*
 * Exercises routeHttp by direct calls, with no socket: a test hands over method, path, query, body
 * and caller address, and reads back the status, the JSON and what the host's callbacks reported.
 * A new host is set up for each test, either through earlier requests or by writing straight into
 * its fields. One long table walks pairing, joining, seating and leaving in order; the shorter
 * tests cover stream starts and their keys, the bitrate shown, the player limit, the waiting list
 * and a failed save. Where a test reads or fills guarded host state itself, it takes the matching
 * mutex and lets it go before the next request.
 */
#include "streaming/host/http_routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "foundation/ids.h"
#include "foundation/paths.h"
#include "platform/files.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/media_keys.h"
#include "streaming/host/paired_devices.h"
#include "streaming/host/pairing.h"
#include "streaming/host/stream_limits.h"
#include "streaming/net/media_key.h"

namespace qn::host {
namespace {

using nlohmann::json;

const char* const L = "127.0.0.1";  // a caller on this PC
const char* const R = "192.168.1.20";  // a caller elsewhere on the network
const char* const R2 = "192.168.1.30";  // another one

// Filled by the callbacks that SetUp installs and read as soon as a request returns, so the checks
// count on callbacks firing before routeHttp hands back its answer.
struct Recorded {
    std::vector<std::string> statuses;
    std::vector<std::string> pairRequests;  // "id/name"
    int changed = 0;
};

struct Reply {
    int status = 0;
    std::string statusLine;
    json body;
};

// Splits a raw answer into its status line, code and JSON body. A code that is no number or a body
// that is no JSON throws, which fails the running test instead of yielding a half-filled Reply.
Reply parseReply(const std::string& bytes) {
    Reply reply;
    size_t lineEnd = bytes.find("\r\n");
    reply.statusLine = bytes.substr(0, lineEnd);
    // "HTTP/1.1 " is nine characters long, so the three digits of the code start at offset 9:
    // "HTTP/1.1 409 Conflict" gives 409.
    reply.status = std::stoi(bytes.substr(9, 3));
    size_t bodyStart = bytes.find("\r\n\r\n");
    reply.body = json::parse(bytes.substr(bodyStart + 4));
    return reply;
}

// Every key of `expected` must be in `actual` with a matching value; "<absent>" demands the key is
// missing, "<masked>" a device id stand-in. Arrays match element by element and in length.
void expectMatches(const json& actual, const json& expected, const std::string& where) {
    // Keys that `actual` has beyond the expected ones are ignored, so a row names just what it
    // cares about. The ASSERT macros return from the current level of the recursion only; the
    // caller goes on with the next key or element.
    if (expected.is_object()) {
        ASSERT_TRUE(actual.is_object()) << where << ": " << actual.dump();
        for (const auto& [key, value] : expected.items()) {
            // Has to come before the presence check below, which would fail for the very key that
            // should be missing. It differs from an expected null, which demands that the key is
            // there and holds null.
            if (value == "<absent>") {
                EXPECT_FALSE(actual.contains(key)) << where << ": " << key << " in " << actual.dump();
                continue;
            }
            // Guards the lookup on the next line: operator[] on a const json object with a missing
            // key is undefined behaviour, not an exception.
            ASSERT_TRUE(actual.contains(key)) << where << ": no " << key << " in " << actual.dump();
            expectMatches(actual[key], value, where + "." + key);
        }
    } else if (expected.is_array()) {
        // Both conditions are needed before indexing: an answer with fewer elements would be read
        // past its end, and one with more would pass unnoticed.
        ASSERT_TRUE(actual.is_array() && actual.size() == expected.size()) << where << ": " << actual.dump();
        for (size_t i = 0; i < expected.size(); ++i) expectMatches(actual[i], expected[i], where + "[" + std::to_string(i) + "]");
    } else if (expected == "<masked>") {
        ASSERT_TRUE(actual.is_string()) << where;
        std::string id = actual.get<std::string>();
        // A masked id is "peer-" (5 characters) followed by 12 more. Just the length and the
        // prefix are checked, so a masked id that belongs to the wrong device would still match;
        // rows pin the device down by seat or position.
        EXPECT_TRUE(id.size() == 17 && id.rfind("peer-", 0) == 0) << where << ": " << id;
    } else {
        // Reached for numbers, strings, booleans and null. JSON numbers compare by value, so an
        // integer matches a floating-point number of equal value.
        EXPECT_EQ(actual, expected) << where;
    }
}

class Routes : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier test saved. The waiting list test expects the file to hold
        // exactly one device afterwards, so leftovers would break it.
        removeTree(pairedFilePath());
        host = std::make_shared<Host>();
        host->callbacks.status = [this](const std::string& text) { recorded.statuses.push_back(text); };
        host->callbacks.pairRequest = [this](const std::string& id, const std::string& name) {
            recorded.pairRequests.push_back(id + "/" + name);
        };
        host->callbacks.changed = [this] { ++recorded.changed; };
    }

    // Cuts the target at the first '?' and passes both halves on undecoded, so "a%0Ab" reaches
    // routeHttp with its escape intact and the decoding there is tested too. Without a '?' the
    // whole target is the path and the query is empty.
    Reply call(const std::string& method, const std::string& target, const std::string& body, const std::string& peer) {
        size_t question = target.find('?');
        std::string path = target.substr(0, question);
        std::string query = question == std::string::npos ? "" : target.substr(question + 1);
        return parseReply(routeHttp(*host, method, path, query, body, peer));
    }

    std::shared_ptr<Host> host;
    Recorded recorded;
};

// The last two members have defaults, so a row can leave them off. A null statusLine means the
// status lines are not looked at, whereas "" demands that none was posted.
struct Row {
    const char* method;
    const char* target;
    const char* body;
    const char* peer;
    int status;
    const char* expected;  // JSON matched as above
    const char* statusLine = nullptr;  // the one status line the request posts; "" none
    int changed = -1;  // how often `changed` fires; -1 unchecked
};

// Sends the rows in order to one host, so each row starts from the state the rows before it left.
// Mismatches do not stop the run, and one early failure can therefore make many later rows fail:
// look at the first one reported. Row numbers in messages count from 1.
void runRows(Recorded& recorded, const std::vector<Row>& rows, const std::function<Reply(const Row&)>& send) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        std::string where = std::string("row ") + std::to_string(i + 1) + " " + row.method + " " + row.target;
        // Cleared before each request so that the counts belong to this row alone; otherwise the
        // status lines and changes of earlier rows would add up.
        recorded = Recorded{};
        Reply reply = send(row);
        EXPECT_EQ(reply.status, row.status) << where << ": " << reply.body.dump();
        expectMatches(reply.body, json::parse(row.expected), where);
        if (row.statusLine) {
            std::vector<std::string> expected;
            if (*row.statusLine) expected.push_back(row.statusLine);
            EXPECT_EQ(recorded.statuses, expected) << where;
        }
        if (row.changed >= 0) {
            EXPECT_EQ(recorded.changed, row.changed) << where;
        }
    }
}

// The order of the rows matters. d1 is approved and g1 denied, d1 starts a stream and d2 joins
// beside it, the two swap seats, then both go; the session ends with the last remote device. After
// that this PC creates and ends a session of its own, which does live with nobody but the PC in
// it. The closing rows send unknown routes, malformed bodies and the PC's own id. A row added in
// the middle must leave pairings, seats and cursor as the later rows expect them.
TEST_F(Routes, PairingJoiningAndLeavingFromTwoPlaces) {
    // Some values worked out: with the PC and d1 seated, 8 seats leave openSeats at 6. A
    // preferredSeat of 5.9 becomes 5. When d2 moves from 5 to 2, d1 is put on 5, while joinSeat
    // keeps where each came in (2 for d1, 5 for d2). Seat 9 is past the last one and is refused.
    // When d2 leaves while owning the cursor, it goes back to d1. A second stop for d1 gets 403,
    // not 404, because no address is tied to it any more.
    const std::vector<Row> rows = {
        {"GET", "/quarn/v1/status", "", R, 200,
         R"({"protocol":"quarn-stream/1","platform":"linux","captureReady":true,"videoStreaming":true,
             "pairedCount":0,"pendingCount":0,"videoPort":28766,"audioPort":28767,"audioTcpPort":28769,
             "inputPort":28768,"maxViewers":8,"hostPlayerDeviceId":"host-local","showHostBitrate":false,
             "session":null,"bitrate":"<absent>","targetBitrate":"<absent>"})"},
        {"GET", "/quarn/v1/session", "", R, 404, R"({"ok":false,"error":"no session"})"},
        {"POST", "/quarn/v1/pair/request", R"({"deviceId":"d1"})", R, 200, R"({"ok":true,"status":"pending"})",
         "Companion wants to pair. Click Pair in Quarn > Streaming."},
        {"POST", "/quarn/v1/pair/begin", R"({"deviceId":"g1","clientKind":"computerGuest"})", R, 200,
         R"({"status":"pending"})", "Computer wants to pair. Click Pair in Quarn > Streaming."},
        {"GET", "/quarn/v1/pair/pending", "", R, 403, R"({"ok":false,"error":"only on this PC"})"},
        {"GET", "/quarn/v1/pair/pending", "", L, 200,
         R"({"requests":[{"deviceId":"d1","deviceName":"Companion","clientKind":"companion"},
                         {"deviceId":"g1","deviceName":"Computer","clientKind":"companion"}]})"},
        {"GET", "/quarn/v1/pair/status?deviceId=g1", "", R, 200, R"({"status":"pending"})"},
        {"GET", "/quarn/v1/pair/status", "", R, 400, R"({"error":"deviceId required","ok":"<absent>"})"},
        {"GET", "/quarn/v1/pair/status?deviceId=a%0Ab", "", R, 400, R"({"error":"invalid deviceId"})"},
        // Only this PC approves: a peer that learned a pending id cannot let itself in.
        {"POST", "/quarn/v1/pair/approve", R"({"deviceId":"d1"})", R, 403, R"({"error":"only on this PC"})", "", 0},
        {"POST", "/quarn/v1/pair/approve", R"({"deviceId":"d1"})", L, 200, R"({"ok":true})", "", 1},
        {"POST", "/quarn/v1/pair/confirm", R"({"deviceId":"nope"})", L, 404, R"({"ok":false,"error":"<absent>"})", "", 1},
        {"POST", "/quarn/v1/pair/request", R"({"deviceId":"d1","deviceName":"Other"})", R, 200,
         R"({"status":"paired"})", "", 0},
        // Refusing is decided on this PC too: a peer cannot turn another device away, nor rename
        // or renew its request; only the address that asked may cancel it.
        {"POST", "/quarn/v1/pair/deny", R"({"deviceId":"g1"})", R, 403, R"({"error":"only on this PC"})", "", 0},
        {"POST", "/quarn/v1/pair/cancel", R"({"deviceId":"g1"})", R2, 403,
         R"({"error":"only from the device's own address"})", "", 0},
        {"POST", "/quarn/v1/pair/request", R"({"deviceId":"g1","deviceName":"Evil"})", R2, 409,
         R"({"error":"this device is in use from another address"})", "", 0},
        {"POST", "/quarn/v1/pair/request", R"({"deviceId":"c1"})", R2, 200, R"({"status":"pending"})"},
        {"POST", "/quarn/v1/pair/cancel", R"({"deviceId":"c1"})", R2, 200, R"({"ok":true})", "", 1},
        {"GET", "/quarn/v1/pair/status?deviceId=c1", "", R2, 200, R"({"status":"unknown"})"},
        {"POST", "/quarn/v1/pair/deny", R"({"deviceId":"g1"})", L, 200, R"({"ok":true})", "", 1},
        {"GET", "/quarn/v1/pair/status?deviceId=g1", "", R, 200, R"({"status":"unknown"})"},
        {"POST", "/quarn/v1/pair/cancel", R"({"deviceId":"g1"})", L, 404, R"({"ok":false})", "", 1},
        {"GET", "/quarn/v1/pair/clients", "", R, 403, R"({"error":"only on this PC"})"},
        {"GET", "/quarn/v1/pair/clients", "", L, 200, R"({"devices":[{"id":"d1","name":"Companion"}]})"},

        {"POST", "/quarn/v1/session/join", "", R, 400, R"({"ok":false,"error":"deviceId required"})"},
        {"POST", "/quarn/v1/session/join", R"({"deviceId":"stranger"})", R, 403, R"({"error":"not paired"})"},
        {"POST", "/quarn/v1/stream/start", R"({"deviceId":""})", R, 403, R"({"error":"not paired"})"},
        {"POST", "/quarn/v1/stream/start", R"({"deviceId":"d1","width":100,"height":10000,"fps":60})", R, 200,
         R"({"ok":true,"seat":2,"videoPort":28766,"audioPort":28767,"audioTcpPort":28769,"inputPort":28768,
             "loopbackHost":"127.0.0.1","attached":true,
             "session":{"seats":[{"deviceId":"host-local","seat":1,"joinSeat":1,"kind":"localHost","wantsVideo":false},
                                 {"deviceId":"d1","name":"Companion","seat":2,"joinSeat":2,"kind":"companion",
                                  "wantsVideo":true}],
                        "cursorOwnerDeviceId":"d1","hostPlayerDeviceId":"host-local","hostPlayerSeated":true,
                        "localHostPlaying":true,"remotePlayers":1,"maxRemotePlayers":7,"maxSeats":8,"openSeats":6}})",
         "Player 2 joined.", 1},
        {"POST", "/quarn/v1/pair/request", R"({"deviceId":"d2","deviceName":"Tab\tlet"})", R, 200, R"({"status":"pending"})"},
        {"POST", "/quarn/v1/pair/approve", R"({"deviceId":"d2"})", L, 200, R"({"ok":true})"},
        {"POST", "/quarn/v1/session/join", R"({"deviceId":"d2","preferredSeat":5.9})", R, 200,
         R"({"seat":5,"session":{"seats":[{"deviceId":"host-local"},{"deviceId":"<masked>"},
                                          {"deviceId":"d2","name":"Tablet"}],"cursorOwnerDeviceId":"<masked>"}})",
         "Player 5 joined."},
        // Another peer sees its own id and this PC's, and stand-ins for the rest; this PC sees all.
        {"GET", "/quarn/v1/session?deviceId=d2", "", R, 200,
         R"({"session":{"seats":[{"deviceId":"host-local"},{"deviceId":"<masked>"},{"deviceId":"d2"}]}})"},
        {"GET", "/quarn/v1/serverinfo", "", R, 200,
         R"({"pairedCount":2,"session":{"seats":[{"deviceId":"host-local"},{"deviceId":"<masked>"},{"deviceId":"<masked>"}]}})"},
        {"GET", "/quarn/v1/session", "", L, 200,
         R"({"session":{"seats":[{"deviceId":"host-local"},{"deviceId":"d1"},{"deviceId":"d2"}],"cursorOwnerDeviceId":"d1"}})"},
        {"POST", "/quarn/v1/session/reassign", R"({"deviceId":"d2","seat":2})", R, 200,
         R"({"session":{"seats":[{"deviceId":"host-local","seat":1},{"seat":5,"joinSeat":2},{"deviceId":"d2","seat":2,"joinSeat":5}]}})",
         "", 1},
        {"POST", "/quarn/v1/session/reassign", R"({"deviceId":"d2","seat":9})", R, 400, R"({"error":"reassign failed"})"},
        {"POST", "/quarn/v1/session/reassign", R"({"deviceId":"d2","seat":"2"})", R, 400, R"({"error":"invalid seat"})"},
        {"POST", "/quarn/v1/session/reassign", R"({"deviceId":"host-local","seat":3})", R, 403,
         R"({"error":"only on this PC"})"},
        // Seats and the cursor move only from the device's own address (or this PC).
        {"POST", "/quarn/v1/session/reassign", R"({"deviceId":"d2","seat":7})", R2, 403,
         R"({"error":"only from the device's own address"})", "", 0},
        {"POST", "/quarn/v1/session/cursor-owner", R"({"deviceId":"d2"})", R2, 403,
         R"({"error":"only from the device's own address"})", "", 0},
        {"POST", "/quarn/v1/session/cursor-owner", R"({"deviceId":"d2"})", R, 200,
         R"({"session":{"cursorOwnerDeviceId":"d2"}})", "", 0},
        {"POST", "/quarn/v1/session/cursor-owner", R"({"deviceId":"ghost"})", L, 404, R"({"error":"not in session"})"},
        {"POST", "/quarn/v1/session/leave", R"({"deviceId":"host-local"})", R, 403, R"({"error":"only on this PC"})", ""},
        // A peer speaks only for the device that joined or streams from its own address: d2 joined
        // from R, and d1 streams to R, not to R2.
        {"POST", "/quarn/v1/session/leave", R"({"deviceId":"d2"})", R2, 403,
         R"({"error":"only from the device's own address"})", "", 0},
        {"POST", "/quarn/v1/stream/stop", R"({"deviceId":"d1"})", R2, 403,
         R"({"error":"only from the device's own address"})", "", 0},
        {"POST", "/quarn/v1/session/leave", R"({"deviceId":"d2"})", L, 200,
         R"({"ok":true,"session":{"seats":[{"deviceId":"host-local"},{"deviceId":"d1"}],
             "cursorOwnerDeviceId":"d1"},"captureStopped":"<absent>"})",
         "A player left.", 1},
        {"POST", "/quarn/v1/stream/stop", R"({"deviceId":"d1"})", R, 200,
         R"({"ok":true,"captureStopped":true,"session":"<absent>"})", "A player left.", 1},
        {"POST", "/quarn/v1/stream/stop", R"({"deviceId":"d1"})", R, 403,
         R"({"error":"only from the device's own address"})", "", 0},
        {"GET", "/quarn/v1/session", "", R, 404, R"({"error":"no session"})"},

        {"POST", "/quarn/v1/session/create", "", R, 403, R"({"error":"only on this PC"})"},
        {"POST", "/quarn/v1/session/create", "", L, 200,
         R"({"ok":true,"session":{"seats":[{"deviceId":"host-local","seat":1}],"cursorOwnerDeviceId":null,
             "capacityNote":"8 slots: this PC + up to 7 devices. Another device can join only if you pick it as Player 1 instead of this PC."}})",
         "", 0},
        {"POST", "/quarn/v1/session/join-local", R"({"preferredSeat":3})", R, 403, R"({"error":"only on this PC"})"},
        {"POST", "/quarn/v1/session/join-local", R"({"preferredSeat":3})", L, 200, R"({"ok":true,"seat":1})", "", 0},
        {"POST", "/quarn/v1/session/end", "", R, 403, R"({"error":"only on this PC"})"},
        {"POST", "/quarn/v1/session/end", "", L, 200, R"({"ok":true})", "", 1},
        {"GET", "/quarn/v1/session", "", L, 404, R"({"error":"no session"})"},

        {"get", "/quarn/v1/status", "", L, 404, R"({"ok":false,"error":"not found"})"},
        {"GET", "/quarn/v1/pair/request", "", L, 404, R"({"error":"not found"})"},
        {"HEAD", "/quarn/v1/status", "", L, 404, R"({"error":"not found"})"},
        {"GET", "/quarn/v1/status/", "", L, 404, R"({"error":"not found"})"},
        {"POST", "/quarn/v1/pair/request", "not json", R, 400, R"({"error":"deviceId required"})"},
        {"POST", "/quarn/v1/pair/request", R"(["deviceId","x"])", R, 400, R"({"error":"deviceId required"})"},
        {"POST", "/quarn/v1/pair/request", R"({"deviceId":5})", R, 400, R"({"error":"invalid deviceId"})"},
        {"POST", "/quarn/v1/pair/request", R"({"deviceId":"a\u0001b"})", R, 400, R"({"error":"invalid deviceId"})"},
        {"POST", "/quarn/v1/pair/request", R"({"deviceId":"x","deviceName":["a"]})", R, 400,
         R"({"error":"invalid deviceName"})"},
        {"POST", "/quarn/v1/stream/start", R"({"deviceId":"d1","width":null})", R, 400, R"({"error":"invalid width"})"},
        {"POST", "/quarn/v1/session/join", R"({"deviceId":"d1","clientKind":7})", R, 400,
         R"({"error":"invalid clientKind"})"},
        // This PC's own id is nobody else's to take, from anywhere.
        {"POST", "/quarn/v1/pair/request", R"({"deviceId":"host-local","deviceName":"Living room"})", R, 400,
         R"({"error":"invalid deviceId"})", "", 0},
        {"POST", "/quarn/v1/pair/begin", R"({"deviceId":"host-local"})", L, 400, R"({"error":"invalid deviceId"})"},
        {"POST", "/quarn/v1/session/join", R"({"deviceId":"host-local"})", R, 400, R"({"error":"invalid deviceId"})"},
        {"POST", "/quarn/v1/stream/start", R"({"deviceId":"host-local"})", R, 400, R"({"error":"invalid deviceId"})"},
        {"POST", "/quarn/v1/stream/start", R"({"deviceId":"host-local"})", L, 400, R"({"error":"invalid deviceId"})"},
    };
    // `recorded` goes in by reference because it is the very object the host's callbacks write to;
    // with a copy, the reset for each row would not reach them.
    runRows(recorded, rows,
            [this](const Row& row) { return call(row.method, row.target, row.body, row.peer); });
}

// Each start also hands the device a fresh key for its picture and sound datagrams from that
// address (media_keys.h); a stop ends it.
TEST_F(Routes, StreamStartRecordsPictureSizeAndAddress) {
    // Written straight into the map of device id to name, which saves the request and approval
    // steps; a stream start from an unpaired device is answered with 403.
    host->paired = {{"d1", "Phone"}};
    std::set<std::string> keys;
    std::string lastKey;
    struct Case {
        const char* body;
        int width;
        int height;
    };
    // Sizes are clamped to 320..7680 by 180..4320 and default to 1920 by 1080: 100 becomes 320,
    // 10000 becomes 4320, and -1e300 becomes 180. The huge values (1e300 and 2^64 - 1) must end at
    // 7680 without wrapping or overflowing on conversion to int. A boolean is taken as a number
    // and ends at the lower limit, unlike null, which the table above shows refused.
    for (const Case& c : std::vector<Case>{
             {R"({"deviceId":"d1","width":100,"height":10000})", 320, 4320},
             {R"({"deviceId":"d1"})", 1920, 1080},
             {R"({"deviceId":"d1","width":1e300,"height":-1e300})", 7680, 180},
             {R"({"deviceId":"d1","width":18446744073709551615,"height":true})", 7680, 180},
         }) {
        Reply reply = call("POST", "/quarn/v1/stream/start", c.body, "192.168.1.20");
        EXPECT_EQ(reply.status, 200) << c.body;
        EXPECT_TRUE(net::readMediaKeyText(reply.body.value("mediaKey", ""))) << c.body;
        // Overwritten on each pass, so after the loop it holds the key of the latest start, the
        // one the datagram below is made with.
        lastKey = reply.body.value("mediaKey", "");
        keys.insert(lastKey);
        EXPECT_EQ(host->media.requestedWidth.load(), c.width) << c.body;
        EXPECT_EQ(host->media.requestedHeight.load(), c.height) << c.body;
    }
    // Four starts of one device leave a single entry, since the map goes by device id; the address
    // is kept without a port.
    EXPECT_EQ(host->streamAddresses, (std::map<std::string, std::string>{{"d1", "192.168.1.20"}}));
    EXPECT_TRUE(admitMediaPeer(*host, "192.168.1.20"));
    // A set drops duplicates, so four entries prove that no start was handed a key given out
    // before.
    EXPECT_EQ(keys.size(), 4u);
    const std::vector<uint8_t> keyed =
        net::withMediaKey(reinterpret_cast<const uint8_t*>("QNAS"), 4, net::readMediaKeyText(lastKey));
    // The lock lives inside the lambda so that it covers one judgement and is released before the
    // stop request below runs on this same thread.
    const auto owner = [&] {
        MutexLock lock(host->stateMutex);
        return judgeControlSender(*host, "192.168.1.20", keyed.data(), keyed.size()).owner;
    };
    EXPECT_EQ(owner(), deviceKeyOwner("d1"));
    call("POST", "/quarn/v1/stream/stop", R"({"deviceId":"d1"})", "192.168.1.20");
    // The stop takes back both things the start gave: the address is no longer admitted, and the
    // same datagram, key included, now belongs to no device.
    EXPECT_FALSE(admitMediaPeer(*host, "192.168.1.20"));
    EXPECT_EQ(owner(), "");
}

// A guest that says at its stream start that it takes a key is keyed from then on: its address
// has no place for a datagram without one, though none of its own has arrived. One that does not
// say so has a place until its key is heard.
TEST_F(Routes, AStreamStartThatTakesAKeyKeysItsAddressAtOnce) {
    host->paired = {{"d1", "Phone"}};
    // Counts the places open to a datagram that carries no key. The length 4 leaves out the
    // literal's terminating zero byte.
    const auto unkeyedPlaces = [&] {
        MutexLock lock(host->stateMutex);
        return judgeControlSender(*host, "192.168.1.20", reinterpret_cast<const uint8_t*>("QNVS"), 4).unkeyedPlaces;
    };
    // The three starts hit the same host one after another, so the last case also shows that a
    // start without the promise opens the place again after one that had closed it. Only the first
    // element spells out the pair type; the compiler deduces the list's element type from it.
    for (const auto& [body, places] : {std::pair<const char*, size_t>{R"({"deviceId":"d1"})", 1},
                                       {R"({"deviceId":"d1","takesMediaKey":true})", 0},
                                       {R"({"deviceId":"d1","takesMediaKey":false})", 1}}) {
        EXPECT_EQ(call("POST", "/quarn/v1/stream/start", body, "192.168.1.20").status, 200) << body;
        EXPECT_EQ(unkeyedPlaces(), places) << body;
    }
}

// Found with a guest on a slow link: the status said the full picture's rate while the guest got
// far less. Each device is told the rate of the picture it really gets.
TEST_F(Routes, TheStatusShowsTheRateTheCallerReallyGets) {
    // Two clearly different rates, 7.9 and 1.2 million, so that a mix-up of the full and the low
    // picture shows at once.
    host->media.measuredBitrate = 7900000;
    host->media.lowMeasuredBitrate = 1200000;
    {
        // The subscriber map belongs to clientsMutex, not stateMutex. The inner block ends the
        // lock before the status requests are made.
        MutexLock lock(host->media.clientsMutex);
        VideoSubscriber slow{{R, 50000}, R, 0, true, 0, "", {}, {}};
        // This alone sets the two subscribers apart: R is moved to the low picture, R2 keeps what
        // a new subscriber starts with.
        slow.link.on = Rendition::Low;
        host->media.videoSubscribers.emplace(std::string(R) + ":50000", slow);
        host->media.videoSubscribers.emplace(std::string(R2) + ":50000",
                                       VideoSubscriber{{R2, 50000}, R2, 0, true, 0, "", {}, {}});
    }
    struct Case {
        const char* peer;
        int bitrate;
    };
    // R gets the low rate and R2 the full one. L is not among the subscribers and is told the full
    // picture's rate.
    for (const Case& c : {Case{R, 1200000}, Case{R2, 7900000}, Case{L, 7900000}}) {
        const Reply reply = call("GET", "/quarn/v1/status", "", c.peer);
        EXPECT_EQ(reply.body.value("bitrate", 0), c.bitrate) << c.peer;
        // The target is one value for the whole host, so it is the same for each caller, whichever
        // picture it gets.
        EXPECT_EQ(reply.body.value("targetBitrate", 0), targetBitrate.load()) << c.peer;
    }
}

TEST_F(Routes, TheNinthPlayerIsRefusedAndNothingChanges) {
    // Eight devices are paired but there is room for seven beside this PC, so p7 is turned away
    // for lack of a seat and not for lack of pairing.
    for (int i = 0; i < 8; ++i) host->paired["p" + std::to_string(i)] = "P";
    for (int i = 0; i < 7; ++i) {
        // The first join opens the session with this PC in it, so seven joins make eight members.
        // All come from one address: several devices may share it. The R at the end is the address
        // constant; the R before a quote is the raw string prefix.
        EXPECT_EQ(call("POST", "/quarn/v1/session/join", R"({"deviceId":"p)" + std::to_string(i) + R"("})", R).status, 200);
    }
    Reply full = call("POST", "/quarn/v1/session/join", R"({"deviceId":"p7"})", R);
    EXPECT_EQ(full.status, 409);
    EXPECT_EQ(full.statusLine, "HTTP/1.1 409 Conflict");
    // Compared whole, not through expectMatches, so an extra key such as a session would fail the
    // test.
    EXPECT_EQ(full.body, json::parse(R"({"ok":false,"error":"Session full (8 players: this PC + 7 devices). Another device can join only if the host picks it as Player 1 on the PC instead of the PC itself."})"));
    qn::MutexLock lock(host->stateMutex);
    // A refused join must leave nothing behind: still eight members, and p7 not among them.
    EXPECT_EQ(host->session->members.size(), 8u);
    EXPECT_FALSE(host->session->find("p7"));
}

TEST_F(Routes, PendingRequestsAreBoundedAndApprovalIsWrittenAtOnce) {
    // Addresses hold three requests each until the list is full.
    const auto peerOf = [](size_t i) { return "10.0." + std::to_string(i / 3 / 200) + "." + std::to_string(i / 3 % 200); };
    // Integer division groups the askers: requests 0 to 2 share an address, 3 to 5 have the next,
    // and from 600 on the third number of the address goes up by one. No address gets more than
    // three.
    for (size_t i = 0; i < kMaxPendingRequests; ++i) {
        EXPECT_EQ(call("POST", "/quarn/v1/pair/request", R"({"deviceId":"q)" + std::to_string(i) + R"("})", peerOf(i)).status,
                  200);
    }
    // The first asker still waits and polls; the others went quiet.
    EXPECT_EQ(call("GET", "/quarn/v1/pair/status?deviceId=q0", "", peerOf(0)).body["status"], "pending");
    // A new address still gets in line: of an address holding the most, the request least lately
    // heard from makes room, and its asker learns why.
    Reply newcomer = call("POST", "/quarn/v1/pair/request", R"({"deviceId":"q-new"})", R);
    EXPECT_EQ(newcomer.status, 200);
    EXPECT_EQ(newcomer.body["status"], "pending");
    // The list stays at its limit because one request goes for the one that came in. q0, q1 and q2
    // share an address; q0 is the oldest, but its poll just now refreshed it, which leaves q1 as
    // the one longest unheard.
    EXPECT_EQ(host->pendingRequests.size(), kMaxPendingRequests);
    EXPECT_TRUE(host->pendingRequests.count("q0"));
    EXPECT_FALSE(host->pendingRequests.count("q1"));
    EXPECT_TRUE(host->pendingRequests.count("q-new"));
    EXPECT_EQ(call("GET", "/quarn/v1/pair/status?deviceId=q1", "", peerOf(1)).body,
              json::parse(R"({"status":"unknown","reason":"dropped"})"));
    // The reason is for the address that had asked. From elsewhere the answer is the same as for
    // an id that was never seen, and the exact comparison proves the reason is left out.
    EXPECT_EQ(call("GET", "/quarn/v1/pair/status?deviceId=q1", "", R).body, json::parse(R"({"status":"unknown"})"));
    // A request already waiting may be asked again from its own address (a newer name, no second
    // announcement), and approving writes it at once.
    recorded = Recorded{};
    EXPECT_EQ(call("POST", "/quarn/v1/pair/request", R"({"deviceId":"q2","deviceName":"Newer"})", peerOf(2)).status,
              200);
    EXPECT_TRUE(recorded.pairRequests.empty());
    EXPECT_TRUE(recorded.statuses.empty());
    // Nobody is told of a new request, but the waiting name did change, so the display still has
    // to be refreshed once.
    EXPECT_EQ(recorded.changed, 1);
    EXPECT_EQ(call("POST", "/quarn/v1/pair/approve", R"({"deviceId":"q2"})", L).status, 200);
    // Reads the file back instead of looking at host->paired, which proves the approval reached
    // the disk and with the newer name.
    EXPECT_EQ(loadPairedDevices(), (PairedMap{{"q2", "Newer"}}));
}

TEST_F(Routes, AFailedSaveIsReported) {
    // Placed directly in the waiting list with name, asking address and time of the last sign of
    // life, taken from the steady clock.
    host->pendingRequests = {{"d1", {"Phone", R, steadyMilliseconds()}}};
    // Another writer at work on the file (holding its temporary file) makes the save fail.
    platform::File held = platform::createExclusiveForWriting(pairedFilePath() + ".tmp", 0600);
    // Without the held file the save would succeed and the checks below would say nothing about
    // failures, so the test stops here.
    ASSERT_TRUE(held.isOpen());
    // The approval still answers 200: a failed save reaches the user as a status line, not as an
    // error to the caller.
    EXPECT_EQ(call("POST", "/quarn/v1/pair/approve", R"({"deviceId":"d1"})", L).status, 200);
    // Let go before the removal, as some platforms refuse to delete a file that is still open. The
    // removal matters too: a leftover temporary file would make exclusive creation fail in later
    // saves.
    held = platform::File();
    removeTree(pairedFilePath() + ".tmp");
    // Has to stop the test on a mismatch, because the next line indexes the first element.
    ASSERT_EQ(recorded.statuses.size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(recorded.statuses[0].rfind("Could not save the paired devices: ", 0), 0u) << recorded.statuses[0];
}

}  // namespace
}  // namespace qn::host
