// Tag blocks of a channel: the current and the previous one of each type.
#include "platform/bass/tag_store.h"

namespace bass_standin {

void TagStore::set(DWORD type, std::string block) {
    auto fresh = std::make_unique<std::string>(std::move(block));
    std::lock_guard<Lock> g(lock_);
    Kept& k = blocks_[type];
    if (k.current && *k.current == *fresh) return;   // old pointers stay as they are
    k.previous = std::move(k.current);
    k.current = std::move(fresh);
}

const char* TagStore::get(DWORD type) const {
    std::lock_guard<Lock> g(lock_);
    auto it = blocks_.find(type);
    return it == blocks_.end() || !it->second.current ? nullptr : it->second.current->c_str();
}

std::string MakeTagList(const std::deque<std::pair<std::string, std::string>>& entries) {
    std::string out;
    for (const auto& e : entries) {
        out += e.first;
        out += '=';
        out += e.second;
        out += '\0';
    }
    out += '\0';
    return out;
}

} // namespace bass_standin
