#pragma once
// The commands the dispatch carries out itself (the others call an operation
// of the part they belong to), and the rules they follow, kept apart so the
// tests can check them as tables. UI thread only.
#include <windows.h>

#include <cstddef>
#include <string>

// ---- Seek step ----

enum class SeekMove { Nothing, Chapter, Tracks, Seconds };

struct SeekStepAction {
    SeekMove move;
    double amount;  // Chapter: the direction; Tracks: signed entries; Seconds: signed seconds
};

// What one press of Left (direction -1) or Right (+1) does. currentSeek is
// [Movement] CurrentSeek (0..11 a row of SeekSteps, 12 chapters), enabled the
// twelve [Movement] step switches in table order.
SeekStepAction ChooseSeekStepAction(int currentSeek, int direction, const bool enabled[12],
                                    size_t playlistSize, bool haveChapters);
// Applies ChooseSeekStepAction to the player as it is now.
void SeekByStep(int direction);

// ---- Paste ----

// "Pasted 1 item", or the count, a space and "items pasted" (translated).
std::string PasteAnnouncement(size_t count);
void PasteFromClipboard();

// ---- Documents ----

// "docs\readme.txt", or the manual for the interface language ("fr" gives
// the French manual, anything else the English one).
std::wstring DocumentRelativePath(int command, const std::string& language);
// CMD_README and CMD_MANUAL: opens the document with the shell or shows why not.
void OpenDocument(int command);

// ---- The rest ----

void ShowLoadedPlugins();
void ConfirmClearYouTubeCache();
void ToggleShuffle();
void AddBookmarkHere();
void PlayRecentFile(int index);
void LoadPresetAt(int index);
void DeletePresetAt(int index);
void ChooseSubtitleFile();

