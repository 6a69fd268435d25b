#include "platform/bass/net/net_threads.h"

#include <windows.h>

#include <mutex>
#include <vector>

namespace bassnet {

namespace {
std::mutex gListLock;                              // guards the list
// Started, not yet joined. Never destroyed: at the process's exit a thread
// that WinINet still holds must not be waited for.
std::vector<std::shared_ptr<NetThread>>& gThreads = *new std::vector<std::shared_ptr<NetThread>>;

void DropJoined() {
    for (auto it = gThreads.begin(); it != gThreads.end();) {
        if ((*it)->JoinWithin(0)) it = gThreads.erase(it); else ++it;
    }
}
} // namespace

NetThread::NetThread(std::function<void()> body) {
    thread_ = std::thread([this, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            // The body reports its own failures; nothing may escape a thread.
        }
        finished_ = true;
    });
}

NetThread::~NetThread() { Join(); }

bool NetThread::JoinWithin(int ms) {
    for (int waited = 0; !finished_.load(); waited += 5) {
        if (waited >= ms) return false;
        Sleep(5);
    }
    std::lock_guard<std::mutex> l(joinLock_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    return true;
}

void NetThread::Join() {
    std::lock_guard<std::mutex> l(joinLock_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

std::shared_ptr<NetThread> StartNetThread(std::function<void()> body) {
    auto t = std::make_shared<NetThread>(std::move(body));
    std::lock_guard<std::mutex> l(gListLock);
    DropJoined();
    gThreads.push_back(t);
    return t;
}

void JoinNetThreads() {
    // Each ends within its request's time-out once its request was aborted,
    // holding only its stream's download state; BASS_Free runs on the
    // caller's thread (a window's, during a device switch) and does not wait
    // for them: the ones still running stay listed and end on their own.
    std::lock_guard<std::mutex> l(gListLock);
    DropJoined();
}

int RunningNetThreads() {
    std::lock_guard<std::mutex> l(gListLock);
    int n = 0;
    for (auto& t : gThreads) n += t->Finished() ? 0 : 1;
    return n;
}

} // namespace bassnet
