// The program folder, and least bodies until the release check is built: no
// check ever runs, so no report ever arrives.
#include "update/update_check.h"

#include <iterator>

void ScheduleStartupUpdateCheck() {}
void StartManualUpdateCheck(HWND, bool) {}
void ShowUpdateCheckResult(HWND, const UpdateCheckReport*, bool) {}
void InstallUpdate() {}

std::wstring GetProgramFolder() {
    wchar_t buf[32768];
    DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    std::wstring path(buf, n < std::size(buf) ? n : 0);
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return L".";
    return path.substr(0, slash);
}
