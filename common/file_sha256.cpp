// SHA-256 of a file (CNG), read in 64 KiB blocks. Any thread.
#include "common/file_sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

std::string FileSha256Hex(const std::wstring& path) {
    // Sharing only reads makes the open fail while another handle can write to the file, and keeps
    // writers out until CloseHandle. That hold ends before the digest is returned.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string hex;
    if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
        BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
        std::vector<unsigned char> buffer(65536);
        DWORD got = 0;
        bool ok = true;
        while (ok) {
            ok = ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != FALSE;
            // A successful read of 0 bytes is the end of the file and leaves ok true; a failed
            // read leaves it false, so no digest of a partial file comes out.
            if (!ok || got == 0) break;
            ok = BCRYPT_SUCCESS(BCryptHashData(hash, buffer.data(), got, 0));
        }
        unsigned char digest[32];
        if (ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof(digest), 0))) {
            static const char kHex[] = "0123456789abcdef";
            for (unsigned char byte : digest) {
                // High half first, so byte 0x0A becomes "0a".
                hex += kHex[byte >> 4];
                hex += kHex[byte & 0x0F];
            }
        }
    }
    // The hash goes before the provider it was created from; either is null if its creation
    // failed.
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    CloseHandle(file);
    return hex;
}
