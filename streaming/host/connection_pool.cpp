#include "streaming/host/connection_pool.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <system_error>

#include "foundation/log.h"

namespace qn::host {

// socket, peer and order never change once the entry is shared; address, idle and dropped are
// guarded by the pool's mutex_.
struct ConnectionPool::Entry {
    std::shared_ptr<platform::Socket> socket;
    std::string peer;
    std::string address;  // what it counts under: the peer, or the client it speaks for
    uint64_t order = 0;
    bool idle = true;
    int favour = 0;
    bool dropped = false;  // shut down to make room, or by stop
};

Admission decideAdmission(const std::vector<OpenConnection>& open, const std::string& address,
                          const ConnectionShares& shares, int favour) {
    const bool thisPc = address == kThisPcAddress;
    size_t fromAddress = 0;
    size_t remote = 0;
    for (const OpenConnection& c : open) {
        fromAddress += c.address == address ? 1 : 0;
        remote += c.address != kThisPcAddress ? 1 : 0;
    }
    // Who gives way, when anyone has to: an address over its share makes room itself; a full table
    // takes from whoever holds the most; the places kept for this PC are taken back from the rest.
    std::function<bool(const OpenConnection&)> mayGiveWay;
    if (!thisPc && fromAddress >= shares.perAddress) {
        mayGiveWay = [&](const OpenConnection& c) { return c.address == address; };
    } else if (open.size() >= shares.total) {
        mayGiveWay = [](const OpenConnection&) { return true; };
    } else if (!thisPc && remote + shares.keptForThisPc >= shares.total) {
        mayGiveWay = [](const OpenConnection& c) { return c.address != kThisPcAddress; };
    } else {
        return {true, std::nullopt};
    }
    // A connection gives way only to its own address or one favoured as much or more, and the
    // least favoured go first.
    const auto gives = [&](const OpenConnection& c) {
        return mayGiveWay(c) && (c.favour <= favour || c.address == address);
    };
    std::map<std::string, size_t> held;
    for (const OpenConnection& c : open) {
        if (gives(c)) ++held[c.address];
    }
    std::optional<size_t> chosen;
    for (size_t i = 0; i < open.size(); ++i) {
        const OpenConnection& c = open[i];
        if (!c.idle || !gives(c)) continue;
        if (!chosen) {
            chosen = i;
            continue;
        }
        const OpenConnection& best = open[*chosen];
        const auto rank = [&](const OpenConnection& o) {
            return std::make_tuple(-o.favour, held[o.address], std::numeric_limits<uint64_t>::max() - o.order);
        };
        if (rank(c) > rank(best)) chosen = i;
    }
    if (!chosen) return {false, std::nullopt};
    return {true, chosen};
}

ConnectionPool::Connection::Connection(ConnectionPool& pool, std::shared_ptr<Entry> entry)
    : pool_(pool), entry_(std::move(entry)) {}

const std::shared_ptr<platform::Socket>& ConnectionPool::Connection::socket() const {
    return entry_->socket;
}

const std::string& ConnectionPool::Connection::peer() const {
    return entry_->peer;
}

bool ConnectionPool::Connection::startServing() {
    MutexLock lock(pool_.mutex_);
    entry_->idle = false;
    return !entry_->dropped;
}

bool ConnectionPool::Connection::speakFor(const std::string& address) {
    MutexLock lock(pool_.mutex_);
    if (entry_->dropped) return false;
    if (entry_->address == address) return true;
    // Judged as a newcomer from that address, in a table without this connection.
    std::vector<OpenConnection> others;
    std::vector<size_t> indexOf;
    for (size_t i = 0; i < pool_.open_.size(); ++i) {
        const Entry& e = *pool_.open_[i];
        if (&e == entry_.get()) continue;
        others.push_back({e.address, e.order, e.idle, e.favour});
        indexOf.push_back(i);
    }
    const Admission decision = decideAdmission(others, address, pool_.shares_, entry_->favour);
    if (!decision.admit) return false;
    if (decision.evict) pool_.dropLocked(indexOf[*decision.evict]);
    entry_->address = address;
    return true;
}

ConnectionPool::ConnectionPool(std::string what, ConnectionShares shares, Handler handler, Favour favour)
    : what_(std::move(what)), shares_(shares), handler_(std::move(handler)), favour_(std::move(favour)) {}

ConnectionPool::~ConnectionPool() {
    stop();
}

std::vector<OpenConnection> ConnectionPool::tableLocked() const {
    std::vector<OpenConnection> table;
    table.reserve(open_.size());
    for (const auto& e : open_) table.push_back({e->address, e->order, e->idle, e->favour});
    return table;
}

void ConnectionPool::dropLocked(size_t index) {
    const std::shared_ptr<Entry> entry = open_[index];
    entry->dropped = true;
    // Its worker, blocked reading the request, sees the connection end and lets go of it.
    entry->socket->shutdown();
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool ConnectionPool::admit(platform::Socket socket, const std::string& address) {
    // Before the pool's lock: the owner's answer may take locks of its own.
    const int favour = favour_ ? favour_(address) : 0;
    MutexLock lock(mutex_);
    if (stopping_) return false;
    const Admission decision = decideAdmission(tableLocked(), address, shares_, favour);
    if (!decision.admit) return false;
    // Threads are started as connections need them and kept: never more than the table holds.
    if (freeWorkers_ <= queue_.size() && workers_.size() < shares_.total) {
        try {
            workers_.emplace_back(&ConnectionPool::work, this);
        } catch (const std::system_error& e) {
            log(what_ + ": no thread for a connection: " + e.what());
            if (workers_.empty()) return false;  // the others would wait for nobody
        }
    }
    if (decision.evict) dropLocked(*decision.evict);
    auto entry = std::make_shared<Entry>();
    entry->socket = std::make_shared<platform::Socket>(std::move(socket));
    entry->peer = address;
    entry->address = address;
    entry->order = nextOrder_++;
    entry->favour = favour;
    open_.push_back(entry);
    queue_.push_back(std::move(entry));
    queued_.notify_one();
    return true;
}

void ConnectionPool::work() {
    for (;;) {
        std::shared_ptr<Entry> entry;
        bool serve = false;
        {
            MutexLock lock(mutex_);
            ++freeWorkers_;
            lock.wait(queued_, [this]() QN_REQUIRES(mutex_) { return stopping_ || !queue_.empty(); });
            --freeWorkers_;
            if (queue_.empty()) return;
            entry = std::move(queue_.front());
            queue_.pop_front();
            serve = !entry->dropped;
        }
        if (serve) {
            Connection connection(*this, entry);
            try {
                handler_(connection);
            } catch (const std::exception& e) {
                log(what_ + ": a connection from " + entry->peer + " failed: " + e.what());
            } catch (...) {
                log(what_ + ": a connection from " + entry->peer + " failed.");
            }
        }
        {
            MutexLock lock(mutex_);
            std::erase(open_, entry);
        }
        // Out of the table first, so nothing shuts down a descriptor that was closed and reused.
        entry->socket->close();
    }
}

void ConnectionPool::stop() {
    std::vector<std::thread> workers;
    {
        MutexLock lock(mutex_);
        stopping_ = true;
        while (!open_.empty()) dropLocked(open_.size() - 1);
        workers.swap(workers_);
    }
    queued_.notify_all();
    for (std::thread& worker : workers) worker.join();
}

size_t ConnectionPool::openCount() const {
    MutexLock lock(mutex_);
    return open_.size();
}

size_t ConnectionPool::openCountOf(const std::string& address) const {
    MutexLock lock(mutex_);
    return static_cast<size_t>(std::count_if(open_.begin(), open_.end(), [&](const auto& e) {
        return e->address == address;
    }));
}

size_t ConnectionPool::workerCount() const {
    MutexLock lock(mutex_);
    return workers_.size();
}

}  // namespace qn::host
