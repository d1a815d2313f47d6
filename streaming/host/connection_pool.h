#pragma once
// The open connections of one listening port (the JSON interface, the relay) and the threads that
// serve them. A connection first sends its request; one reading thread takes in what every such
// connection sends, so a connection that sends slowly, or never, holds no thread: only a place
// among those still sending, which it loses when it falls silent or runs out of time. Once its
// request is whole it waits for a serving thread: a worker is started when a whole request finds
// none free, and kept until stop, which shuts every connection down and joins every thread.
//
// No address can lock the others out. Each address other than this PC's own (127.0.0.1) holds at
// most a share of the connections still sending and of those served, and a few places of each are
// kept for this PC. A newcomer that finds no room among those still sending takes the place of the
// oldest one still sending of the address that holds the most (an address at its share: its own
// oldest); a whole request is never dropped for a newcomer. The host's JSON interface has room
// among those still sending for every address of a network at its share, so strangers cannot take
// the place a device's request needs, however many connections they make or hold: a paired
// device, or a device that asks to pair, is heard whatever strangers do. Whole requests are served
// address by address, the address with the fewest being served first, so a crowd of strangers'
// requests does not hold up a device's either.
//
// A relay connection that the network connector brings in speaks for an internet client: once its
// head names that client, it counts under the client's address.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/sockets.h"
#include "streaming/net/http_request.h"

namespace qn::host {

// The places of one of the pool's tables.
struct TableShares {
    size_t total = 32;  // connections at most
    size_t perAddress = 8;  // of one address other than this PC's
    size_t keptForThisPc = 4;  // places that only this PC may take
};

struct ConnectionShares {
    TableShares sending;  // connections still sending their request
    TableShares served;  // connections served, each on a thread of its own: the worker threads
};

// The address that stands for this PC: local programs, and the network connector.
inline constexpr const char* kThisPcAddress = "127.0.0.1";

// One connection as the admission rule sees it.
struct OpenConnection {
    std::string address;  // the address it counts under
    uint64_t order = 0;  // when it was admitted; lower is older
    bool idle = true;  // still sending its request: it may make room for a newcomer
};

struct Admission {
    bool admit = false;
    std::optional<size_t> evict;  // index into the open connections of the one that makes room
};

// Whether a newcomer from `address` may come into a table, and whose place it takes. Kept apart
// from the pool so the rule can be tried on tables of any shape.
Admission decideAdmission(const std::vector<OpenConnection>& open, const std::string& address,
                          const TableShares& shares);

// Which of the whole requests waiting (oldest first) a free worker serves next, beside those being
// served: the oldest of an address with the fewest being served, of those within their share;
// nothing when none is.
std::optional<size_t> nextToServe(const std::vector<OpenConnection>& waiting,
                                  const std::vector<OpenConnection>& served, const TableShares& shares);

class ConnectionPool {
public:
    struct Entry;

    // What the handler gets: the socket, the peer and the request it sent.
    class Connection {
    public:
        explicit Connection(std::shared_ptr<Entry> entry);
        // Shared so that a session may hand it to its writer; it is closed once the handler returned.
        const std::shared_ptr<platform::Socket>& socket() const;
        const std::string& peer() const;  // dotted IPv4 of the accepted peer
        // What the connection sent: its whole request as it was read, then (for a session that goes
        // on, such as a WebSocket) what the peer sends after it; nothing after the request when the
        // peer closed or fell silent with its body cut short.
        net::ByteSource received() const;

    private:
        std::shared_ptr<Entry> entry_;
    };

    using Handler = std::function<void(Connection&)>;
    // Whom a connection speaks for, once its head is in: the address it counts under from then on
    // (the peer, or the client a tunnelled connection names). Asked with the pool's lock held.
    using Speaker = std::function<std::string(const std::string& peer, const std::string& head)>;

    // `what` names the port in log lines ("Streaming host", "Remote co-op"); `limits` bound how
    // long and how much a request may take to arrive.
    ConnectionPool(std::string what, ConnectionShares shares, net::HttpLimits limits, Handler handler,
                   Speaker speaker = nullptr);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Takes an accepted connection from `address`; false (and the socket closed) when it was
    // turned away or the pool is stopping.
    bool admit(platform::Socket socket, const std::string& address) QN_EXCLUDES(mutex_);
    // Takes no more connections, shuts the open ones down and joins every thread. Never call it
    // from a handler. Later calls do nothing.
    void stop() QN_EXCLUDES(mutex_);

    // Connections open: still sending, waiting for a worker or served.
    size_t openCount() const QN_EXCLUDES(mutex_);
    size_t openCountOf(const std::string& address) const QN_EXCLUDES(mutex_);
    size_t workerCount() const QN_EXCLUDES(mutex_);

private:
    void readRequests() QN_EXCLUDES(mutex_);
    void work() QN_EXCLUDES(mutex_);
    // Judges a connection still sending after a wait: whether it speaks for another client, and
    // whether its request is whole (it waits for a worker), cut short or too slow (it is dropped).
    // `most` is what a request may bring at most.
    void judgeLocked(const std::shared_ptr<Entry>& entry, bool readable, long got, int64_t nowMs, size_t most)
        QN_REQUIRES(mutex_);
    // By value: the caller may name an element of the table it is taken out of.
    void dropSendingLocked(std::shared_ptr<Entry> entry) QN_REQUIRES(mutex_);
    void awaitWorkerLocked(const std::shared_ptr<Entry>& entry) QN_REQUIRES(mutex_);
    std::optional<size_t> nextToServeLocked() const QN_REQUIRES(mutex_);
    std::vector<OpenConnection> sendingTableLocked(const Entry* without = nullptr) const QN_REQUIRES(mutex_);
    void wakeReaderLocked() QN_REQUIRES(mutex_);

    const std::string what_;
    const ConnectionShares shares_;
    const net::HttpLimits limits_;
    const Handler handler_;
    const Speaker speaker_;

    // Also guards the entries' address and stage, which the analysis cannot tie to it.
    mutable Mutex mutex_;
    std::condition_variable waitingChanged_;
    // In admission order, each table.
    std::vector<std::shared_ptr<Entry>> sending_ QN_GUARDED_BY(mutex_);
    std::vector<std::shared_ptr<Entry>> waiting_ QN_GUARDED_BY(mutex_);  // whole, for a worker
    std::vector<std::shared_ptr<Entry>> served_ QN_GUARDED_BY(mutex_);
    std::thread reader_ QN_GUARDED_BY(mutex_);
    platform::Socket wakeReader_;  // a byte here wakes the reader's wait; made with the reader
    platform::Socket readerWaits_;  // the reader's end
    bool readerWoken_ QN_GUARDED_BY(mutex_) = false;
    std::vector<std::thread> workers_ QN_GUARDED_BY(mutex_);
    size_t freeWorkers_ QN_GUARDED_BY(mutex_) = 0;
    uint64_t nextOrder_ QN_GUARDED_BY(mutex_) = 0;
    bool stopping_ QN_GUARDED_BY(mutex_) = false;
};

}  // namespace qn::host
