#pragma once
// The user's application-data folders, as the start needs them before its
// window shows (the log, the settings file of an installed player, the
// yt-dlp search). The environment names them in every user session; the
// shell library, which takes Wine several milliseconds to load, is asked
// only when it does not. Empty when neither knows the folder.
#include <string>

std::wstring LocalAppDataFolder();    // %LOCALAPPDATA%
std::wstring RoamingAppDataFolder();  // %APPDATA%
