// Subtitles, audio tracks, aspect ratio and screenshots of the playing video.
// UI thread; every announcement interrupts.
#include <mpv/client.h>

#include "common/text_conversion.h"
#include "settings/localization.h"
#include "speech/speech_queue.h"
#include "video/mpv_loader.h"
#include "video/video_engine.h"
#include "video/video_engine_state.h"

namespace {

// Changes the subtitle track, audio track or picture shape of the one mpv player and speaks the
// outcome. The cycling functions send the change first and read or look up the name afterwards, so
// the speech describes the new state. Without a player the public functions return before touching
// mpv or speaking. Only the position in the aspect table is kept here between calls.
struct AspectRow {
    const char* value;
    const wchar_t* label;
};
// Row order is the order of cycling, and the row count must agree with the modulus in
// CycleVideoAspect.
const AspectRow kAspects[] = {
    {"-1", L"Auto"}, {"4:3", L"4:3"}, {"16:9", L"16:9"}, {"16:10", L"16:10"}, {"2.35:1", L"2.35:1"},
};
int AspectIndex = 0;

void Say(const char* text) { SpeakText(TranslateUtf8(text), true); }

void SayWithPrefix(const char* prefix, const std::string& utf8Value) {
    std::wstring text = TranslateText(prefix);
    text += Utf8ToWide(utf8Value);
    SpeakWideChars(text.c_str(), true);
}

// The current track's title, else its language; false when it has neither.
bool CurrentTrackName(const char* type, std::string& name) {
    // A title is preferred; an absent or empty one falls through to the language, so a track with
    // only "eng" as its language yields "eng".
    bool present = false;
    name = MpvStringProperty((std::string("current-tracks/") + type + "/title").c_str(), &present);
    if (present && !name.empty()) return true;
    name = MpvStringProperty((std::string("current-tracks/") + type + "/lang").c_str(), &present);
    return present && !name.empty();
}

}  // namespace

void CycleSubtitles() {
    if (!MpvHandle) return;
    MpvCommand({"cycle", "sub"});
    std::string name;
    if (CurrentTrackName("sub", name)) SayWithPrefix("Subtitle: ", name);
    else Say("Subtitles off");
}

void CycleAudioTrack() {
    if (!MpvHandle) return;
    MpvCommand({"cycle", "audio"});
    std::string name;
    if (CurrentTrackName("audio", name)) SayWithPrefix("Audio: ", name);
}

void CycleVideoAspect() {
    if (!MpvHandle) return;
    // Starting from 0, the first call picks "4:3"; from index 4 the sum 5 wraps to 0, which is
    // "Auto" again.
    AspectIndex = (AspectIndex + 1) % 5;
    Mpv.set_property_string(MpvHandle, "video-aspect-override", kAspects[AspectIndex].value);
    std::wstring text = TranslateText("Aspect: ");
    text += kAspects[AspectIndex].label;
    SpeakWideChars(text.c_str(), true);
}

void SelectSubtitleTrack(int n) {
    if (!MpvHandle) return;
    if (n <= 0) {
        Mpv.set_property_string(MpvHandle, "sid", "no");
        Say("Subtitles off");
        return;
    }
    // The n-th subtitle track of the track list, counted from 1.
    int64_t count = 0;
    if (Mpv.get_property(MpvHandle, "track-list/count", MPV_FORMAT_INT64, &count) < 0) return;
    int seen = 0;
    for (int64_t i = 0; i < count; ++i) {
        std::string base = "track-list/" + std::to_string(i);
        // The type test comes first, so `seen` grows only on subtitle tracks. With video, audio,
        // sub, sub and n = 2, index 2 makes it 1 and index 3 makes it 2, the match. An n beyond
        // the last subtitle leaves the selection alone.
        if (MpvStringProperty((base + "/type").c_str(), nullptr) != "sub" || ++seen != n) continue;
        int64_t id = 0;
        if (Mpv.get_property(MpvHandle, (base + "/id").c_str(), MPV_FORMAT_INT64, &id) < 0) return;
        // mpv's "sid" takes the track's own id, not its index in the list, hence the extra lookup.
        Mpv.set_property_string(MpvHandle, "sid", std::to_string(id).c_str());
        return;
    }
}

bool LoadSubtitleFile(const std::wstring& path) {
    if (!MpvHandle) return false;
    // Held in a local because the command receives only a pointer into it.
    std::string utf8 = WideToUtf8(path);
    bool loaded = MpvCommand({"sub-add", utf8.c_str()});
    Say(loaded ? "Subtitle loaded" : "Failed to load subtitle");
    return loaded;
}

void TakeVideoScreenshot() {
    if (!MpvHandle) return;
    MpvCommand({"screenshot"});  // saved where the engine's settings put it
    Say("Screenshot saved");
}
