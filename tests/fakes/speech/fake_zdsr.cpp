// Imitates the ZDSR client library (zdsrapi.dll). Logs to QUAVELLE_FAKE_ZDSR_LOG
// (else "speech-log.txt" next to itself): "init:<a>,<b>",
// "speak:<interrupt>:<text>", "stop". Answers: QUAVELLE_FAKE_ZDSR_INIT
// (InitTTS result, default 0), QUAVELLE_FAKE_ZDSR_STATE (GetSpeakState,
// default 3), QUAVELLE_FAKE_ZDSR_SPEAK (Speak result, default 0).
#include "tests/fakes/speech/fake_log.h"

namespace {
const wchar_t* const Log = L"QUAVELLE_FAKE_ZDSR_LOG";
}

extern "C" __declspec(dllexport) int WINAPI InitTTS(int type, int channel) {
    fake_speech::Append(Log, "init:" + std::to_string(type) + "," + std::to_string(channel));
    return fake_speech::EnvInt(L"QUAVELLE_FAKE_ZDSR_INIT", 0);
}
extern "C" __declspec(dllexport) int WINAPI GetSpeakState() { return fake_speech::EnvInt(L"QUAVELLE_FAKE_ZDSR_STATE", 3); }
extern "C" __declspec(dllexport) int WINAPI Speak(const wchar_t* text, int interrupt) {
    fake_speech::Append(Log, "speak:" + std::to_string(interrupt) + ":" + fake_speech::Utf8(text));
    return fake_speech::EnvInt(L"QUAVELLE_FAKE_ZDSR_SPEAK", 0);
}
extern "C" __declspec(dllexport) void WINAPI StopSpeak() { fake_speech::Append(Log, "stop"); }
