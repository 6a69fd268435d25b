#pragma once
// The network streams' own threads (connecting, downloading, decoding), kept
// in one list so that none outlives the engine: a thread that a stream or a
// failed open gave up on (a WinINet call that does not return when its
// handle closes) is joined at the latest by BASS_Free. A thread's body must
// touch nothing of the caller's once it has been given up on.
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
// Joins every listed thread (BASS_Free, after every stream was freed and so
// every request aborted).
void JoinNetThreads();
// How many listed threads are still running (tests).
int RunningNetThreads();

} // namespace bassnet
