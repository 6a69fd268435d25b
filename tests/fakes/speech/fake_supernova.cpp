// Imitates the Supernova access library (dolapi.dll), whose exports carry
// decorated names (see fake_supernova.def). Logs to QUAVELLE_FAKE_SUPERNOVA_LOG
// (else "speech-log.txt" next to itself): "action:<n>",
// "command:<command>:<bytes>:<text>". QUAVELLE_FAKE_SUPERNOVA_SYSTEM is the
// system code answered (default 1).
#include "tests/fakes/speech/fake_log.h"

namespace {
const wchar_t* const Log = L"QUAVELLE_FAKE_SUPERNOVA_LOG";
}

extern "C" int WINAPI FakeDolGetSystem() { return fake_speech::EnvInt(L"QUAVELLE_FAKE_SUPERNOVA_SYSTEM", 1); }

extern "C" int WINAPI FakeDolAction(int action) {
    fake_speech::Append(Log, "action:" + std::to_string(action));
    return 0;
}

extern "C" int WINAPI FakeDolCommand(const wchar_t* text, int bytes, int command) {
    fake_speech::Append(Log, "command:" + std::to_string(command) + ":" + std::to_string(bytes) + ":" +
                                 fake_speech::Utf8(text));
    return 0;
}
