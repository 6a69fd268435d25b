/*
 * Runs the work on a detached thread, which sets a flag under a lock when it ends, while the
 * caller waits for that flag.
 */
#include "tests/support/finishes_within.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace testing_support {

bool FinishesWithin(unsigned limitMs, std::function<void()> work) {
    struct Shared {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
    };
    // Shared, because a late thread still uses it after the caller has returned.
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->done = true;
        shared->ended.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(shared->lock);
    return shared->ended.wait_for(guard, std::chrono::milliseconds(limitMs), [&] { return shared->done; });
}

}  // namespace testing_support
