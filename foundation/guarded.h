#pragma once
// A value that only a held lock reaches: the usual "record with a mutex and its data" as one
// object, for a service's shared state or the results a pool of workers gathers. lock() gives a
// handle that holds the mutex while it lives and reaches the value through * and ->; nothing else
// reaches it, so the compiler, not a comment, keeps every access under the lock. A record whose
// fields are guarded one by one, or by different locks, uses qn::Mutex and QN_GUARDED_BY instead.
//
//     Guarded<std::set<std::string>> said;
//     auto locked = said.lock();
//     if (!locked->insert(what).second) return;
//
// `*said.lock()` inside one expression copies the value while the lock is held; a reference kept
// beyond that expression would outlive the lock.
//
// A part of the program that tests put a stand-in in place of (the pad bus a host start connects,
// what a player's keys do to this PC, the relay's clock) is a Guarded defined at namespace scope,
// holding the program's own part, with a setter that exchanges it: so it is made before main and
// outlives a host that still uses it at exit, and a test's exchange never meets a host start on
// another thread half-way.
#include <chrono>
#include <condition_variable>
#include <utility>

#include "platform/mutex.h"

namespace qn {

template <typename T>
class Guarded {
public:
    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    class Locked {
    public:
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

        T& operator*() const { return value_; }
        T* operator->() const { return &value_; }

        // The lock is let go while waiting and held again when these return, as for
        // std::condition_variable; `done` reads the value through this handle.
        template <typename Predicate>
        void wait(std::condition_variable& changed, Predicate done) {
            lock_.wait(changed, std::move(done));
        }
        template <typename Rep, typename Period, typename Predicate>
        bool waitFor(std::condition_variable& changed, std::chrono::duration<Rep, Period> limit, Predicate done) {
            return lock_.waitFor(changed, limit, std::move(done));
        }

    private:
        friend class Guarded;
        // The analysis follows a MutexLock only as a local; here the handle's own lifetime is the
        // scope, which the private value enforces instead.
        Locked(Mutex& mutex, T& value) QN_NO_THREAD_SAFETY_ANALYSIS : lock_(mutex), value_(value) {}

        MutexLock lock_;
        T& value_;
    };

    // Holds the lock until the handle goes.
    Locked lock() { return Locked(mutex_, value_); }
    // Puts the value in, under the lock; returns the one it replaced.
    T exchange(T value) {
        std::swap(*lock(), value);
        return value;
    }

private:
    Mutex mutex_;
    T value_;
};

}  // namespace qn
