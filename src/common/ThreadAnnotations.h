// Who may touch what, checked by clang's thread-safety analysis
// (-Wthread-safety, which scripts/tidy.sh turns on): members guarded by a
// mutex, and functions that must be called with one held. The standard
// mutex carries no annotations, so the guarded members' mutex is the Mutex
// below, locked by MutexLock. Other compilers read the macros as nothing.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION(no_thread_safety_analysis)

class CAPABILITY("mutex") Mutex {
public:
    void Lock() ACQUIRE() { m_mutex.lock(); }
    void Unlock() RELEASE() { m_mutex.unlock(); }
    bool TryLock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

private:
    friend class MutexLock;
    std::mutex m_mutex;
};

// Holds the mutex from its construction to its end, except between an
// Unlock and the next Lock; Wait releases it while it waits.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
    // Takes over a mutex the caller locked (a TryLock that succeeded).
    MutexLock(Mutex& mutex, std::adopt_lock_t) REQUIRES(mutex) : m_lock(mutex.m_mutex, std::adopt_lock) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void Lock() ACQUIRE() { m_lock.lock(); }
    void Unlock() RELEASE() { m_lock.unlock(); }
    // One wait for `wake`, the mutex held again on return (woken or not:
    // callers wait in a loop over their condition, which the analysis sees
    // read under the mutex).
    void Wait(std::condition_variable& wake) { wake.wait(m_lock); }

private:
    std::unique_lock<std::mutex> m_lock;
};
