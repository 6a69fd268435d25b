#pragma once
// The host's view of Wine processes, read through the Z: drive from the
// host's /proc: what the benchmarks measure CPU by, in nanoseconds, where
// Windows' own counters under Wine come in ticks of 10 ms. The host's
// /proc/self is no help: Wine resolves it in its server, not in the process
// that asks.
#include <string>

namespace testing_support {

// A host file's bytes ("/proc/<pid>/stat"); empty when it cannot be read.
std::string ReadHostFile(const std::string& path);

// The host's process id of the Wine process whose command line's first word
// holds `part` (a program's path or name, with '\' for '/'); empty when none.
std::string HostPidOf(const std::string& part);

// A host thread's time on a processor in seconds, counted in nanoseconds
// (its schedstat); negative when it cannot be read. A Wine process's main
// thread is its first host thread: its id is the process's.
double HostThreadSeconds(const std::string& pid, const std::string& tid);

}  // namespace testing_support
