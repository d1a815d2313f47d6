#include "streaming/host/connection_pool.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <system_error>
#include <tuple>

#include "foundation/ids.h"
#include "foundation/log.h"

namespace qn::host {

namespace {

constexpr size_t kRequestPiece = 8192;

enum class Stage { Sending, Waiting, Served, Dropped };

}  // namespace

// socket, peer, order and sinceMs never change once the entry is shared; address and stage are
// guarded by the pool's mutex_. received, heardMs, spoken and ended belong to the reading thread
// while the entry is sending, and to its worker once it was handed over (under mutex_).
struct ConnectionPool::Entry {
    std::shared_ptr<platform::Socket> socket;
    std::string peer;
    std::string address;  // what it counts under: the peer, or the client it speaks for
    uint64_t order = 0;
    int64_t sinceMs = 0;  // admitted
    Stage stage = Stage::Sending;
    std::string received;
    int64_t heardMs = 0;  // the last bytes came
    bool spoken = false;  // the speaker was asked whom it speaks for
    bool ended = false;  // nothing comes after what was received: the peer closed or fell silent
};

Admission decideAdmission(const std::vector<OpenConnection>& open, const std::string& address,
                          const TableShares& shares) {
    const bool thisPc = address == kThisPcAddress;
    size_t fromAddress = 0;
    size_t remote = 0;
    for (const OpenConnection& c : open) {
        fromAddress += c.address == address ? 1 : 0;
        remote += c.address != kThisPcAddress ? 1 : 0;
    }
    // Who gives way, when anyone has to: an address at its share makes room itself; a full table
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
    std::map<std::string, size_t> held;
    for (const OpenConnection& c : open) {
        if (mayGiveWay(c)) ++held[c.address];
    }
    // The oldest idle one of the address that holds the most.
    std::optional<size_t> chosen;
    for (size_t i = 0; i < open.size(); ++i) {
        const OpenConnection& c = open[i];
        if (!c.idle || !mayGiveWay(c)) continue;
        if (!chosen) {
            chosen = i;
            continue;
        }
        const auto rank = [&](const OpenConnection& o) {
            return std::make_tuple(held[o.address], std::numeric_limits<uint64_t>::max() - o.order);
        };
        if (rank(c) > rank(open[*chosen])) chosen = i;
    }
    if (!chosen) return {false, std::nullopt};
    return {true, chosen};
}

std::optional<size_t> nextToServe(const std::vector<OpenConnection>& waiting,
                                  const std::vector<OpenConnection>& served, const TableShares& shares) {
    if (served.size() >= shares.total) return std::nullopt;
    std::map<std::string, size_t> serving;
    size_t remote = 0;
    for (const OpenConnection& c : served) {
        ++serving[c.address];
        remote += c.address != kThisPcAddress ? 1 : 0;
    }
    const bool roomForOthers = remote + shares.keptForThisPc < shares.total;
    std::optional<size_t> chosen;
    for (size_t i = 0; i < waiting.size(); ++i) {
        const std::string& address = waiting[i].address;
        const size_t ofAddress = serving[address];
        if (address != kThisPcAddress && (!roomForOthers || ofAddress >= shares.perAddress)) continue;
        if (!chosen || ofAddress < serving[waiting[*chosen].address]) chosen = i;
    }
    return chosen;
}

ConnectionPool::Connection::Connection(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}

const std::shared_ptr<platform::Socket>& ConnectionPool::Connection::socket() const {
    return entry_->socket;
}

const std::string& ConnectionPool::Connection::peer() const {
    return entry_->peer;
}

net::ByteSource ConnectionPool::Connection::received() const {
    net::ByteSource source = net::socketSource(*entry_->socket);
    auto offset = std::make_shared<size_t>(0);
    source.receive = [entry = entry_, offset, fromSocket = source.receive](char* buffer, size_t capacity,
                                                                           int timeoutMs) -> long {
        const std::string& received = entry->received;
        if (*offset < received.size()) {
            const size_t count = std::min(capacity, received.size() - *offset);
            std::memcpy(buffer, received.data() + *offset, count);
            *offset += count;
            return static_cast<long>(count);
        }
        if (entry->ended) return 0;
        return fromSocket(buffer, capacity, timeoutMs);
    };
    return source;
}

ConnectionPool::ConnectionPool(std::string what, ConnectionShares shares, net::HttpLimits limits, Handler handler,
                               Speaker speaker)
    : what_(std::move(what)),
      shares_(shares),
      limits_(limits),
      handler_(std::move(handler)),
      speaker_(std::move(speaker)) {}

ConnectionPool::~ConnectionPool() {
    stop();
}

std::vector<OpenConnection> ConnectionPool::sendingTableLocked(const Entry* without) const {
    // Those still sending may make room; whole requests waiting for a worker hold theirs.
    std::vector<OpenConnection> table;
    table.reserve(sending_.size() + waiting_.size());
    for (const auto& e : sending_) {
        if (e.get() != without) table.push_back({e->address, e->order, true});
    }
    for (const auto& e : waiting_) table.push_back({e->address, e->order, false});
    return table;
}

void ConnectionPool::wakeReaderLocked() {
    if (readerWoken_) return;
    readerWoken_ = true;
    const char byte = 1;
    platform::sendAll(wakeReader_, &byte, 1);
}

void ConnectionPool::dropSendingLocked(std::shared_ptr<Entry> entry) {
    entry->stage = Stage::Dropped;
    std::erase(sending_, entry);
    // The reading thread may still hold it in its wait: the descriptor is closed once it lets go.
    entry->socket->shutdown();
}

bool ConnectionPool::admit(platform::Socket socket, const std::string& address) {
    MutexLock lock(mutex_);
    if (stopping_) return false;
    const Admission decision = decideAdmission(sendingTableLocked(), address, shares_.sending);
    if (!decision.admit) return false;
    if (!reader_.joinable()) {
        if (!platform::socketPair(wakeReader_, readerWaits_)) {
            log(what_ + ": no way to wake the thread that reads requests.");
            return false;
        }
        try {
            reader_ = std::thread(&ConnectionPool::readRequests, this);
        } catch (const std::system_error& e) {
            log(what_ + ": no thread to read requests: " + e.what());
            return false;
        }
    }
    // Only those still sending make room, and they come first in the table.
    if (decision.evict) dropSendingLocked(sending_[*decision.evict]);
    auto entry = std::make_shared<Entry>();
    entry->socket = std::make_shared<platform::Socket>(std::move(socket));
    entry->peer = address;
    entry->address = address;
    entry->order = nextOrder_++;
    entry->sinceMs = steadyMilliseconds();
    entry->heardMs = entry->sinceMs;
    sending_.push_back(std::move(entry));
    wakeReaderLocked();
    return true;
}

void ConnectionPool::awaitWorkerLocked(const std::shared_ptr<Entry>& entry) {
    std::erase(sending_, entry);
    entry->stage = Stage::Waiting;
    waiting_.push_back(entry);
    // Threads are started as whole requests need them and kept: never more than may be served.
    if (freeWorkers_ < waiting_.size() && workers_.size() < shares_.served.total) {
        try {
            workers_.emplace_back(&ConnectionPool::work, this);
        } catch (const std::system_error& e) {
            log(what_ + ": no thread for a connection: " + e.what());
            if (workers_.empty()) {  // it would wait for nobody
                std::erase(waiting_, entry);
                entry->stage = Stage::Dropped;
                entry->socket->shutdown();
                return;
            }
        }
    }
    waitingChanged_.notify_all();
}

void ConnectionPool::judgeLocked(const std::shared_ptr<Entry>& entry, bool readable, long got, int64_t nowMs,
                                 size_t most) {
    if (entry->stage != Stage::Sending) return;  // made room for a newcomer meanwhile
    if (speaker_ && !entry->spoken) {
        const std::optional<std::string> head = net::receivedHead(entry->received);
        if (head) entry->spoken = true;
        const std::string client = head ? speaker_(entry->peer, *head) : entry->address;
        if (client != entry->address) {
            // Judged as a newcomer from that address, in a table without this connection.
            const Admission decision = decideAdmission(sendingTableLocked(entry.get()), client, shares_.sending);
            if (!decision.admit) {
                dropSendingLocked(entry);
                return;
            }
            if (decision.evict) {
                std::vector<std::shared_ptr<Entry>> others;
                for (const auto& e : sending_) {
                    if (e != entry) others.push_back(e);
                }
                dropSendingLocked(others[*decision.evict]);
            }
            entry->address = client;
        }
    }
    // (Whole too when it holds all a request may bring: the worker refuses what is no request.)
    if (entry->received.size() >= most || net::holdsWholeRequest(entry->received, limits_)) {
        awaitWorkerLocked(entry);
        return;
    }
    // A request that runs past its time is a slow one, whatever it sent; one whose peer closed or
    // fell silent after its head is served with the body cut short.
    const bool closed = readable && got <= 0;
    const bool silent = nowMs - entry->heardMs >= limits_.receiveTimeoutMs;
    if (nowMs - entry->sinceMs >= limits_.requestTimeoutMs) {
        dropSendingLocked(entry);
    } else if (closed || silent) {
        if (!net::receivedHead(entry->received)) {
            dropSendingLocked(entry);
            return;
        }
        entry->ended = true;
        awaitWorkerLocked(entry);
    }
}

void ConnectionPool::readRequests() {
    // What one request may bring: its head, the blank line, the largest body, and a byte to tell
    // a head that runs on.
    const size_t most = limits_.maxHeadBytes + 4 + limits_.maxBodyBytes + 1;
    std::vector<char> piece(kRequestPiece);
    for (;;) {
        std::vector<std::shared_ptr<Entry>> watched;
        int waitMs = -1;
        {
            MutexLock lock(mutex_);
            if (stopping_) return;
            readerWoken_ = false;
            watched = sending_;
            const int64_t now = steadyMilliseconds();
            for (const auto& e : watched) {
                const int64_t until = std::min(e->sinceMs + limits_.requestTimeoutMs, e->heardMs + limits_.receiveTimeoutMs);
                const int left = static_cast<int>(std::clamp<int64_t>(until - now, 0, INT_MAX));
                waitMs = waitMs < 0 ? left : std::min(waitMs, left);
            }
        }
        std::vector<const platform::Socket*> sockets{&readerWaits_};
        for (const auto& e : watched) sockets.push_back(e->socket.get());
        const std::vector<bool> readable = platform::waitReadable(sockets, waitMs);
        if (readable[0]) platform::receiveSome(readerWaits_, piece.data(), piece.size());
        const int64_t now = steadyMilliseconds();
        // Reading does not wait (each can be read); the lock is taken only to judge.
        std::vector<long> got(watched.size(), 0);
        for (size_t i = 0; i < watched.size(); ++i) {
            if (!readable[i + 1]) continue;
            Entry& e = *watched[i];
            const size_t room = most - std::min(most, e.received.size());
            got[i] = platform::receiveSome(*e.socket, piece.data(), std::min(piece.size(), room));
            if (got[i] <= 0) continue;
            e.received.append(piece.data(), static_cast<size_t>(got[i]));
            e.heardMs = now;
        }
        MutexLock lock(mutex_);
        if (stopping_) return;
        for (size_t i = 0; i < watched.size(); ++i) judgeLocked(watched[i], readable[i + 1], got[i], now, most);
    }
}

std::optional<size_t> ConnectionPool::nextToServeLocked() const {
    std::vector<OpenConnection> waiting;
    waiting.reserve(waiting_.size());
    for (const auto& e : waiting_) waiting.push_back({e->address, e->order, false});
    std::vector<OpenConnection> served;
    served.reserve(served_.size());
    for (const auto& e : served_) served.push_back({e->address, e->order, false});
    return nextToServe(waiting, served, shares_.served);
}

void ConnectionPool::work() {
    for (;;) {
        std::shared_ptr<Entry> entry;
        {
            MutexLock lock(mutex_);
            ++freeWorkers_;
            std::optional<size_t> next;
            lock.wait(waitingChanged_, [&]() QN_REQUIRES(mutex_) {
                if (stopping_) return true;
                next = waiting_.empty() ? std::nullopt : nextToServeLocked();
                return next.has_value();
            });
            --freeWorkers_;
            if (stopping_) return;
            entry = waiting_[*next];
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(*next));
            entry->stage = Stage::Served;
            served_.push_back(entry);
        }
        Connection connection(entry);
        try {
            handler_(connection);
        } catch (const std::exception& e) {
            log(what_ + ": a connection from " + entry->peer + " failed: " + e.what());
        } catch (...) {
            log(what_ + ": a connection from " + entry->peer + " failed.");
        }
        {
            MutexLock lock(mutex_);
            std::erase(served_, entry);
        }
        // Its address may have another request waiting that its share held back.
        waitingChanged_.notify_all();
        // Out of the table first, so nothing shuts down a descriptor that was closed and reused.
        entry->socket->close();
    }
}

void ConnectionPool::stop() {
    std::thread reader;
    std::vector<std::thread> workers;
    {
        MutexLock lock(mutex_);
        stopping_ = true;
        for (const auto& table : {&sending_, &waiting_}) {
            for (const auto& e : *table) {
                e->stage = Stage::Dropped;
                e->socket->shutdown();
            }
            table->clear();
        }
        // Their workers take them out of the table.
        for (const auto& e : served_) e->socket->shutdown();
        if (reader_.joinable()) wakeReaderLocked();
        reader.swap(reader_);
        workers.swap(workers_);
    }
    waitingChanged_.notify_all();
    if (reader.joinable()) reader.join();
    for (std::thread& worker : workers) worker.join();
}

size_t ConnectionPool::openCount() const {
    MutexLock lock(mutex_);
    return sending_.size() + waiting_.size() + served_.size();
}

size_t ConnectionPool::openCountOf(const std::string& address) const {
    MutexLock lock(mutex_);
    size_t count = 0;
    for (const auto& table : {&sending_, &waiting_, &served_}) {
        count += static_cast<size_t>(
            std::count_if(table->begin(), table->end(), [&](const auto& e) { return e->address == address; }));
    }
    return count;
}

size_t ConnectionPool::workerCount() const {
    MutexLock lock(mutex_);
    return workers_.size();
}

}  // namespace qn::host
