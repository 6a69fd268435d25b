// File-type registration. The extension list is real; the registry work
// stands in for later work: nothing is read or written yet.
#include "settings/file_types.h"

const wchar_t* const FileTypes[kFileTypeCount] = {
    L".mp3", L".mp2", L".mp1", L".wav", L".ogg", L".oga", L".aiff", L".aif", L".flac", L".aac",
    L".m4a", L".m4b", L".m4r", L".mp4", L".wma", L".wmv", L".opus", L".wv", L".ape", L".alac",
    L".mid", L".midi", L".rmi", L".kar", L".dff", L".dsf", L".cda", L".mod", L".s3m", L".xm",
    L".it", L".mtm", L".umx", L".m3u", L".m3u8", L".pls", L".mkv", L".avi", L".mov", L".webm",
    L".flv", L".ts", L".m2ts", L".vob", L".ogv", L".3gp", L".mpg", L".mpeg", L".m4v",
};

// Stand-in: reports every extension as not registered.
bool IsFileTypeRegistered(const std::wstring&) { return false; }

// Stand-in: writes nothing.
void SetFileTypeRegistration(const std::wstring&) {}

// Stand-in: registers nothing (the start-up's re-register does nothing yet).
void RegisterAllFileTypes() {}

// Stand-in: removes nothing.
void UnregisterAllFileTypes() {}
