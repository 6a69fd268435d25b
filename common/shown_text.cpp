/*
 * Returns short texts unchanged and cuts longer ones to 4096 units, or 4095 where a pair would
 * split.
 */
#include "common/shown_text.h"

std::wstring ShownText(const std::wstring& text) {
    if (text.size() <= kShownTextLimit) return text;
    std::size_t length = kShownTextLimit;
    const wchar_t last = text[length - 1];
    if (last >= 0xD800 && last <= 0xDBFF) --length;  // a lead surrogate without its trail
    return text.substr(0, length);
}
