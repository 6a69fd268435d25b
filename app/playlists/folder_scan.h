#pragma once
// Finding the audio files of folders. Any thread: the command handlers
// scan on the UI thread (the window waits for the end), the start-up
// playlist's folders are scanned on a worker.
#include <atomic>
#include <string>
#include <vector>

// The extension (with its dot, any case) counts as an audio file.
bool IsAudioExtension(const std::wstring& extension);
// Appends every audio file below `folder` and up to 32 levels of subfolders;
// reparse points (junctions, links) are not followed. Each folder's entries
// are taken in name order, ignoring case, so the listing does not depend on
// the file system.
void ScanFolder(const std::wstring& folder, std::vector<std::wstring>& list, int depth = 0);
// The same, giving up (keeping what it found) once `stop` is set.
void ScanFolder(const std::wstring& folder, std::vector<std::wstring>& list, int depth, const std::atomic<bool>& stop);
