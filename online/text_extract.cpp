#include "online/text_extract.h"

#include <climits>
#include <cwctype>

namespace {

bool IsJsonBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

size_t SkipBlanks(std::wstring_view json, size_t at) {
    while (at < json.size() && IsJsonBlank(json[at])) ++at;
    return at;
}

// Where the value of the first `"key":` begins (blanks allowed around the
// colon), the blanks after the colon skipped; with `stringOnly`, of the first
// whose value is a quoted string. npos when there is none. An occurrence of
// "key" that no colon follows (a string value) is passed over. The blanks
// after an occurrence end before the next one, so the text is walked once.
size_t ValueAfterKey(std::wstring_view json, std::wstring_view key, bool stringOnly = false) {
    std::wstring quoted;
    quoted.reserve(key.size() + 2);
    quoted += L'"';
    quoted += key;
    quoted += L'"';
    for (size_t at = json.find(quoted); at != std::wstring_view::npos; at = json.find(quoted, at + 1)) {
        const size_t colon = SkipBlanks(json, at + quoted.size());
        if (colon >= json.size() || json[colon] != L':') continue;
        const size_t value = SkipBlanks(json, colon + 1);
        if (!stringOnly || (value < json.size() && json[value] == L'"')) return value;
    }
    return std::wstring_view::npos;
}

// A quote after an odd number of backslashes is part of the string; after an
// even number (a value ending in an escaped backslash) it ends it. The runs
// of backslashes before successive quotes do not overlap, so a scan that
// asks this at every quote stays linear.
bool IsEscapedQuote(std::wstring_view text, size_t quote) {
    size_t backslashes = 0;
    while (backslashes < quote && text[quote - 1 - backslashes] == L'\\') ++backslashes;
    return backslashes % 2 == 1;
}

// The quoted value whose first character is json[start]: up to the first
// quote that starts it (empty value) or is not escaped.
std::wstring QuotedValue(std::wstring_view json, size_t start) {
    size_t end = start;
    while (end < json.size()) {
        if (json[end] == L'"' && (end == start || !IsEscapedQuote(json, end))) break;
        ++end;
    }
    return std::wstring(json.substr(start, end - start));
}

}  // namespace

int JsonGetInt(std::wstring_view json, std::wstring_view key) {
    size_t at = ValueAfterKey(json, key);
    if (at == std::wstring_view::npos) return 0;
    while (at < json.size() && std::iswspace(json[at])) ++at;
    bool negative = false;
    if (at < json.size() && (json[at] == L'+' || json[at] == L'-')) negative = json[at++] == L'-';
    long long value = 0;
    while (at < json.size() && json[at] >= L'0' && json[at] <= L'9') {
        value = value * 10 + (json[at++] - L'0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

std::wstring JsonGetString(std::wstring_view json, std::wstring_view key) {
    const size_t at = ValueAfterKey(json, key, true);
    if (at == std::wstring_view::npos) return {};
    return QuotedValue(json, at + 1);
}

std::wstring JsonGetValue(std::wstring_view json, std::wstring_view key) {
    const size_t at = ValueAfterKey(json, key);
    if (at == std::wstring_view::npos || at >= json.size()) return {};
    if (json[at] == L'"') return QuotedValue(json, at + 1);
    const size_t end = json.find_first_of(L",}]", at);
    return std::wstring(json.substr(at, end == std::wstring_view::npos ? std::wstring_view::npos : end - at));
}

void ForEachJsonObject(std::wstring_view json, const std::function<void(std::wstring_view object)>& visitor) {
    size_t position = 0;
    for (;;) {
        const size_t open = json.find(L'{', position);
        if (open == std::wstring_view::npos) return;
        int depth = 1;
        bool inString = false;
        size_t i = open + 1;
        for (; i < json.size(); ++i) {
            const wchar_t c = json[i];
            if (c == L'"' && !IsEscapedQuote(json, i)) {
                inString = !inString;
            } else if (!inString) {
                if (c == L'{') ++depth;
                else if (c == L'}' && --depth == 0) break;
            }
        }
        if (depth != 0) return;
        visitor(json.substr(open, i - open + 1));
        position = i + 1;
    }
}

std::wstring_view JsonArrayText(std::wstring_view json, size_t openBracket) {
    if (openBracket >= json.size() || json[openBracket] != L'[') return {};
    int depth = 1;
    bool inString = false;
    for (size_t i = openBracket + 1; i < json.size(); ++i) {
        const wchar_t c = json[i];
        if (c == L'"' && !IsEscapedQuote(json, i)) {
            inString = !inString;
        } else if (!inString) {
            if (c == L'[') ++depth;
            else if (c == L']' && --depth == 0) return json.substr(openBracket, i - openBracket + 1);
        }
    }
    return json.substr(openBracket);
}

std::wstring OpmlAttribute(std::wstring_view element, std::wstring_view name) {
    std::wstring pattern(name);
    pattern += L"=\"";
    size_t at = element.find(pattern);
    while (at != std::wstring_view::npos && at > 0 && !std::iswspace(element[at - 1]))
        at = element.find(pattern, at + 1);
    if (at == std::wstring_view::npos) return {};
    const size_t start = at + pattern.size();
    const size_t end = element.find(L'"', start);
    if (end == std::wstring_view::npos) return {};
    return std::wstring(element.substr(start, end - start));
}
