#include "app/playing/current_entry.h"

#include "app/playing/transport.h"

namespace {
// Written by NoteOpenRequest on the UI thread.
std::wstring LastRequest;
bool AnyRequest = false;
unsigned RequestSerial = 0;
unsigned LastOpen = 0;  // RequestSerial at the last open request
void (*Listener)() = nullptr;
// The outside item described last, the item it is opened as, and whether
// the last open request stands for it. UI thread.
std::wstring DescribedItem;
OutsideItem Described;
bool LastRequestDescribed = false;
}  // namespace

void DescribeItemToOpen(const std::wstring& item, OutsideItem described) {
    DescribedItem = item;
    Described = std::move(described);
}

const OutsideItem* OpenedOutsideItem() { return LastRequestDescribed ? &Described : nullptr; }

const std::wstring* PlayingSource() {
    if (const std::wstring* entry = GetCurrentEntry()) return entry;
    const OutsideItem* outside = OpenedOutsideItem();
    return outside && !outside->address.empty() ? &outside->address : nullptr;
}

void NoteOpenRequest(const std::wstring& item) {
    LastRequestDescribed = !DescribedItem.empty() && item == DescribedItem;
    if (!LastRequestDescribed) {
        DescribedItem.clear();
        Described = OutsideItem{};
    }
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
    if (!entry || (AnyRequest && *entry != LastRequest)) return nullptr;
    return entry;
}

const std::wstring& LastOpenRequest() { return LastRequest; }

unsigned OpenRequestSerial() { return RequestSerial; }

unsigned LastOpenRequestSerial() { return LastOpen; }
