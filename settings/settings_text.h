#pragma once
// Number and secret forms used in the settings file. Numbers always use a dot
// as the decimal separator, whatever the C locale of the process says.
#include <string>

// The leading number of a text, as the C library's wide text-to-double
// conversion reads it in the "C" locale (leading blanks, sign, digits,
// fraction, exponent); 0 when the text starts with no number, and for
// infinities, NaN and values beyond the range of a double, which no setting
// can use.
double ParseLeadingDouble(const wchar_t* text);

// The same, telling whether there was a usable number: false (and *value
// untouched) where ParseLeadingDouble gives 0 for want of one.
bool ParseLeadingNumber(const wchar_t* text, double* value);

// Fixed notation with the given number of decimals ("%.2f" in the "C" locale).
std::wstring FormatDecimal(double value, int decimals);

// Protects a text for the current user (CryptProtectData) and returns the
// stored form: kProtectedPrefix followed by the blob in base64. Empty in,
// empty out; empty when the system refuses.
inline constexpr wchar_t kProtectedPrefix[] = L"DPAPI:";
std::wstring ProtectSecret(const std::wstring& secret);

// The clear text of a stored form made by ProtectSecret; false when the value
// is not in that form or cannot be unprotected (another user, damaged blob).
bool UnprotectSecret(const std::wstring& stored, std::wstring* secret);
