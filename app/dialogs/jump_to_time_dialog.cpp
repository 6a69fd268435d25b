// Jump to Time (dialog 660). UI thread only.
#include "app/dialogs/jump_to_time_dialog.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "resources/jump_to_time_ids.h"
#include "settings/localization.h"

namespace {

// One "%d" field as the scanf family reads it (leading white space, a sign,
// at least one digit), but accumulated in double so no value overflows.
bool ScanInteger(const wchar_t*& p, double& value) {
    // Scans with a copy: on failure neither p nor value has changed.
    const wchar_t* s = p;
    while (std::iswspace(*s)) ++s;
    bool negative = false;
    // Steps over either sign, but only a minus sets negative.
    if (*s == L'+' || *s == L'-') negative = *s++ == L'-';
    if (!std::iswdigit(*s)) return false;
    double v = 0.0;
    while (std::iswdigit(*s)) v = v * 10.0 + (*s++ - L'0');
    value = negative ? -v : v;
    p = s;
    return true;
}

// How many of the colon-separated integer fields of `text` match, up to `max`.
int ScanFields(const wchar_t* text, double* fields, int max) {
    // Stops at the first mismatch and ignores what follows: "1:30" with max 3 gives 2. Each field
    // after the first needs a colon directly before it.
    const wchar_t* p = text;
    int matched = 0;
    while (matched < max) {
        if (matched > 0) {
            if (*p != L':') break;
            ++p;
        }
        if (!ScanInteger(p, fields[matched])) break;
        ++matched;
    }
    return matched;
}

}  // namespace

// Tries the longest form first, since "1:02:03" would also match as two fields. It gives 3600 +
// 120 + 3 = 3723, and "1:30" gives 90. In "1:30.5" the fraction is dropped, because the fields are
// integers; only the plain form keeps it.
double ParseJumpTime(const std::wstring& text) {
    double f[3] = {};
    if (ScanFields(text.c_str(), f, 3) == 3) return f[0] * 3600.0 + f[1] * 60.0 + f[2];
    if (ScanFields(text.c_str(), f, 2) == 2) return f[0] * 60.0 + f[1];
    // "%lf": a plain number of seconds.
    const wchar_t* start = text.c_str();
    wchar_t* end = nullptr;
    double seconds = std::wcstod(start, &end);
    // wcstod leaves end at start when it finds no number. A negative number is returned as it is,
    // and JumpToTime then ignores it.
    if (end != start) return seconds;
    return -1.0;
}

std::wstring FormatJumpTime(double positionSeconds) {
    long long s = 0;
    // Clamped before the cast, because converting a double that does not fit is undefined; it also
    // makes the int casts below fit. Negative positions and NaN fail the first test and show as
    // 0:00.
    if (positionSeconds > 0.0) s = positionSeconds >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<long long>(positionSeconds);
    wchar_t buffer[48];
    // 3599 gives "59:59" and 3600 gives "1:00:00".
    if (s < 3600)
        std::swprintf(buffer, 48, L"%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
    else
        std::swprintf(buffer, 48, L"%d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>((s / 60) % 60),
                      static_cast<int>(s % 60));
    return buffer;
}

INT_PTR CALLBACK JumpToTimeDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        // Keeps the address of JumpToTime's result for the IDOK branch.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        TranslateDialog(dialog);
        HWND edit = GetDlgItem(dialog, IDC_JUMP_TIME_EDIT);
        SetWindowTextW(edit, FormatJumpTime(GetPlaybackPosition()).c_str());
        // Selects the whole text, so typing replaces it.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            wchar_t text[64] = {};
            GetDlgItemTextW(dialog, IDC_JUMP_TIME_EDIT, text, 64);
            if (auto* result = reinterpret_cast<double*>(GetWindowLongPtrW(dialog, DWLP_USER)))
                *result = ParseJumpTime(text);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

void JumpToTime() {
    // Stays -1 unless OK stores a time, so unreadable input, like Cancel, leads to no seek.
    double result = -1.0;
    INT_PTR ended = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_JUMP_TO_TIME), MainWindow,
                                    JumpToTimeDlgProc, reinterpret_cast<LPARAM>(&result));
    if (ended == IDOK && result >= 0.0) SeekTo(result);
}
