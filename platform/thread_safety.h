#pragma once
// Which lock guards a member and which lock or thread a function needs, said so that clang's
// thread-safety analysis checks it: built with clang, the program's own sources compile with
// -Wthread-safety as an error; built with another compiler, which ignores the marks, scripts/test
// has clang parse them once more (cmake/thread_safety.cmake). The standard mutex and its locks
// carry no marks, so shared state is locked with qn::Mutex and qn::MutexLock (platform/mutex.h),
// and the library's lists with the store's own StoreMutex (library/model/store.h).

#if defined(__clang__)
#define QN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QN_THREAD_ANNOTATION(x)
#endif

#define QN_CAPABILITY(name) QN_THREAD_ANNOTATION(capability(name))
#define QN_SCOPED_CAPABILITY QN_THREAD_ANNOTATION(scoped_lockable)
#define QN_GUARDED_BY(lock) QN_THREAD_ANNOTATION(guarded_by(lock))
#define QN_PT_GUARDED_BY(lock) QN_THREAD_ANNOTATION(pt_guarded_by(lock))
#define QN_REQUIRES(...) QN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QN_EXCLUDES(...) QN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QN_ACQUIRE(...) QN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QN_RELEASE(...) QN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QN_TRY_ACQUIRE(...) QN_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define QN_ASSERT_CAPABILITY(x) QN_THREAD_ANNOTATION(assert_capability(x))
#define QN_RETURN_CAPABILITY(x) QN_THREAD_ANNOTATION(lock_returned(x))
// For the few functions whose locking the analysis cannot follow; each says why.
#define QN_NO_THREAD_SAFETY_ANALYSIS QN_THREAD_ANNOTATION(no_thread_safety_analysis)
