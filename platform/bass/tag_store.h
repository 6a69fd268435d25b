#pragma once
// The tag blocks of one channel, by BASS_TAG_* type. A pointer handed out
// stays valid until the store is destroyed (the channel is freed), even when a
// block is replaced later (a network stream's new metadata). Thread-safe.
#include <windows.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace bass_standin {

class TagStore {
public:
    // Stores a block as given (it should already carry its terminating NULs).
    void set(DWORD type, std::string block);
    // The current block, null when the channel has none of that type.
    const char* get(DWORD type) const;
    bool has(DWORD type) const { return get(type) != nullptr; }

private:
    mutable std::mutex lock_;
    std::map<DWORD, const std::string*> current_;
    std::deque<std::string> kept_;   // every block ever set, so old pointers stay valid
};

// Builds a "NAME=value\0NAME=value\0\0" list from pairs.
std::string MakeTagList(const std::deque<std::pair<std::string, std::string>>& entries);

} // namespace bass_standin
