// The no-sound-device notice. UI thread.
#include "app/playing/output_fallback_notice.h"

#include <windows.h>

#include "platform/bass/include/bass.h"
#include "settings/localization.h"
#include "speech/log.h"
#include "speech/speech_queue.h"

namespace {

constexpr char kNoticeText[] = "No sound device was found. Playing without sound.";

bool NoticeGiven = false;   // UI thread

// A thread timer of its own, so the main window's timers stay untouched; it
// first fires once the message loop runs, after the speech queue started.
void CALLBACK SpeakNotice(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    SpeakText(TranslateUtf8(kNoticeText), false);
}

} // namespace

void NoticeOutputFallback() {
    // Device 0 is the "No sound" device: the player never asks for it, so the
    // engine reports it only when the device asked for has no endpoint.
    if (NoticeGiven || BASS_GetDevice() != 0) return;
    NoticeGiven = true;
    LogWrite("AUDIO", kNoticeText);
    SetTimer(nullptr, 0, 100, SpeakNotice);
}
