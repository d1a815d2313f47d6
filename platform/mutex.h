#pragma once
// A mutex and its lock that clang's thread-safety analysis knows (platform/thread_safety.h):
// members marked QN_GUARDED_BY(mutex) may be touched only while a MutexLock holds it.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread_safety.h"

namespace qn {

// A std::mutex the analysis knows.
class QN_CAPABILITY("mutex") Mutex {
public:
    void lock() QN_ACQUIRE() { mutex_.lock(); }
    void unlock() QN_RELEASE() { mutex_.unlock(); }
    bool try_lock() QN_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds a Mutex for its scope, and waits on condition variables with it.
class QN_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) QN_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() QN_RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Let go early; the destructor then leaves the mutex alone, unless lock() took it again.
    void unlock() QN_RELEASE() { lock_.unlock(); }
    void lock() QN_ACQUIRE() { lock_.lock(); }

    // The mutex is let go while waiting and held again when these return, as for
    // std::condition_variable.
    template <typename Predicate>
    void wait(std::condition_variable& changed, Predicate done) {
        changed.wait(lock_, done);
    }
    template <typename Rep, typename Period, typename Predicate>
    bool waitFor(std::condition_variable& changed, std::chrono::duration<Rep, Period> limit, Predicate done) {
        return changed.wait_for(lock_, limit, done);
    }
    template <typename Clock, typename Duration, typename Predicate>
    bool waitUntil(std::condition_variable& changed, std::chrono::time_point<Clock, Duration> deadline,
                   Predicate done) {
        return changed.wait_until(lock_, deadline, done);
    }

private:
    std::unique_lock<std::mutex> lock_;
};

// Another kind of lock (one with lock() and unlock(), such as the sound output's
// priority-inheriting lock) made known to the analysis, so the members it guards can be marked.
template <typename Lock>
class QN_CAPABILITY("mutex") CheckedLock {
public:
    void lock() QN_ACQUIRE() { lock_.lock(); }
    void unlock() QN_RELEASE() { lock_.unlock(); }

private:
    Lock lock_;
};

// Holds a CheckedLock for its scope.
template <typename Lock>
class QN_SCOPED_CAPABILITY CheckedLockHold {
public:
    explicit CheckedLockHold(CheckedLock<Lock>& lock) QN_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~CheckedLockHold() QN_RELEASE() { lock_.unlock(); }
    CheckedLockHold(const CheckedLockHold&) = delete;
    CheckedLockHold& operator=(const CheckedLockHold&) = delete;

private:
    CheckedLock<Lock>& lock_;
};

}  // namespace qn
