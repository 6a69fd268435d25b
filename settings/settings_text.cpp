// Locale-independent numbers and the protected form of secrets.
#include "settings/settings_text.h"

#include <windows.h>
#include <wincrypt.h>

#include <charconv>
#include <cmath>
#include <cwctype>
#include <string_view>
#include <vector>

// Converts setting values between text and numbers, and between a clear secret and its stored
// text. ParseLeadingDouble wraps ParseLeadingNumber and turns its failure into 0, so a caller that
// must tell "0" from "no number" needs the latter. FormatDecimal goes the other way. ProtectSecret
// encrypts first and then writes the blob as prefixed base64, and UnprotectSecret undoes these
// steps in reverse order, so a change to prefix, alphabet or byte layout must be made on both
// sides. The functions share no changing state, only the constant alphabet.
double ParseLeadingDouble(const wchar_t* text) {
    double value = 0.0;
    return ParseLeadingNumber(text, &value) ? value : 0.0;
}

// Leaves *number alone unless it returns true, so a caller can put its default there first. Text
// after the number is ignored: L" +2.5dB" loses its blank and plus sign, is copied as "2.5dB" and
// gives 2.5.
bool ParseLeadingNumber(const wchar_t* text, double* number) {
    if (!text) return false;
    while (*text && std::iswspace(*text)) ++text;
    // from_chars takes no '+' and stops at the first character that does not
    // belong to the number, like wcstod; non-ASCII ends the number.
    std::string narrow;
    if (*text == L'+') ++text;
    // The cap bounds the copy for a very long value; characters after the first 512 have no
    // influence on the result.
    for (const wchar_t* p = text; *p && *p < 0x80 && narrow.size() < 512; ++p) {
        narrow.push_back(static_cast<char>(*p));
    }
    double value = 0.0;
    // The general format takes plain and exponent forms, so "1e3" gives 1000, but no hexadecimal:
    // "0x10" stops at the x and gives 0. It also accepts "inf" and "nan" without an error, which
    // is why the finite check below is needed besides the error code.
    auto result = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value,
                                  std::chars_format::general);
    // Overflow and underflow are no usable number either.
    if (result.ec != std::errc() || !std::isfinite(value)) return false;
    *number = value;
    return true;
}

std::wstring FormatDecimal(double value, int decimals) {
    // The largest double has 309 digits before the dot; with sign and dot that is 311 characters,
    // which leaves room for 89 decimals.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed,
                                decimals);
    // Reached when the requested decimals do not fit the buffer; the result is still a readable
    // number.
    if (result.ec != std::errc()) return L"0";
    // to_chars writes no terminating null, so the end of the text comes from result.ptr. The
    // digits are ASCII and widen one to one.
    return std::wstring(buffer, result.ptr);
}

namespace {

// The position of a character is its 6-bit value, so the order must not change: stored secrets
// would decode to other bytes.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four 6-bit characters. The single byte 0x4D
// becomes 0x4D0000, whose top two groups are 19 and 16, and gives "TQ==".
std::wstring EncodeBase64(const BYTE* data, size_t size) {
    std::wstring out;
    for (size_t i = 0; i < size; i += 3) {
        unsigned int chunk = data[i] << 16;
        if (i + 1 < size) chunk |= data[i + 1] << 8;
        if (i + 2 < size) chunk |= data[i + 2];
        out.push_back(kBase64[(chunk >> 18) & 63]);
        out.push_back(kBase64[(chunk >> 12) & 63]);
        // A last group of one or two bytes is filled up with '=', so the length stays a multiple
        // of four.
        out.push_back(i + 1 < size ? kBase64[(chunk >> 6) & 63] : L'=');
        out.push_back(i + 2 < size ? kBase64[chunk & 63] : L'=');
    }
    return out;
}

// Collects 6 bits per character and emits a byte whenever 8 are pending. "TQ==" gives 19 * 64 + 16
// = 1232 with 12 bits; shifted right by the 4 left over, that is 0x4D. On false, *out may already
// hold the bytes decoded so far.
bool DecodeBase64(std::wstring_view text, std::vector<BYTE>* out) {
    out->clear();
    unsigned int chunk = 0;
    int bits = 0;
    for (wchar_t c : text) {
        if (c == L'=') break;
        // The range check comes before the narrowing cast: U+0141 would otherwise be cut to 0x41
        // and pass as 'A'. The search length of 64 keeps the terminating null out of the alphabet.
        const char* found = c < 0x80 ? std::char_traits<char>::find(kBase64, 64, static_cast<char>(c))
                                     : nullptr;
        if (!found) return false;
        // Bits already emitted move up and finally out of the unsigned value; at most 12 pending
        // bits matter, so the wrap-around does no harm.
        chunk = (chunk << 6) | static_cast<unsigned int>(found - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out->push_back(static_cast<BYTE>((chunk >> bits) & 0xFF));
        }
    }
    return true;
}

} // namespace

std::wstring ProtectSecret(const std::wstring& secret) {
    if (secret.empty()) return std::wstring();
    DATA_BLOB in{};
    // DATA_BLOB has no const pointer; the cast is only for the type, as the call reads its input.
    in.pbData = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(secret.data()));
    // The size is in bytes without the terminating null: 10 characters make 20 bytes, and
    // UnprotectSecret divides by the same character size.
    in.cbData = static_cast<DWORD>(secret.size() * sizeof(wchar_t));
    DATA_BLOB out{};
    // With this flag the call fails instead of showing a prompt.
    if (!CryptProtectData(&in, L"Quavelle", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
        return std::wstring();
    }
    // Encode before the release below, because the blob's memory belongs to the system call's
    // result until LocalFree.
    std::wstring stored = kProtectedPrefix + EncodeBase64(out.pbData, out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return stored;
}

bool UnprotectSecret(const std::wstring& stored, std::wstring* secret) {
    std::wstring_view prefix(kProtectedPrefix);
    // A value with nothing after the prefix is refused as well, and so is plain text without the
    // prefix. On every false return *secret keeps its old content.
    if (stored.size() <= prefix.size() || stored.compare(0, prefix.size(), prefix) != 0) return false;
    std::vector<BYTE> blob;
    if (!DecodeBase64(std::wstring_view(stored).substr(prefix.size()), &blob) || blob.empty()) {
        return false;
    }
    DATA_BLOB in{};
    in.pbData = blob.data();
    in.cbData = static_cast<DWORD>(blob.size());
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        return false;
    }
    // The blob carries no terminating null, so the length must come from its byte count.
    secret->assign(reinterpret_cast<const wchar_t*>(out.pbData), out.cbData / sizeof(wchar_t));
    // This buffer holds the clear text; it is wiped before LocalFree because freeing does not
    // erase it. The copy in *secret is left for the caller to handle.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}
