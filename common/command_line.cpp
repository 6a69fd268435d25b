/*
 * Splits in a single pass over the text, with no system call. The program's name is skipped first,
 * then one loop gathers each argument in arg while pending backslashes and the quote state decide
 * what the next character means. Backslashes are held back until the character after them shows
 * whether they escape a quote.
 */
#include "common/command_line.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> CommandLineArgumentsOf(const std::wstring& commandLine) {
    std::vector<std::wstring> args;
    const size_t n = commandLine.size();
    size_t at = 0;
    // The program's name: no escapes in it.
    if (at < n && commandLine[at] == L'"') {
        ++at;
        while (at < n && commandLine[at] != L'"') ++at;
        if (at < n) ++at;
    } else {
        while (at < n && !IsBlank(commandLine[at])) ++at;
    }
    while (at < n && IsBlank(commandLine[at])) ++at;

    std::wstring arg;
    // Lets a bare pair of quotes yield an empty argument, since arg alone cannot show that one
    // began.
    bool started = false;
    int quotes = 0;         // odd while inside quotes
    size_t backslashes = 0;
    while (at < n) {
        const wchar_t c = commandLine[at];
        if (IsBlank(c) && quotes == 0) {
            arg.append(backslashes, L'\\');
            backslashes = 0;
            args.push_back(std::move(arg));
            arg.clear();
            started = false;
            while (at < n && IsBlank(commandLine[at])) ++at;
            continue;
        }
        started = true;
        if (c == L'\\') {
            ++backslashes;
            ++at;
            continue;
        }
        if (c == L'"') {
            // Three backslashes before a quote give one backslash and a literal quote; two give
            // one backslash, and the quote toggles quoting.
            arg.append(backslashes / 2, L'\\');
            if (backslashes % 2 == 0) {
                ++quotes;
            } else {
                arg += L'"';
            }
            backslashes = 0;
            ++at;
            // Quotes in a row: each third is a literal quote.
            while (at < n && commandLine[at] == L'"') {
                if (++quotes == 3) {
                    arg += L'"';
                    quotes = 0;
                }
                ++at;
            }
            // Two means the quoted part opened and closed again, so blanks separate once more.
            if (quotes == 2) quotes = 0;
            continue;
        }
        arg.append(backslashes, L'\\');
        backslashes = 0;
        arg += c;
        ++at;
    }
    if (started) {
        arg.append(backslashes, L'\\');
        args.push_back(std::move(arg));
    }
    return args;
}
