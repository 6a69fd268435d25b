#pragma once
// The settings file "Quavelle.ini" (at IniPath), held in memory: the one way
// for every part of the player to read and write its keys. Effect presets,
// [Hotkeys], the Options dialog and the yt-dlp self-update ([YouTube]
// YtdlpVersion) use these functions, never the system's profile functions
// (GetPrivateProfileStringW and friends): those search the file per read and
// rewrite all of it per write, which takes minutes with a long saved playlist.
//
// Reading answers from memory with the profile functions' rules: section and
// key names match without regard to case; the first section of a name and
// its first key win; values come trimmed, with one pair of quotes around them
// dropped. The file is read once and again only when another program (a
// second instance, a text editor) has changed it; changes made here and not
// yet saved are then applied again on top of what it wrote. A long section (a
// saved playlist) is left in the file until it is first used, so the other
// settings are there before its memory is touched.
//
// Writing changes memory only. IniSave writes the whole file at once: into a
// copy next to it ("Quavelle.ini.tmp", or "Quavelle.ini.<n>.tmp" for a save
// that starts while another still writes), then renamed over the old file,
// so a crash or a full disk never leaves it half-written. SaveSettings calls IniSave; call it
// yourself after a change that must reach the disk before the next save
// (a preset saved, hotkeys confirmed, a new yt-dlp version). A value set here
// is kept by every later save. Failed writes keep the changes in memory for
// the next IniSave.
//
// The file keeps its encoding: UTF-16 LE with a byte-order mark (how the
// player creates it), or the ANSI code page for an older file, which becomes
// UTF-16 once it must hold a character the code page cannot; lines end with
// CR LF. Lines nobody changed are written back as they were.
//
// Threads: any thread; one lock guards the document and each call holds it
// for its whole work, except IniSave's write of the disk: saves on several
// threads write their copies at once, and the newest copy is the one that
// stays in place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/profile_document.h"  // IniEntry

// Width of a text read: at most width - 1 characters come back, as from a
// profile-function buffer of that many characters. kIniWholeValue cuts nothing.
inline constexpr size_t kIniWholeValue = kProfileWholeValue;

// The text of a key; fallback (trailing spaces dropped) when it is missing.
std::wstring IniGetString(const wchar_t* section, const wchar_t* key, const wchar_t* fallback = L"",
                          size_t width = kIniWholeValue);

// The integer of a key as GetPrivateProfileIntW reads it (leading number,
// "0x" hexadecimal, 32-bit wrap-around, negative values kept), except that a
// value that does not start with a number gives fallback instead of 0.
int IniGetInt(const wchar_t* section, const wchar_t* key, int fallback);

// Sets a key, adding the section at the end of the file and the key at the end
// of its section when missing. The value is stored trimmed; line ends inside
// it become spaces (they would split the line).
void IniSetString(const wchar_t* section, const wchar_t* key, const std::wstring& value);
void IniSetInt(const wchar_t* section, const wchar_t* key, int value);  // "%d"
void IniSetBool(const wchar_t* section, const wchar_t* key, bool value);  // "1" or "0"

// Removes every line of the key from its section; the section stays.
void IniDeleteKey(const wchar_t* section, const wchar_t* key);
// Removes the section with all its keys.
void IniDeleteSection(const wchar_t* section);

// Section names in file order, each once.
std::vector<std::wstring> IniSectionNames();
// Key names of a section in file order, each once; comment lines (';') are
// not keys.
std::vector<std::wstring> IniKeyNames(const wchar_t* section);

// A whole section in file order: each key once (its first line), its value as
// IniGetString gives it, uncut. Empty when the section is missing.
std::vector<IniEntry> IniReadSection(const wchar_t* section);
// Replaces a whole section by the entries in order (an empty list leaves an
// empty section); one call for a list of any length.
void IniWriteSection(const wchar_t* section, const std::vector<IniEntry>& entries);

// Writes the file now when anything changed since it was read or written.
// True when the file holds every change made before the call afterwards.
// The disk is written without holding the document, so a save on a worker
// thread never keeps the other threads from reading or changing keys.
bool IniSave();
// Changes that no save has written yet.
bool IniHasUnsavedChanges();
// Removes the copies that saves cut short by a crash or a kill left beside
// the file at IniPath (the file itself is whole: a copy replaces it only
// once written). For the start, before any save.
void IniRemoveLeftoverCopies();
// The size of the file at IniPath in bytes, without reading it; 0 when it
// is missing.
uint64_t IniFileBytes();
