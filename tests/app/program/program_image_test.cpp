// What the built Quavelle.exe carries besides its code: the two exports for
// outside tools (by name and ordinal), the icon group and the manifest; the
// shipped copy carries the same, without its debug information, which lies
// in a file of its own that the copy names.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <map>
#include <string>

#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"

using testing_support::PlayerExePath;
using testing_support::ReadFileBytes;

namespace {

// Examines the executable in three ways: as raw bytes, as a mapped module and as a container of
// resources. ReadExports and ReadSections parse the PE headers out of a string holding the whole
// file, return false when the DOS or NT headers do not fit, and otherwise fill a struct for the
// tests to compare. The parameterized cases run once for the build output and once for the
// packaged copy, chosen by a bool. The last test reads both files and the separate debug file
// together.
struct ExportTable {
    std::string moduleName;
    std::map<std::string, DWORD> ordinals;  // name -> ordinal
};

// Reads the export directory from the file itself, without loading it.
bool ReadExports(const std::string& image, ExportTable& out) {
    // True when size bytes from offset lie inside the file; a range that ends exactly at the last
    // byte still fits.
    auto at = [&](size_t offset, size_t size) { return offset + size <= image.size(); };
    if (!at(0, sizeof(IMAGE_DOS_HEADER))) return false;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || !at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS64))) return false;
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
    // The 32-bit optional header has a different layout, so the data directory may be read through
    // the 64-bit struct only after the magic number matches.
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return false;
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0) return false;
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    // Turns an address relative to the loaded image into a position in the file, as sections lie
    // at different places in each. With VirtualAddress 0x3000, raw size 0x200 and raw data at
    // 0x1800, 0x3010 becomes 0x1810, while 0x3200 is already outside. Addresses past a section's
    // raw data have no bytes in the file and are not found.
    auto fileOffset = [&](DWORD rva, size_t& offset) {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
                offset = rva - s.VirtualAddress + s.PointerToRawData;
                return true;
            }
        }
        return false;
    };
    size_t exportOffset = 0;
    if (!fileOffset(dir.VirtualAddress, exportOffset) || !at(exportOffset, sizeof(IMAGE_EXPORT_DIRECTORY)))
        return false;
    auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image.data() + exportOffset);
    size_t nameOffset = 0;
    if (!fileOffset(exports->Name, nameOffset)) return false;
    out.moduleName = image.c_str() + nameOffset;
    size_t names = 0, ordinals = 0;
    if (!fileOffset(exports->AddressOfNames, names) || !fileOffset(exports->AddressOfNameOrdinals, ordinals))
        return false;
    // Two parallel arrays: entry i of the first is the 4-byte address of a name, entry i of the
    // second the 2-byte index that belongs to it. They are copied with memcpy because a position
    // in a byte string promises no alignment.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (!at(names + i * 4, 4) || !at(ordinals + i * 2, 2)) return false;
        DWORD nameRva;
        WORD index;
        std::memcpy(&nameRva, image.data() + names + i * 4, 4);
        std::memcpy(&index, image.data() + ordinals + i * 2, 2);
        size_t one = 0;
        if (!fileOffset(nameRva, one)) return false;
        // The stored index counts from 0 and the public ordinal from Base: with Base 1, index 0
        // gives ordinal 1.
        out.ordinals[image.c_str() + one] = exports->Base + index;
    }
    return true;
}

// The program as the package ships it.
std::wstring PackagedExePath() { return testing_support::BuildDir() + L"\\package\\Quavelle\\Quavelle.exe"; }

// Section names, long ones (".debug_info", ".gnu_debuglink") read from the
// string table that "/offset" points into; and the contents of one section.
struct Sections {
    std::map<std::string, std::string> contents;
};

bool ReadSections(const std::string& image, Sections& out) {
    auto at = [&](size_t offset, size_t size) { return offset + size <= image.size(); };
    if (!at(0, sizeof(IMAGE_DOS_HEADER))) return false;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if (!at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS64))) return false;
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    // The string table follows directly after the symbol table, whose records are 18 bytes each: a
    // table at 1000 with 10 symbols puts the strings at 1180. The casts keep the sum from wrapping
    // at 32 bits.
    const size_t strings = size_t(nt->FileHeader.PointerToSymbolTable) + size_t(nt->FileHeader.NumberOfSymbols) * 18;
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER& s = sections[i];
        // A name that uses all 8 bytes has no terminator, so the length is capped at 8.
        std::string name(reinterpret_cast<const char*>(s.Name), strnlen(reinterpret_cast<const char*>(s.Name), 8));
        // "/4" means the name starts 4 bytes into the string table, just after its size field. The
        // length test keeps a lone "/" away from stoul, which throws when there are no digits.
        if (name.size() > 1 && name[0] == '/') {
            const size_t offset = strings + std::stoul(name.substr(1));
            if (!at(offset, 1)) return false;
            name = image.c_str() + offset;
        }
        if (!at(s.PointerToRawData, s.SizeOfRawData)) return false;
        // Keyed by name, so if two sections shared one, the later would replace the earlier.
        out.contents[name] = image.substr(s.PointerToRawData, s.SizeOfRawData);
    }
    return true;
}

class ProgramImage : public testing::TestWithParam<bool> {
protected:
    std::wstring Path() const { return GetParam() ? PackagedExePath() : PlayerExePath(); }
};

INSTANTIATE_TEST_SUITE_P(BuiltAndShipped, ProgramImage, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Shipped" : "Built"; });

TEST_P(ProgramImage, ExportsProcessLookupByNameAndOrdinal) {
    std::string image = ReadFileBytes(Path());
    ASSERT_FALSE(image.empty()) << "Quavelle.exe not built";
    ExportTable table;
    ASSERT_TRUE(ReadExports(image, table));
    EXPECT_EQ(table.moduleName, "Quavelle.exe");
    // operator[] adds a missing name with ordinal 0, so an absent export fails here as 0 against
    // 1.
    EXPECT_EQ(table.ordinals["FindProcess"], 1u);
    EXPECT_EQ(table.ordinals["getProcessHandle"], 2u);
}

TEST_P(ProgramImage, ExportsResolveInALoadedCopy) {
    testing_support::TempDir dir;
    std::wstring copy = dir.file(L"Quavelle.exe");
    ASSERT_TRUE(CopyFileW(Path().c_str(), copy.c_str(), FALSE));
    // This flag maps the program without loading its imports or running its entry point, while
    // GetProcAddress still works on the handle.
    HMODULE module = LoadLibraryExW(copy.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    FARPROC byName = GetProcAddress(module, "FindProcess");
    EXPECT_NE(byName, nullptr);
    // MAKEINTRESOURCEA passes the number in place of a name pointer, which makes this a lookup by
    // ordinal; both ways must lead to the same address.
    EXPECT_EQ(reinterpret_cast<FARPROC>(GetProcAddress(module, MAKEINTRESOURCEA(1))), byName);
    FARPROC handleByName = GetProcAddress(module, "getProcessHandle");
    EXPECT_NE(handleByName, nullptr);
    EXPECT_EQ(reinterpret_cast<FARPROC>(GetProcAddress(module, MAKEINTRESOURCEA(2))), handleByName);
    FreeLibrary(module);
}

#pragma pack(push, 2)
// Packed to 2 bytes to match the resource: an entry takes 14 bytes and the first starts at offset
// 6. Default alignment would make that 16 and 8, and every field read would be shifted.
struct IconDirEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct IconDir {
    WORD reserved, type, count;
    IconDirEntry entries[1];
};
#pragma pack(pop)

TEST_P(ProgramImage, IconGroupAndManifest) {
    HMODULE module = LoadLibraryExW(Path().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(99), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    auto* dir = static_cast<const IconDir*>(LockResource(LoadResource(module, group)));
    ASSERT_NE(dir, nullptr);
    // Fatal on a mismatch, because the loop below reads six entries.
    ASSERT_EQ(dir->count, 6);
    int expected[] = {256, 128, 64, 48, 32, 16};
    for (int i = 0; i < 6; ++i) {
        // A byte cannot hold 256, so the format stores that width as 0.
        int width = dir->entries[i].width ? dir->entries[i].width : 256;
        EXPECT_EQ(width, expected[i]);
        EXPECT_EQ(dir->entries[i].bitCount, 32);
    }
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    // Resource data carries no terminator, so the length comes from SizeofResource. The string is
    // a copy of its own.
    std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                     SizeofResource(module, manifest));
    for (const char* needle : {"Brindlemark.Quavelle", "1.24.0.0", "asInvoker", "Microsoft.Windows.Common-Controls",
                               "true/PM", "longPathAware", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(text.find(needle), std::string::npos) << needle;
    FreeLibrary(module);
}

// The debug information went to a file beside the package, which the shipped
// program names; the built one keeps its own.
TEST(ProgramImage, TheShippedProgramNamesItsDebugFileInsteadOfCarryingIt) {
    Sections built, shipped;
    ASSERT_TRUE(ReadSections(ReadFileBytes(PlayerExePath()), built));
    ASSERT_TRUE(ReadSections(ReadFileBytes(PackagedExePath()), shipped));
    EXPECT_EQ(built.contents.count(".debug_info"), 1u);
    // rfind with position 0 tests only for a prefix: ".debug_info" gives 0 and fails, ".text"
    // gives npos and passes.
    for (const auto& [name, contents] : shipped.contents) EXPECT_NE(name.rfind(".debug_", 0), 0u) << name;
    ASSERT_EQ(shipped.contents.count(".gnu_debuglink"), 1u);
    // The section holds the file name, a terminator, padding and a checksum; comparing as a C
    // string stops at the terminator and leaves the rest out.
    EXPECT_STREQ(shipped.contents[".gnu_debuglink"].c_str(), "Quavelle.debug");
    Sections debug;
    ASSERT_TRUE(ReadSections(ReadFileBytes(testing_support::BuildDir() + L"\\package\\Quavelle.debug"), debug));
    EXPECT_EQ(debug.contents.count(".debug_info"), 1u);
}

} // namespace
