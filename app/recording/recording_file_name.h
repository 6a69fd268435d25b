#pragma once
// The file name of a recording, made from [Recording] Template and the local
// time. Pure code: no window, no engine.
#include <ctime>
#include <string>

// The template with every named placeholder ("{year}", "{jour}"...) replaced
// by its time-formatting code; all other text is left as it stands.
std::wstring ConvertTemplateTokens(const std::wstring& recordingTemplate);

// Extension of a [Recording] Format value, with its dot: ".mp3", ".ogg",
// ".flac", else ".wav".
const wchar_t* RecordingExtension(int format);

// The name (no folder) of a recording started at `local` in `format`.
// Conversions the time formatting does not define are kept as literal
// text; an expansion that comes out empty or longer than 255 characters
// falls back to the default template. The result is always one plain file
// name: no separators or characters the file system refuses (each becomes
// "_"), no leading or trailing dots and spaces, no device name.
std::wstring ExpandRecordingFileName(const std::wstring& recordingTemplate, const std::tm& local, int format);
