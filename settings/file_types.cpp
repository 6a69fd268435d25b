// File-type registration. The extension list is real; the registry work is
// not built yet: nothing is read or written.
#include "settings/file_types.h"

const wchar_t* const FileTypes[kFileTypeCount] = {
    L".mp3", L".mp2", L".mp1", L".wav", L".ogg", L".oga", L".aiff", L".aif", L".flac", L".aac",
    L".m4a", L".m4b", L".m4r", L".mp4", L".wma", L".wmv", L".opus", L".wv", L".ape", L".alac",
    L".mid", L".midi", L".rmi", L".kar", L".dff", L".dsf", L".cda", L".mod", L".s3m", L".xm",
    L".it", L".mtm", L".umx", L".m3u", L".m3u8", L".pls", L".mkv", L".avi", L".mov", L".webm",
    L".flv", L".ts", L".m2ts", L".vob", L".ogv", L".3gp", L".mpg", L".mpeg", L".m4v",
};

// Not built yet: reports every extension as not registered.
bool IsFileTypeRegistered(const std::wstring&) { return false; }

// Not built yet: does nothing.
void SetFileTypeRegistration(const std::wstring&) {}

// Not built yet: does nothing (so the start-up's re-register does nothing).
void RegisterAllFileTypes() {}

// Not built yet: does nothing.
void UnregisterAllFileTypes() {}
