#pragma once
// Telling the user that the settings file could not be written (a read-only
// file or folder, a full disk): the changes stay in memory for the next
// save, but would be lost at exit without a word.
#include <string>

// The translated text for a failed save of the file at path.
std::wstring SettingsSaveFailedText(const std::wstring& path);

// Called after each save of the settings: the first failure is said (not
// interrupting), later ones only once a save has succeeded again. Any thread.
void NoteSettingsSaveResult(bool saved);
