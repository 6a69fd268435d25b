#pragma once
// Reaching the Unix side of Wine from a test: running a shell script (for
// programs such as the sound server's tools, or a Windows program started
// with a Unix environment of its own) and Unix forms of Windows paths.
#include <string>

namespace testing_support {

// Starts /bin/sh -c script, with the test's environment. The script may hold
// no double quotes or backslashes (false then, and when it cannot start).
// Wine hands back no process for a Unix program: a caller that needs to know
// when the script is done has it make a file and waits for that.
bool RunUnixShell(const std::string& script);

// The Unix path Wine maps a Windows path to; empty when it has none.
std::string UnixPath(const std::wstring& windowsPath);

} // namespace testing_support
