// The spoken notice of a settings save that failed.
#include "settings/save_notice.h"

#include <atomic>

#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"

namespace {

// A failure has been said and no save has succeeded since. Saves run on the
// user-interface thread and on the periodic saver's thread.
std::atomic<bool> FailureSaid{false};

} // namespace

std::wstring SettingsSaveFailedText(const std::wstring& path) {
    std::wstring text = TranslateText("Settings could not be saved to %ls");
    const size_t at = text.find(L"%ls");
    if (at != std::wstring::npos) text.replace(at, 3, path);
    return text;
}

void NoteSettingsSaveResult(bool saved) {
    if (saved) {
        FailureSaid = false;
        return;
    }
    if (FailureSaid.exchange(true)) return;
    SpeakWide(SettingsSaveFailedText(IniPath), false);
}
