#pragma once
// Text arguments of the public calls: paths, URLs and option texts arrive as
// `const void*`, UTF-16 when BASS_UNICODE is in the flags, else 8-bit.
// Any thread; these allocate, so never on the mixing thread.
#include <windows.h>

#include <string>

namespace bass_standin {

// The argument as UTF-16; 8-bit text is read in the ANSI code page (as the
// file system reads narrow paths). Empty for null.
std::wstring WideTextArg(const void* text, DWORD flags);
// The argument as 8-bit text: UTF-16 becomes UTF-8, 8-bit text passes as it
// is. Empty for null.
std::string NarrowTextArg(const void* text, DWORD flags);
// UTF-16 to UTF-8; empty for null or what does not convert.
std::string Utf8OfWide(const wchar_t* text);

} // namespace bass_standin
