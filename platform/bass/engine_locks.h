#pragma once
// Locks for objects made and freed by the thousand (a stream per track, its
// tags and effects). The thread library's std::mutex and std::recursive_mutex
// make a Windows event the first time a thread has to wait on one, and when
// the lock is destroyed soon after such a wait that event is sometimes never
// closed (a few in a hundred under Wine): the player's handles grew with
// every track change. A slim reader/writer lock and a critical section give
// back all they hold. Both meet the standard's lockable requirements, so
// std::lock_guard and std::unique_lock take them as they are.
#include <windows.h>

namespace bass_standin {

class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock() { AcquireSRWLockExclusive(&lock_); }
    bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != FALSE; }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

// May be taken again by the thread that holds it.
class RecursiveLock {
public:
    RecursiveLock() { InitializeCriticalSection(&section_); }
    ~RecursiveLock() { DeleteCriticalSection(&section_); }
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;
    void lock() { EnterCriticalSection(&section_); }
    bool try_lock() { return TryEnterCriticalSection(&section_) != FALSE; }
    void unlock() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

} // namespace bass_standin
