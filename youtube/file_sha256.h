#pragma once
// SHA-256 of a file through the system's cryptography interface. Any thread.
#include <string>

// 64 lower-case hex digits; empty when the file cannot be read.
std::string FileSha256Hex(const std::wstring& path);
