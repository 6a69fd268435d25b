#pragma once
// The arguments of a command line after the program's name, split as
// CommandLineToArgvW splits them: blanks (space, tab) separate arguments
// outside quotes; 2n backslashes before a quote are n backslashes and the
// quote opens or closes a quoted part, 2n + 1 are n and a quote; other
// backslashes are themselves; inside quotes, a third quote in a row is a
// quote. The program's name ends at its closing quote, or at the first
// blank when it is not quoted. The start splits its command line before its
// window shows, and the shell library that holds CommandLineToArgvW takes
// Wine several milliseconds to load.
#include <string>
#include <vector>

std::vector<std::wstring> CommandLineArgumentsOf(const std::wstring& commandLine);
