#pragma once
// SHA-256 of a file through the system's cryptography interface (CNG): the
// digest that decides whether a downloaded program or update may ever run.
// Any thread.
#include <string>

// 64 lower-case hex digits of the file's bytes; empty when it cannot be read
// whole.
std::string FileSha256Hex(const std::wstring& path);
