// Spoken information commands and the read-only text dialog. Labels,
// fall-backs and formats are translated; tag values never are.
#include "app/status/spoken_info.h"

#include <windows.h>
#include <commctrl.h>

#include "app/playing/audio_output.h"
#include "app/playing/current_entry.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "app/program/text_helpers.h"
#include "app/tags/tag_display.h"
#include "app/tags/tag_reading.h"
#include "app/tags/tag_text_rules.h"
#include "audio/tempo_processor.h"
#include "common/edit_field_text.h"
#include "common/file_names.h"
#include "common/no_throw.h"
#include "common/shown_text.h"
#include "platform/bass/include/bass.h"
#include "resources/text_dialog_ids.h"
#include "settings/localization.h"
#include "speech/speech_queue.h"

namespace {

void SayFallback(const char* key) { SpeakText(TranslateUtf8(key), true); }

// Label + value when a value exists, else the fall-back.
void SpeakTagValue(const char* label, const std::string& value, const char* fallback) {
    if (value.empty()) SayFallback(fallback);
    else SpeakLabeledValue(TranslateUtf8(label) + value);
}

// The first non-empty tag of the names, else what `id3v1` gives.
std::string TagOrId3v1(DWORD channel, std::initializer_list<const char*> names, const std::string& id3v1) {
    // The order of the names is their priority: with {"DATE", "YEAR"}, a file holding both speaks
    // DATE. An empty value counts as missing.
    for (const char* name : names) {
        std::string value = GetTag(channel, name);
        if (!value.empty()) return value;
    }
    return id3v1;
}

// Checks the channel first, so that "Nothing playing" stays distinct from a missing tag. The ID3v1
// text is read up front, even when a named tag then wins over it.
void SpeakTag(std::initializer_list<const char*> names, Id3v1Field field, const char* label, const char* fallback) {
    DWORD channel = TagChannel();
    if (!channel) return SayFallback("Nothing playing");
    SpeakTagValue(label, TagOrId3v1(channel, names, Id3v1Text(Id3v1Block(channel), field)), fallback);
}

// The active tempo stage, null when none plays (the time commands stay
// silent then).
TempoProcessor* ActiveProcessor() {
    if (!OutputStream) return nullptr;
    TempoProcessor* processor = GetTempoProcessor();
    // A processor that exists but is inactive counts as none, so callers need to test only the
    // pointer.
    return processor && processor->IsActive() ? processor : nullptr;
}

void SpeakTime(double seconds) { SpeakText(WideToUtf8(FormatTime(seconds)), true); }

void SpeakFilled(const char* format, const std::vector<std::wstring>& arguments) {
    // The cut comes after the arguments are filled in, so an overlong text loses its end,
    // whichever argument stands there.
    std::wstring text = FillFormat(TranslateText(format), arguments).substr(0, 127);
    SpeakWide(text, true);
}

// The caption and text reach WM_INITDIALOG through these two globals, as TextDlgProc ignores its
// lParam. Both must be set before the dialog is created.
std::wstring TextDialogCaption;
std::wstring TextDialogText;

// A multi-line edit takes Enter and Escape for itself: both close the dialog.
LRESULT CALLBACK TextEditProc(HWND edit, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
        EndDialog(GetParent(edit), IDCANCEL);
        return 0;
    }
    if (msg == WM_CHAR && (wParam == L'\r' || wParam == 27)) return 0;  // no beep
    // The subclass must come off before the window is gone. The procedure and the id 1 have to
    // match those given to SetWindowSubclass, and the message still goes on to the edit's own
    // handling.
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(edit, TextEditProc, 1);
    return DefSubclassProc(edit, msg, wParam, lParam);
}

INT_PTR TextDialogMessage(HWND dialog, UINT msg, WPARAM wParam) {
    switch (msg) {
    case WM_INITDIALOG: {
        TranslateDialog(dialog);
        // TranslateDialog just replaced the caption with the template's
        // translated one; callers name the window themselves, so theirs wins.
        SetWindowTextW(dialog, TextDialogCaption.c_str());
        // Filled in after TranslateDialog has run, so the translation cannot alter the shown text.
        SetDlgItemTextW(dialog, IDC_TEXT_DIALOG_EDIT, TextDialogText.c_str());
        HWND edit = GetDlgItem(dialog, IDC_TEXT_DIALOG_EDIT);
        SetWindowSubclass(edit, TextEditProc, 1, 0);
        // The range 0 to -1 selects everything, so the text can be copied straight away.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

INT_PTR CALLBACK TextDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) {
    try {
        return TextDialogMessage(dialog, msg, wParam);
    } catch (...) {
        return FALSE;  // nothing unwinds through the dialog manager
    }
}

}  // namespace

void SpeakLabeledValue(const std::string& utf8Text) { SpeakWide(Utf8ToWide(utf8Text.c_str()), true); }

void SpeakElapsed() {
    NoThrow([&] {
        if (TempoProcessor* processor = ActiveProcessor()) SpeakTime(processor->GetPosition());
    });
}

void SpeakRemaining() {
    NoThrow([&] {
        TempoProcessor* processor = ActiveProcessor();
        if (!processor) return;
        double position = processor->GetPosition();
        double remaining = processor->GetLength() - position;
        // The position can run slightly past the length: 180.2 of 180.0 gives -0.2, which is
        // spoken as zero.
        SpeakTime(remaining < 0 ? 0 : remaining);
    });
}

void SpeakTotal() {
    NoThrow([&] {
        if (TempoProcessor* processor = ActiveProcessor()) SpeakTime(processor->GetLength());
    });
}

// Tries its sources from the most immediate to the most general and stops at the first that has
// text: the address being connected to, the stream's title, the title and artist tags, then the
// title known from opening the item. The address comes first because it needs no channel.
void SpeakTitle() {
    NoThrow([&] {
        if (const std::wstring* address = ConnectingAddress())
            return SpeakWide(FillFormat(TranslateText("Connecting to %s"), {ShownText(*address)}), true);
        DWORD channel = TagChannel();
        if (channel) {
            std::string stream = GetStreamTitle(channel);
            if (!stream.empty()) return SpeakLabeledValue(stream);
            std::string text = TitleAndArtistOf(channel);
            if (!text.empty()) return SpeakLabeledValue(text);
        }
        const std::wstring known = OpenedItemTitle();
        if (!known.empty()) return SpeakWide(known, true);
        // Reached with a channel, this means that something plays but carries no title; without
        // one, nothing plays.
        SayFallback(channel ? "No title" : "Nothing playing");
    });
}

void SpeakFileName() {
    NoThrow([&] {
        // What plays: an item opened outside the playlist (YouTube) by the
        // address the user chose, not the entry that played before it.
        const std::wstring* source = PlayingSource();
        if (!source) return SayFallback("Nothing playing");
        if (IsUrl(*source)) return SpeakWide(std::wstring(TranslateText("URL: ")) + *source, true);
        SpeakWide(std::wstring(TranslateText("Filename: ")) + FileNamePreferringBackslash(*source), true);
    });
}

void SpeakArtist() { NoThrow([&] { SpeakTag({"ARTIST"}, Id3v1Field::Artist, "Artist: ", "No artist"); }); }

// Does not go through SpeakTag because it has a second source with its own label: a radio stream
// with no album but a station name is announced as "Station: " and that name. "No album" is said
// only when both are empty.
void SpeakAlbum() {
    NoThrow([&] {
        DWORD channel = TagChannel();
        if (!channel) return SayFallback("Nothing playing");
        std::string album = TagOrId3v1(channel, {"ALBUM"}, Id3v1Text(Id3v1Block(channel), Id3v1Field::Album));
        if (!album.empty()) return SpeakLabeledValue(TranslateUtf8("Album: ") + album);
        SpeakTagValue("Station: ", GetStationName(channel), "No album");
    });
}

void SpeakYear() { NoThrow([&] { SpeakTag({"DATE", "YEAR"}, Id3v1Field::Year, "Year: ", "No year"); }); }
void SpeakComment() { NoThrow([&] { SpeakTag({"COMMENT", "DESCRIPTION"}, Id3v1Field::Comment, "Comment: ", "No comment"); }); }

void SpeakTrack() {
    NoThrow([&] {
        DWORD channel = TagChannel();
        if (!channel) return SayFallback("Nothing playing");
        // The ID3v1 track number has its own reader, Id3v1Track, instead of an Id3v1Field, so this
        // command repeats the channel check rather than calling SpeakTag.
        SpeakTagValue("Track: ", TagOrId3v1(channel, {"TRACKNUMBER", "TRACK"}, Id3v1Track(Id3v1Block(channel))),
                      "No track number");
    });
}

void SpeakGenre() {
    NoThrow([&] {
        DWORD channel = TagChannel();
        if (!channel) return SayFallback("Nothing playing");
        SpeakTagValue("Genre: ", TagOrId3v1(channel, {"GENRE"}, Id3v1GenreSpoken(Id3v1Block(channel))), "No genre");
    });
}

void SpeakBitrate() {
    NoThrow([&] {
        if (!OutputStream) return SayFallback("Nothing playing");
        BASS_CHANNELINFO info = {};
        // The sample rate, channel count and sample format come from OutputStream, while the
        // bitrate is asked of TagChannel() below.
        if (!BASS_ChannelGetInfo(OutputStream, &info)) return SayFallback("Cannot get info");
        DWORD channel = TagChannel();
        float bitrate = 0.0f;
        // A failed query is set back to zero, which the tests below read as "bitrate unknown".
        if (!BASS_ChannelGetAttribute(channel, BASS_ATTRIB_BITRATE, &bitrate)) bitrate = 0.0f;
        // The ICY figure only fills a gap and never replaces a rate that BASS reports. The negated
        // comparison also treats a NaN as unknown.
        if (!(bitrate > 0.0f) && GetIcyBitrate(channel) > 0) bitrate = float(GetIcyBitrate(channel));
        std::wstring layout = TranslateText(info.chans == 1 ? "mono" : info.chans == 2 ? "stereo" : "multi-channel");
        std::wstring rate = std::to_wstring(info.freq);
        if (bitrate > 0.0f) {
            // Converting a float too large for long is undefined, so the value is capped first;
            // 1000000000 fits a 32-bit long. The fraction is dropped: 191.9 becomes 191.
            long whole = bitrate < 1e9f ? long(bitrate) : 1000000000L;
            return SpeakFilled("%d kbps, %d Hz, %s", {std::to_wstring(whole), rate, layout});
        }
        // Without a bitrate, the sample size is spoken in its place. BASS marks 8-bit and float
        // samples with flags; neither flag means 16-bit. For instance: "16-bit, 44100 Hz, stereo".
        int bits = (info.flags & BASS_SAMPLE_8BITS) ? 8 : (info.flags & BASS_SAMPLE_FLOAT) ? 32 : 16;
        SpeakFilled("%d-bit, %d Hz, %s", {std::to_wstring(bits), rate, layout});
    });
}

// 3725 seconds split into 1 hour, 2 minutes and 5 seconds. Minutes are kept once there are hours,
// so 3600 gives 1, 0 and 0, while 59 gives seconds alone. Seconds are always included.
std::wstring SpokenDurationText(long long seconds) {
    const long long hours = seconds / 3600, minutes = (seconds % 3600) / 60, rest = seconds % 60;
    std::wstring parts;
    if (hours >= 1) parts = TranslateCount("%d hours", hours) + L", ";
    if (hours >= 1 || minutes > 0) parts += TranslateCount("%d minutes", minutes) + L", ";
    parts += TranslateCount("%d seconds", rest);
    return TranslateFilled("Duration: %s", {parts});
}

void SpeakDuration() {
    NoThrow([&] {
        if (!OutputStream) return SayFallback("Nothing playing");
        TempoProcessor* processor = GetTempoProcessor();
        // An inactive or absent processor gives 0, which leads to the fall-backs below instead of
        // silence.
        double length = processor && processor->IsActive() ? processor->GetLength() : 0.0;
        if (length > 0) {
            // The bound keeps the conversion within the range of long long; a larger or infinite
            // length is spoken as 0 seconds.
            long long seconds = length < 9e15 ? static_cast<long long>(length) : 0;
            SpeakWide(SpokenDurationText(seconds).substr(0, 127), true);
            return;
        }
        const std::wstring* source = PlayingSource();
        // With no usable length, an address is taken for a live stream; a file, or no known
        // source, gets "Unknown duration".
        SayFallback(source && IsUrl(*source) ? "Live stream" : "Unknown duration");
    });
}

void ShowTextDialog(const wchar_t* caption, const std::wstring& text) {
    NoThrow([&] {
        // Both globals are assigned before DialogBoxParamW, which returns only once the dialog
        // closes. A null caption becomes an empty one.
        TextDialogCaption = caption ? caption : L"";
        // The whole text, to read and copy: only what the field cannot lay
        // out is cut (the caption and speech stay short).
        TextDialogText = EditFieldText(text);
        // Owned by the dialog in front, when one is open, so closing the text
        // returns there rather than to the disabled main window.
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TEXT_DIALOG), GetMessageBoxOwner(),
                        TextDlgProc, 0);
    });
}
