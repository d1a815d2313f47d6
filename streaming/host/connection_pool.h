#pragma once
// The open connections of one listening port (the JSON interface, the relay) and the threads that
// serve them. The table is bounded, and so are the threads: a worker is started when a connection
// finds none free and kept until stop, which shuts every connection down and joins them all.
//
// No address can lock the others out. Each address other than this PC's own (127.0.0.1) holds at
// most a share of the table, a few places are kept for this PC, and a newcomer that finds no room
// takes the place of the oldest idle connection (one still reading its request) of the address that
// holds the most. The owner may favour addresses, some more than others (the host: its paired
// devices most, then the devices waiting for Pair): a connection never gives way to one of an
// address favoured less, and the least favoured give way first, so a device's requests do not wait
// behind a flood of other machines' connections. A relay connection that the network connector
// brings in speaks for an internet client: once its head names that client, it counts under the
// client's address.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/sockets.h"

namespace qn::host {

struct ConnectionShares {
    size_t total = 32;  // open connections at most, and worker threads
    size_t perAddress = 8;  // of one address other than this PC's
    size_t keptForThisPc = 4;  // places that only this PC may take
};

// The address that stands for this PC: local programs, and the network connector.
inline constexpr const char* kThisPcAddress = "127.0.0.1";

// One open connection as the admission rule sees it.
struct OpenConnection {
    std::string address;  // the address it counts under
    uint64_t order = 0;  // when it was admitted; lower is older
    bool idle = true;  // still reading its request
    int favour = 0;  // how much its address was favoured when it came in; 0 not at all
};

struct Admission {
    bool admit = false;
    std::optional<size_t> evict;  // index into the open connections of the one that makes room
};

// Whether a newcomer from `address` may come in, and whose place it takes. Kept apart from the
// pool so the rule can be tried on tables of any shape.
Admission decideAdmission(const std::vector<OpenConnection>& open, const std::string& address,
                          const ConnectionShares& shares, int favour = 0);

class ConnectionPool {
public:
    struct Entry;

    // What the handler gets: the socket and the peer, and two words it says to the pool.
    class Connection {
    public:
        explicit Connection(ConnectionPool& pool, std::shared_ptr<Entry> entry);
        // Shared so that a session may hand it to its writer; it is closed once the handler returned.
        const std::shared_ptr<platform::Socket>& socket() const;
        const std::string& peer() const;  // dotted IPv4 of the accepted peer
        // Its request is read: from now on it is busy and never makes room for a newcomer. False
        // when it was dropped meanwhile (the handler then ends without answering).
        bool startServing() QN_EXCLUDES(pool_.mutex_);
        // It speaks for another client (a tunnelled one): it counts under `address` from now on,
        // and may take the place of that address's oldest idle connection. False (the handler ends)
        // when that address has no room.
        bool speakFor(const std::string& address) QN_EXCLUDES(pool_.mutex_);

    private:
        ConnectionPool& pool_;
        std::shared_ptr<Entry> entry_;
    };

    using Handler = std::function<void(Connection&)>;
    // How much an address is favoured, 0 not at all; asked once per connection, without the pool's
    // lock held.
    using Favour = std::function<int(const std::string& address)>;

    // `what` names the port in log lines ("Streaming host", "Remote co-op").
    ConnectionPool(std::string what, ConnectionShares shares, Handler handler, Favour favour = nullptr);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Takes an accepted connection from `address`; false (and the socket closed) when it was
    // turned away or the pool is stopping.
    bool admit(platform::Socket socket, const std::string& address) QN_EXCLUDES(mutex_);
    // Takes no more connections, shuts the open ones down and joins every worker. Never call it
    // from a handler. Later calls do nothing.
    void stop() QN_EXCLUDES(mutex_);

    size_t openCount() const QN_EXCLUDES(mutex_);
    size_t openCountOf(const std::string& address) const QN_EXCLUDES(mutex_);
    size_t workerCount() const QN_EXCLUDES(mutex_);

private:
    void work() QN_EXCLUDES(mutex_);
    std::vector<OpenConnection> tableLocked() const QN_REQUIRES(mutex_);
    void dropLocked(size_t index) QN_REQUIRES(mutex_);

    const std::string what_;
    const ConnectionShares shares_;
    const Handler handler_;
    const Favour favour_;

    // Also guards the entries' address, idle and dropped, which the analysis cannot tie to it.
    mutable Mutex mutex_;
    std::condition_variable queued_;
    std::vector<std::shared_ptr<Entry>> open_ QN_GUARDED_BY(mutex_);  // in admission order
    std::deque<std::shared_ptr<Entry>> queue_ QN_GUARDED_BY(mutex_);  // admitted, waiting for a worker
    std::vector<std::thread> workers_ QN_GUARDED_BY(mutex_);
    size_t freeWorkers_ QN_GUARDED_BY(mutex_) = 0;
    uint64_t nextOrder_ QN_GUARDED_BY(mutex_) = 0;
    bool stopping_ QN_GUARDED_BY(mutex_) = false;
};

}  // namespace qn::host
