/*
 * Records the item last asked to open and counts open and stop requests, so that others can tell
 * whether the playlist entry at CurrentIndex is the one requested. The state is updated before the
 * listener runs, so the listener sees the new values. A stop raises only RequestSerial, so the two
 * serials differ until the next open.
 */
#include "app/current_entry.h"

#include "app/transport.h"

namespace {
// Written by NoteOpenRequest on the UI thread.
std::wstring LastRequest;
bool AnyRequest = false;
unsigned RequestSerial = 0;
unsigned LastOpen = 0;  // RequestSerial at the last open request
void (*Listener)() = nullptr;
}  // namespace

void NoteOpenRequest(const std::wstring& item) {
    LastRequest = item;
    AnyRequest = true;
    LastOpen = ++RequestSerial;
    if (Listener) Listener();
}

void NoteStopRequest() {
    ++RequestSerial;
    if (Listener) Listener();
}

void SetOpenRequestListener(void (*listener)()) { Listener = listener; }

const std::wstring* GetCurrentEntry() {
    const std::wstring* entry = PlaylistEntry(CurrentIndex);
    // Before the first request the entry is returned unchecked; after it, the text must match
    // exactly, including case.
    if (!entry || (AnyRequest && *entry != LastRequest)) return nullptr;
    return entry;
}

const std::wstring& LastOpenRequest() { return LastRequest; }

unsigned OpenRequestSerial() { return RequestSerial; }

unsigned LastOpenRequestSerial() { return LastOpen; }
