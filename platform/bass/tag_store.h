#pragma once
// The tag blocks of one channel, by BASS_TAG_* type. Each type keeps its
// current block and the one before it: a pointer handed out stays valid until
// two newer blocks of its type have been set (or the channel is freed), so a
// caller that copies a block right after the sync telling of it (the meta
// sync of a radio stream) always reads it whole, and a long session holds at
// most two blocks of each type. Setting a block equal to the current one
// changes nothing. Thread-safe.
#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/bass/engine_locks.h"

namespace bass_standin {

class TagStore {
public:
    // Stores a block as given (it should already carry its terminating NULs).
    void set(DWORD type, std::string block);
    // The current block, null when the channel has none of that type.
    const char* get(DWORD type) const;
    bool has(DWORD type) const { return get(type) != nullptr; }

private:
    struct Kept {
        std::unique_ptr<std::string> current, previous;
    };
    mutable Lock lock_;
    std::map<DWORD, Kept> blocks_;
};

// Builds a "NAME=value\0NAME=value\0\0" list from pairs.
std::string MakeTagList(const std::deque<std::pair<std::string, std::string>>& entries);

} // namespace bass_standin
