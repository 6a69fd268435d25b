#include "common/file_names.h"

std::wstring GetFileNameFromPath(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring FileNamePreferringBackslash(const std::wstring& path) {
    size_t cut = path.find_last_of(L'\\');
    if (cut == std::wstring::npos) cut = path.find_last_of(L'/');
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}
