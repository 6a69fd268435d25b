#include "app/current_entry.h"

#include "app/transport.h"

namespace {
// Written by NoteOpenRequest on the UI thread.
std::wstring LastRequest;
bool AnyRequest = false;
}  // namespace

void NoteOpenRequest(const std::wstring& item) {
    LastRequest = item;
    AnyRequest = true;
}

const std::wstring* GetCurrentEntry() {
    if (CurrentIndex < 0 || CurrentIndex >= static_cast<int>(CurrentPlaylist.size())) return nullptr;
    const std::wstring& entry = CurrentPlaylist[CurrentIndex];
    if (AnyRequest && entry != LastRequest) return nullptr;
    return &entry;
}

const std::wstring& LastOpenRequest() { return LastRequest; }
