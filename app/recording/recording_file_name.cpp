// Template expansion for recording file names. Pure code.
#include "app/recording/recording_file_name.h"

#include <cwchar>
#include <cwctype>

namespace {

struct TemplateToken {
    const wchar_t* placeholder;
    const wchar_t* code;
};

// Replaced row by row in this order.
constexpr TemplateToken kRecordingTemplateTokens[] = {
    {L"{ann\u00e9e}", L"%Y"}, {L"{annee}", L"%Y"},  {L"{mois}", L"%m"},   {L"{jour}", L"%d"},
    {L"{heure}", L"%H"},      {L"{minute}", L"%M"}, {L"{seconde}", L"%S"}, {L"{year}", L"%Y"},
    {L"{month}", L"%m"},      {L"{day}", L"%d"},    {L"{hour}", L"%H"},   {L"{min}", L"%M"},
    {L"{second}", L"%S"},     {L"{sec}", L"%S"},
};

constexpr wchar_t kDefaultTemplate[] = L"%Y-%m-%d_%H-%M-%S";
constexpr size_t kMaxNameLength = 255;

// The conversions every C runtime the player runs on defines; any other
// (and a lone "%" at the end) would make the time formatting abort.
bool IsKnownConversion(wchar_t c) { return c != 0 && std::wcschr(L"aAbBcdHIjmMpSUwWxXyYzZ%", c) != nullptr; }

// The template with every unknown conversion turned into literal text.
std::wstring EscapeUnknownConversions(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%') {
            out += text[i];
            continue;
        }
        wchar_t next = i + 1 < text.size() ? text[i + 1] : 0;
        if (next == L'#' && i + 2 < text.size() && text[i + 2] != L'%' && IsKnownConversion(text[i + 2])) {
            out.append(text, i, 3);
            i += 2;
        } else if (IsKnownConversion(next)) {
            out += L'%';
            out += next;
            ++i;
        } else {
            out += L"%%";
        }
    }
    return out;
}

// Empty when the expansion is empty or longer than a name may be. The
// buffer is far larger than any expansion of the format, so the runtime
// never meets one that does not fit (some runtimes abort on that too).
std::wstring FormatTime(const std::wstring& format, const std::tm& local) {
    if (format.empty()) return {};
    std::wstring buffer(format.size() * 64 + 256, L'\0');
    size_t written = std::wcsftime(buffer.data(), buffer.size(), format.c_str(), &local);
    if (written > kMaxNameLength) return {};
    buffer.resize(written);
    return buffer;
}

// The time formatting of some runtimes aborts on fields out of range.
bool IsValidTime(const std::tm& t) {
    return t.tm_sec >= 0 && t.tm_sec <= 60 && t.tm_min >= 0 && t.tm_min <= 59 && t.tm_hour >= 0 && t.tm_hour <= 23 &&
           t.tm_mday >= 1 && t.tm_mday <= 31 && t.tm_mon >= 0 && t.tm_mon <= 11 && t.tm_year >= 0 &&
           t.tm_year <= 8099 && t.tm_wday >= 0 && t.tm_wday <= 6 && t.tm_yday >= 0 && t.tm_yday <= 365;
}

bool IsRefusedCharacter(wchar_t c) { return c < 32 || std::wcschr(L"<>:\"/\\|?*", c) != nullptr; }

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices whatever follows their
// first dot.
bool IsDeviceName(const std::wstring& name) {
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
    if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL") return true;
    return stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
           stem[3] >= L'1' && stem[3] <= L'9';
}

// One plain name: refused characters become "_", leading and trailing dots
// and spaces go (so ".." is nothing), a device name gets a "_" in front.
std::wstring PlainFileName(const std::wstring& text) {
    std::wstring name = text;
    for (wchar_t& c : name)
        if (IsRefusedCharacter(c)) c = L'_';
    size_t first = name.find_first_not_of(L". ");
    if (first == std::wstring::npos) return {};
    size_t last = name.find_last_not_of(L". ");
    name = name.substr(first, last - first + 1);
    if (IsDeviceName(name)) name.insert(0, 1, L'_');
    return name;
}

}  // namespace

std::wstring ConvertTemplateTokens(const std::wstring& recordingTemplate) {
    std::wstring text = recordingTemplate;
    for (const TemplateToken& token : kRecordingTemplateTokens) {
        size_t placeholderLength = std::wcslen(token.placeholder);
        size_t codeLength = std::wcslen(token.code);
        for (size_t at = text.find(token.placeholder); at != std::wstring::npos;
             at = text.find(token.placeholder, at + codeLength))
            text.replace(at, placeholderLength, token.code);
    }
    return text;
}

const wchar_t* RecordingExtension(int format) {
    switch (format) {
    case 1: return L".mp3";
    case 2: return L".ogg";
    case 3: return L".flac";
    default: return L".wav";
    }
}

std::wstring ExpandRecordingFileName(const std::wstring& recordingTemplate, const std::tm& when, int format) {
    std::tm local = when;
    if (!IsValidTime(local)) {
        local = {};
        local.tm_mday = 1;
        local.tm_year = 70;
        local.tm_wday = 4;
    }
    std::wstring name = PlainFileName(FormatTime(EscapeUnknownConversions(ConvertTemplateTokens(recordingTemplate)), local));
    if (name.empty()) name = FormatTime(kDefaultTemplate, local);
    return name + RecordingExtension(format);
}
