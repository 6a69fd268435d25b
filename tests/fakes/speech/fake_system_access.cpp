// Imitates the System Access client library (SAAPI32.DLL). Logs to the file
// named by QUAVELLE_FAKE_SA_LOG (else "speech-log.txt" next to itself):
// "say:<text>", "stop", "braille:<text>". QUAVELLE_FAKE_SA may list "down".
#include "tests/fakes/speech/fake_log.h"

namespace {
const wchar_t* const Log = L"QUAVELLE_FAKE_SA_LOG";
}

extern "C" __declspec(dllexport) int WINAPI SA_IsRunning() {
    return fake_speech::EnvFlag(L"QUAVELLE_FAKE_SA", L"down") ? 0 : 1;
}
extern "C" __declspec(dllexport) int WINAPI SA_StopAudio() {
    fake_speech::Append(Log, "stop");
    return 1;
}
extern "C" __declspec(dllexport) int WINAPI SA_SayW(const wchar_t* text) {
    fake_speech::Append(Log, "say:" + fake_speech::Utf8(text));
    return 1;
}
extern "C" __declspec(dllexport) int WINAPI SA_SayA(const char* text) {
    fake_speech::Append(Log, std::string("sayA:") + (text ? text : ""));
    return 1;
}
extern "C" __declspec(dllexport) int WINAPI SA_BrlShowTextW(const wchar_t* text) {
    fake_speech::Append(Log, "braille:" + fake_speech::Utf8(text));
    return 1;
}
extern "C" __declspec(dllexport) int WINAPI SA_BrlShowTextA(const char* text) {
    fake_speech::Append(Log, std::string("brailleA:") + (text ? text : ""));
    return 1;
}
