/*
 * Walks the format once, copying plain text and handing each percent sign to DirectiveLength,
 * which tells how many characters to replace by the next argument.
 */
#include "common/fill_format.h"

namespace {

// The length of the directive at `at` that takes an argument; 0 for any other.
size_t DirectiveLength(const std::wstring& format, size_t at) {
    // compare stops at the end of the string, so a lone final percent sign simply fails to match.
    if (format.compare(at, 2, L"%d") == 0 || format.compare(at, 2, L"%s") == 0) return 2;
    if (format.compare(at, 3, L"%ls") == 0) return 3;
    if (at + 3 < format.size() && format[at + 1] == L'.' && format[at + 2] >= L'0' && format[at + 2] <= L'9' &&
        format[at + 3] == L'f')
        return 4;
    return 0;
}

}  // namespace

std::wstring FillFormat(const std::wstring& format, const std::vector<std::wstring>& arguments) {
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') {
            out.push_back(format[i]);
            continue;
        }
        // Tested before the directives, so "%%d" gives "%d" and uses no argument.
        if (format.compare(i, 2, L"%%") == 0) {
            out.push_back(L'%');
            ++i;
            continue;
        }
        const size_t length = DirectiveLength(format, i);
        if (length == 0) {
            out.push_back(L'%');
            continue;
        }
        if (next < arguments.size()) out += arguments[next];
        ++next;
        // The loop's own step adds the last character: "%.2f" moves 3 here and 1 there.
        i += length - 1;
    }
    return out;
}
