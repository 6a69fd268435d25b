// A stand-in for the player's own start-up, run by the location tests from a
// copy placed in a temporary program folder: it prints what the settings code
// decided there, one "name=value" line each, as UTF-8.
//   paths  - ComputeIniPath only: installed mode, IniPath, database path
//   ytdlp  - the yt-dlp search of the settings load
//   start  - LoadSettings, OpenDatabase, SaveSettings, CloseDatabase
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/program/text_helpers.h"
#include "settings/database.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/ytdlp_search.h"

static void Print(const char* name, const std::wstring& value) {
    std::printf("%s=%s\n", name, WideToUtf8(value).c_str());
}

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "paths") {
        ComputeIniPath();
        Print("installed", IsInstalledMode() ? L"1" : L"0");
        Print("ini", IniPath);
        Print("db", DataFileLocation(L"Quavelle.db"));
    } else if (command == "ytdlp") {
        Print("ytdlp", FindYtdlp());
    } else if (command == "start") {
        LoadSettings();
        bool open = OpenDatabase();
        SaveSettings();
        CloseDatabase();
        Print("ini", IniPath);
        Print("db", open ? L"open" : L"failed");
    } else {
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
