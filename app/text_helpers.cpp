#include "app/text_helpers.h"

#include "app/main_window.h"

#include <cmath>
#include <cstdio>
#include <limits>

std::wstring FormatTime(double seconds) {
    // Clamp before converting: a double outside the int range (or NaN) has no
    // defined conversion.
    int s = 0;
    if (seconds >= static_cast<double>(std::numeric_limits<int>::max()))
        s = std::numeric_limits<int>::max();
    else if (seconds > 0.0)
        s = static_cast<int>(seconds);
    wchar_t buf[32];
    if (s < 3600)
        swprintf(buf, 32, L"%d:%02d", s / 60, s % 60);
    else
        swprintf(buf, 32, L"%d:%02d:%02d", s / 3600, (s % 3600) / 60, s % 60);
    return buf;
}

std::wstring GetFileNameFromPath(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return path;
    return path.substr(slash + 1);
}

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

HWND GetMessageBoxOwner() {
    HWND active = GetActiveWindow();
    return active ? active : MainWindow;
}
