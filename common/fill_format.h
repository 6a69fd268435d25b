#pragma once
// Filling a translated format without handing it to a printf-style function:
// a translation cannot then misuse the arguments. No Win32; any thread.
#include <string>
#include <vector>

// Each %d, %s, %ls or %.Nf (N one digit) takes the next already formatted
// argument and %% becomes %; any other directive is left as written, and
// missing arguments give nothing.
std::wstring FillFormat(const std::wstring& format, const std::vector<std::wstring>& arguments);
