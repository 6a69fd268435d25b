// File types in Wine's real registry, read back from HKCU\Software\Classes
// itself (Wine does not show it merged into HKEY_CLASSES_ROOT): what
// registering writes, and that unregistering gives every extension back as
// it was, with another program's association and the key's other values.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "settings/file_types.h"

namespace {

const wchar_t kClasses[] = L"Software\\Classes\\";

std::wstring KeyPath(const std::wstring& name) { return kClasses + name; }

bool KeyExists(const std::wstring& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A string value of a key, "<none>" when the key or the value is missing.
std::wstring Value(const std::wstring& name, const wchar_t* value = nullptr) {
    wchar_t text[1024] = {};
    DWORD bytes = sizeof(text);
    if (RegGetValueW(HKEY_CURRENT_USER, KeyPath(name).c_str(), value, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
        ERROR_SUCCESS)
        return L"<none>";
    return text;
}

void SetValue(const std::wstring& name, const wchar_t* value, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(name).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void DeleteTree(const std::wstring& name) { RegDeleteTreeW(HKEY_CURRENT_USER, KeyPath(name).c_str()); }

std::wstring ProgramPath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

class FileTypes : public ::testing::Test {
protected:
    // The test prefix holds none of these keys; each case starts and ends
    // without them.
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        for (const wchar_t* extension : ::FileTypes) DeleteTree(extension);
        DeleteTree(kFileTypeProgId);
        DeleteTree(L"Other.Player");
    }
};

TEST_F(FileTypes, RegisterAndUnregisterGiveEachExtensionBackAsItWas) {
    // Another player owns .mp3, with its content type and open-with list;
    // .m4a has a content type but no default; .wav names our ProgID in other
    // letters, which does not count.
    SetValue(L".mp3", nullptr, L"Other.Player");
    SetValue(L".mp3", L"Content Type", L"audio/mpeg");
    SetValue(L".mp3\\OpenWithProgids", L"Other.Player", L"");
    SetValue(L".m4a", L"Content Type", L"audio/mp4");
    SetValue(L".wav", nullptr, L"quavelle.audiofile");
    EXPECT_FALSE(IsFileTypeRegistered(L".mp3"));
    EXPECT_FALSE(IsFileTypeRegistered(L".wav"));
    EXPECT_FALSE(IsFileTypeRegistered(L".flac"));

    RegisterAllFileTypes();
    for (const wchar_t* extension : ::FileTypes) {
        EXPECT_TRUE(IsFileTypeRegistered(extension)) << extension;
        EXPECT_EQ(Value(extension), kFileTypeProgId) << extension;
    }
    EXPECT_EQ(Value(kFileTypeProgId), L"Quavelle Audio File");
    EXPECT_EQ(Value(std::wstring(kFileTypeProgId) + L"\\shell\\open\\command"),
              L"\"" + ProgramPath() + L"\" \"%1\"");
    EXPECT_EQ(Value(L".mp3", L"Content Type"), L"audio/mpeg");
    EXPECT_EQ(Value(L".mp3\\OpenWithProgids", L"Other.Player"), L"");

    // Meanwhile another program takes .ogg: it is left to that program.
    SetValue(L".ogg", nullptr, L"Elsewhere.Ogg");

    UnregisterAllFileTypes();
    EXPECT_EQ(Value(L".mp3"), L"Other.Player") << "the previous association is back";
    EXPECT_EQ(Value(L".mp3", L"Content Type"), L"audio/mpeg");
    EXPECT_EQ(Value(L".mp3\\OpenWithProgids", L"Other.Player"), L"");
    EXPECT_EQ(Value(L".mp3", kPreviousDefaultValueName), L"<none>") << "nothing of ours is left";
    EXPECT_EQ(Value(L".m4a"), L"<none>");
    EXPECT_EQ(Value(L".m4a", L"Content Type"), L"audio/mp4");
    EXPECT_EQ(Value(L".wav"), L"quavelle.audiofile");
    EXPECT_EQ(Value(L".ogg"), L"Elsewhere.Ogg");
    EXPECT_FALSE(KeyExists(L".flac")) << "a key registering made goes with it";
    EXPECT_FALSE(KeyExists(L".m4v"));
    for (const wchar_t* extension : ::FileTypes) EXPECT_FALSE(IsFileTypeRegistered(extension)) << extension;
    EXPECT_TRUE(KeyExists(kFileTypeProgId)) << "the ProgID stays";
}

// Registering again after another program took one extension saves that
// program's association in its turn; with every extension ours, nothing is
// written at all.
TEST_F(FileTypes, OnlyExtensionsNotOursAreWritten) {
    RegisterAllFileTypes();
    SetValue(L".flac", nullptr, L"Other.Player");
    DeleteTree(std::wstring(kFileTypeProgId) + L"\\shell");
    RegisterAllFileTypes();
    EXPECT_EQ(Value(L".flac"), kFileTypeProgId);
    EXPECT_EQ(Value(std::wstring(kFileTypeProgId) + L"\\shell\\open\\command"),
              L"\"" + ProgramPath() + L"\" \"%1\"") << "the command is written while one extension needed it";

    DeleteTree(std::wstring(kFileTypeProgId) + L"\\shell");
    RegisterAllFileTypes();
    EXPECT_FALSE(KeyExists(std::wstring(kFileTypeProgId) + L"\\shell")) << "nothing needed registering";

    UnregisterAllFileTypes();
    EXPECT_EQ(Value(L".flac"), L"Other.Player");
    EXPECT_FALSE(KeyExists(L".mp3"));
}

TEST_F(FileTypes, OneExtensionAlone) {
    SetFileTypeRegistration(L".opus");
    EXPECT_TRUE(IsFileTypeRegistered(L".opus"));
    EXPECT_FALSE(IsFileTypeRegistered(L".mp3"));
    EXPECT_EQ(Value(kFileTypeProgId), L"Quavelle Audio File");
    UnregisterAllFileTypes();
    EXPECT_FALSE(KeyExists(L".opus"));
}

} // namespace
