#pragma once
// The network streams' connecting and downloading threads, kept in one list
// so that none outlives the engine unnoticed: a thread that a failed open or
// a freed stream gave up on (a WinINet call that does not return when its
// handle closes, only on its request's time-out) ends on that time-out and
// is joined by the next start of a thread or BASS_Free, neither of which
// waits for one still running. A thread's body touches nothing of the
// caller's once it has been given up on. (The decoding thread is the
// stream's own and is joined when the stream goes.)
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace bassnet {

class NetThread {
public:
    // Starts `body` on a new thread; exceptions end the body, not the process.
    explicit NetThread(std::function<void()> body);
    ~NetThread();
    bool Finished() const { return finished_.load(); }
    // Joins when the body ends within `ms` (also 0); true when joined.
    bool JoinWithin(int ms);
    void Join();

private:
    std::mutex joinLock_;   // a join may be asked for from several threads
    std::thread thread_;
    std::atomic<bool> finished_{false};
};

// Starts a thread that is listed until it ends or BASS_Free joins it.
std::shared_ptr<NetThread> StartNetThread(std::function<void()> body);
// Joins the listed threads that have ended (BASS_Free, after every stream
// was freed and so every request aborted), without waiting for the others.
void JoinNetThreads();
// How many listed threads are still running (tests).
int RunningNetThreads();

} // namespace bassnet
