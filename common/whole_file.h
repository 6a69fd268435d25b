#pragma once
// Writing a file the user keeps (the settings, a saved playlist, an export,
// the update script) so that a crash, a kill or a full disk never leaves it
// half-written: the bytes go to "<path>.tmp" beside it, and only once they
// are all on the disk is that renamed over the old file. Until then the old
// file stays as it was. Any thread.
#include <string>

// True when the file holds exactly these bytes afterwards. False, with the
// old file untouched and no temporary file left, when the temporary file
// cannot be made or written, or the rename fails; a read-only file is the
// user's choice and is not replaced. `created`, when given, tells whether
// the temporary file could be made at all (a failure after that is a write
// failure: a full disk, a lost drive).
bool WriteWholeFile(const std::wstring& path, const std::string& bytes, bool* created = nullptr);

// The temporary name WriteWholeFile writes beside path.
std::wstring WholeFileTempPath(const std::wstring& path);

// The two halves of WriteWholeFile, for a writer that decides only once its
// copy is whole whether it still belongs in place (several threads saving
// one file). WriteTempCopy: the bytes into `temp`, all on the disk; false
// (and no `temp` left) as WriteWholeFile fails before its rename, also for
// a read-only `path`. ReplaceWithTempCopy: `temp` renamed over `path`;
// false, with `temp` deleted, when the rename fails.
bool WriteTempCopy(const std::wstring& path, const std::wstring& temp, const std::string& bytes,
                   bool* created = nullptr);
bool ReplaceWithTempCopy(const std::wstring& temp, const std::wstring& path);
