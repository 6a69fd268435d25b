/*
 * Reads the host's /proc with ordinary Windows file calls to find a process and its processor
 * time.
 */
#include "tests/support/host_processes.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace testing_support {

std::string ReadHostFile(const std::string& path) {
    std::string out;
    HANDLE f = CreateFileA(("Z:" + path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(f);
    return out;
}

std::string HostPidOf(const std::string& part) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
    std::string found;
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string pid = entry.cFileName;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string program = ReadHostFile("/proc/" + pid + "/cmdline");
        // The arguments in cmdline are separated by NULs, so this keeps the program alone and a
        // match in a later argument does not count.
        program.resize(strnlen(program.c_str(), program.size()));
        std::replace(program.begin(), program.end(), '/', '\\');
        if (program.find(part) != std::string::npos) found = pid;
    } while (found.empty() && FindNextFileA(find, &entry));
    FindClose(find);
    return found;
}

double HostThreadSeconds(const std::string& pid, const std::string& tid) {
    if (pid.empty() || tid.empty()) return -1.0;
    const std::string text = ReadHostFile("/proc/" + pid + "/task/" + tid + "/schedstat");
    if (text.empty()) return -1.0;
    // The first number in schedstat is the time run, and atof stops at the space after it:
    // 2500000000 gives 2.5.
    return std::atof(text.c_str()) / 1e9;
}

}  // namespace testing_support
