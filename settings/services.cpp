// The [Services] base addresses: one table of keys and defaults, read once by
// the settings load.
#include "settings/services.h"

#include <cwctype>

#include "settings/ini_file.h"
#include "speech/log.h"

namespace {

// Turns configured texts into base addresses that callers can append paths to. The enum values
// index both the table of keys and defaults and the row of loaded bases, so all three must keep
// the same order. The load passes each stored text through the normalizer and keeps the result in
// its service's slot, empty for a refused text. The getters at the end then choose between slot
// and default through BaseOf.
enum Service { RadioBrowser, TuneIn, Iheart, Itunes, YouTubeApi, Releases, YtdlpReleases, ServiceCount };

struct ServiceKey {
    const wchar_t* key;
    const wchar_t* defaultBase;
};

const ServiceKey kServices[ServiceCount] = {
    {L"RadioBrowser", L"https://de1.api.radio-browser.info"},
    {L"TuneIn", L"http://opml.radiotime.com"},
    {L"Iheart", L"https://api.iheart.com"},
    {L"Itunes", L"https://itunes.apple.com"},
    {L"YouTubeApi", L"https://www.googleapis.com"},
    {L"Releases", L"https://api.github.com"},
    {L"YtdlpReleases", L"https://api.github.com"},
};

// Empty until the load; an empty slot reads as the default.
std::wstring ConfiguredBase[ServiceCount];

std::wstring BaseOf(Service service) {
    return ConfiguredBase[service].empty() ? kServices[service].defaultBase : ConfiguredBase[service];
}

bool IsHostNameChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'.';
}

bool IsIpv6LiteralChar(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F') || c == L':' ||
           c == L'.';
}

// host [":" port], already cut from the scheme and a trailing slash.
bool IsAuthority(const std::wstring& authority) {
    size_t hostEnd = 0;
    if (!authority.empty() && authority[0] == L'[') {
        // An index below 3 leaves fewer than two characters between the brackets: "[::]" closes at
        // 3 and passes, "[:]" closes at 2 and is refused.
        size_t close = authority.find(L']');
        if (close == std::wstring::npos || close < 3) return false;
        for (size_t i = 1; i < close; ++i)
            if (!IsIpv6LiteralChar(authority[i])) return false;
        hostEnd = close + 1;
    } else {
        while (hostEnd < authority.size() && IsHostNameChar(authority[hostEnd])) ++hostEnd;
        if (hostEnd == 0 || authority[0] == L'.' || authority[0] == L'-') return false;
    }
    if (hostEnd == authority.size()) return true;
    // Only a port may follow the host, so a "/", "?" or "@" here refuses the text, as does a colon
    // with nothing after it.
    if (authority[hostEnd] != L':' || hostEnd + 1 == authority.size()) return false;
    unsigned long port = 0;
    for (size_t i = hostEnd + 1; i < authority.size(); ++i) {
        if (authority[i] < L'0' || authority[i] > L'9') return false;
        port = port * 10 + static_cast<unsigned long>(authority[i] - L'0');
        // Tested after each digit, so a long run of digits cannot overflow: "65536" goes from 6553
        // to 65536 and stops here.
        if (port > 65535) return false;
    }
    return port >= 1;
}

} // namespace

std::wstring NormalizeServiceBaseAddress(const std::wstring& text) {
    size_t first = 0, last = text.size();
    while (first < last && std::iswspace(text[first])) ++first;
    while (last > first && std::iswspace(text[last - 1])) --last;
    std::wstring value = text.substr(first, last - first);

    std::wstring scheme;
    for (const wchar_t* candidate : {L"https://", L"http://"}) {
        size_t n = wcslen(candidate);
        if (value.size() < n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) same = std::towlower(value[i]) == candidate[i];
        if (same) {
            scheme = candidate;
            break;
        }
    }
    if (scheme.empty()) return L"";
    std::wstring authority = value.substr(scheme.size());
    if (!authority.empty() && authority.back() == L'/') authority.pop_back();
    if (!IsAuthority(authority)) return L"";
    return scheme + authority;
}

void LoadServiceSettings() {
    for (int i = 0; i < ServiceCount; ++i) {
        // The one line that knows how the settings file is read.
        std::wstring stored = IniGetString(L"Services", kServices[i].key, L"", 2048);
        // Assigned even when empty, so loading again after a key was removed brings the default
        // back.
        ConfiguredBase[i] = NormalizeServiceBaseAddress(stored);
        // Judged on the stored text, since the normalized one is empty both for a missing key and
        // for a refused value, and only the latter is logged.
        bool blank = stored.find_first_not_of(L" \t") == std::wstring::npos;
        // The value itself is not logged: it could carry a user name or a key.
        if (ConfiguredBase[i].empty() && !blank)
            LogWriteWide("Settings", std::wstring(L"[Services] ") + kServices[i].key +
                                         L" ignored: not an http or https base address");
    }
}

// These getters return copies and take no lock, so the slots must not be written while another
// thread may call them.
std::wstring RadioBrowserBaseAddress() { return BaseOf(RadioBrowser); }
std::wstring TuneInBaseAddress() { return BaseOf(TuneIn); }
std::wstring IheartBaseAddress() { return BaseOf(Iheart); }
std::wstring ItunesBaseAddress() { return BaseOf(Itunes); }
std::wstring YouTubeApiBaseAddress() { return BaseOf(YouTubeApi); }
std::wstring ReleasesBaseAddress() { return BaseOf(Releases); }
std::wstring YtdlpReleasesBaseAddress() { return BaseOf(YtdlpReleases); }
