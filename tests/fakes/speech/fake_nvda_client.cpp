// Imitates the NVDA controller client library (nvdaControllerClient64.dll).
// Writes one line per call to "speech-log.txt" next to itself (or the file
// named by QUAVELLE_FAKE_NVDA_LOG): "speak:<text>", "cancel", "braille:<text>".
// QUAVELLE_FAKE_NVDA may list "down" (NVDA not running), "cancel-fails",
// "speak-fails". Detection calls are not logged.
#include "tests/fakes/speech/fake_log.h"

namespace {
constexpr unsigned long Success = 0;
constexpr unsigned long NotRunning = 1717;  // RPC_S_UNKNOWN_IF, what the real client answers
const wchar_t* const Log = L"QUAVELLE_FAKE_NVDA_LOG";
const wchar_t* const Control = L"QUAVELLE_FAKE_NVDA";
bool Down() { return fake_speech::EnvFlag(Control, L"down"); }
}  // namespace

extern "C" __declspec(dllexport) unsigned long WINAPI nvdaController_testIfRunning() {
    return Down() ? NotRunning : Success;
}

extern "C" __declspec(dllexport) unsigned long WINAPI nvdaController_speakText(const wchar_t* text) {
    if (Down() || fake_speech::EnvFlag(Control, L"speak-fails")) return NotRunning;
    fake_speech::Append(Log, "speak:" + fake_speech::Utf8(text));
    return Success;
}

extern "C" __declspec(dllexport) unsigned long WINAPI nvdaController_cancelSpeech() {
    if (Down() || fake_speech::EnvFlag(Control, L"cancel-fails")) return NotRunning;
    fake_speech::Append(Log, "cancel");
    return Success;
}

extern "C" __declspec(dllexport) unsigned long WINAPI nvdaController_brailleMessage(const wchar_t* text) {
    if (Down()) return NotRunning;
    fake_speech::Append(Log, "braille:" + fake_speech::Utf8(text));
    return Success;
}
