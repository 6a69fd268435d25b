// A program of its own for the video engine's loader: copied by the test
// into a prepared program folder (with or without a "lib" folder of fake
// libraries), it loads the engine as the player does and writes what it
// found to "probe-result.txt" beside itself, one "key=value" per line.
// Arguments: the folder that takes the log (in place of the local
// application-data folder), then paths to ask IsVideoFile about.
#include <windows.h>

#include <string>

#include "common/text_conversion.h"
#include "speech/log.h"
#include "video/video_engine.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    LogInitInFolder(argv[1]);
    std::string out;
    out += "available=" + std::to_string(IsMpvAvailable()) + "\n";
    out += "again=" + std::to_string(IsMpvAvailable()) + "\n";
    out += "error=" + WideToUtf8(MpvLoadError) + "\n";
    for (int i = 2; i < argc; ++i) out += "video=" + std::to_string(IsVideoFile(argv[i])) + "\n";
    LogShutdown();

    wchar_t self[2048];
    DWORD n = GetModuleFileNameW(nullptr, self, 2048);
    std::wstring path(self, n);
    path = path.substr(0, path.find_last_of(L'\\') + 1) + L"probe-result.txt";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
