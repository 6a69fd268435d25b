// List boxes filled in one pass, or a slice at a time.
#include "app/dialogs/list_fill.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

// Rows a slice adds: about a tenth of a second under Wine.
constexpr size_t kSliceRows = 10000;
constexpr UINT_PTR kFillTimer = 0x4C46;   // not one of the list box's own timers

void AddRows(HWND list, const std::wstring* first, const std::wstring* end, bool replace) {
    size_t chars = 0;
    for (const std::wstring* line = first; line != end; ++line) chars += line->size() + 1;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    if (replace) SendMessageW(list, LB_RESETCONTENT, 0, 0);
    SendMessageW(list, LB_INITSTORAGE, static_cast<WPARAM>(end - first), static_cast<LPARAM>(chars * sizeof(wchar_t)));
    for (const std::wstring* line = first; line != end; ++line)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line->c_str()));
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

struct PendingFill {
    std::vector<std::wstring> lines;
    size_t next = 0;
    std::function<void()> done;
};

// Fills still going, by list. UI thread only.
std::map<HWND, PendingFill>& PendingFills() {
    static auto* const fills = new std::map<HWND, PendingFill>();
    return *fills;
}

// Adds the next slice; true when that was the last.
bool AddSlice(HWND list, PendingFill& fill) {
    const size_t end = std::min(fill.lines.size(), fill.next + kSliceRows);
    AddRows(list, fill.lines.data() + fill.next, fill.lines.data() + end, false);
    fill.next = end;
    return end == fill.lines.size();
}

void Finish(HWND list) {
    KillTimer(list, kFillTimer);
    auto& fills = PendingFills();
    auto it = fills.find(list);
    if (it == fills.end()) return;
    std::function<void()> done = std::move(it->second.done);
    fills.erase(it);
    if (done) done();
}

// Called from the list's message loop; nothing may leave it by exception.
void CALLBACK FillTick(HWND list, UINT, UINT_PTR, DWORD) {
    try {
        auto& fills = PendingFills();
        auto it = fills.find(list);
        if (it == fills.end()) {
            KillTimer(list, kFillTimer);
            return;
        }
        if (AddSlice(list, it->second)) Finish(list);
    } catch (...) {
        KillTimer(list, kFillTimer);
        PendingFills().erase(list);
    }
}

}  // namespace

void FillListBox(HWND list, const std::vector<std::wstring>& lines) {
    AddRows(list, lines.data(), lines.data() + lines.size(), true);
}

void AppendListBoxRows(HWND list, const std::vector<std::wstring>& lines) {
    AddRows(list, lines.data(), lines.data() + lines.size(), false);
}

void CancelListFill(HWND list) {
    KillTimer(list, kFillTimer);
    PendingFills().erase(list);
}

void AppendListBoxRowsInSlices(HWND list, std::vector<std::wstring> lines, std::function<void()> done) {
    CancelListFill(list);
    // Lists whose windows went without their fill ending.
    auto& fills = PendingFills();
    for (auto it = fills.begin(); it != fills.end();) it = IsWindow(it->first) ? std::next(it) : fills.erase(it);
    PendingFill& fill = fills[list];
    fill.lines = std::move(lines);
    fill.done = std::move(done);
    if (AddSlice(list, fill)) {
        Finish(list);
        return;
    }
    if (!SetTimer(list, kFillTimer, USER_TIMER_MINIMUM, FillTick)) {
        // No timer: the rest in one pass rather than never.
        while (!AddSlice(list, fill)) {
        }
        Finish(list);
    }
}
