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

HWND GetMessageBoxOwner() {
    HWND active = GetActiveWindow();
    return active ? active : MainWindow;
}
