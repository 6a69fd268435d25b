// Tag blocks kept for the life of a channel.
#include "platform/bass/tag_store.h"

namespace bass_standin {

void TagStore::set(DWORD type, std::string block) {
    std::lock_guard<std::mutex> g(lock_);
    kept_.push_back(std::move(block));
    current_[type] = &kept_.back();
}

const char* TagStore::get(DWORD type) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = current_.find(type);
    return it == current_.end() ? nullptr : it->second->c_str();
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
