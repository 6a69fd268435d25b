// Screen readers reached through automation objects by late binding: JAWS,
// Window-Eyes and Cobra. User-interface thread only.
#include "speech/com_helper.h"
#include "speech/engine_support.h"
#include "speech/process_lookup.h"
#include "speech/screen_reader_engines.h"
#include "speech/speech_output.h"

namespace {

IDispatch* JawsObject = nullptr;
IDispatch* WindowEyesObject = nullptr;
IDispatch* CobraObject = nullptr;

constexpr ULONGLONG CobraCheckIntervalMs = 60000;
// Clock value of the last process check, and whether one ran yet.
ULONGLONG CobraCheckTick = 0;
bool CobraChecked = false;
int CobraRunning = 0;  // result of the last process check

void Release(IDispatch*& object) {
    if (object) object->Release();
    object = nullptr;
}

bool JawsLoad() {
    EnsureComInitialized();
    Release(JawsObject);
    for (const wchar_t* progId : {L"FreedomSci.JawsApi", L"JFWApi", L"JFWApi.1"}) {
        if (SUCCEEDED(CreateObject(progId, nullptr, &JawsObject)) && JawsObject) return true;
        JawsObject = nullptr;
    }
    return false;
}

bool WindowEyesLoad() {
    EnsureComInitialized();
    Release(WindowEyesObject);
    if (SUCCEEDED(CreateObject(L"GWSpeak.Speak", nullptr, &WindowEyesObject)) && WindowEyesObject) return true;
    WindowEyesObject = nullptr;
    return false;
}

bool CobraLoad() {
    EnsureComInitialized();
    if (CobraObject) return true;
    IDispatch* broker = nullptr;
    if (FAILED(CreateObject(L"CBR_Broker.cBroker", nullptr, &broker)) || !broker) return false;
    IDispatch* cobra = nullptr;
    if (SUCCEEDED(GetValue(L"%o", &cobra, broker, L".GetCobra()")) && cobra) {
        IDispatch* process = nullptr;
        if (SUCCEEDED(GetValue(L"%o", &process, cobra, L".ProcObj()")) && process) CobraObject = process;
        cobra->Release();
    }
    broker->Release();
    return CobraObject != nullptr;
}

}  // namespace

// ---- JAWS -------------------------------------------------------------------

int JawsDetect() { return FindWindowA("JFWUI2", nullptr) != nullptr; }

int JawsSay(const wchar_t* text, int interrupt) {
    if (!JawsObject && !JawsLoad()) return 0;
    int result = 0;
    GetValue(L"%b", &result, JawsObject, L".SayString(%S,%b)", text, interrupt);
    return result;
}

int JawsStop() {
    if (!JawsObject && !JawsLoad()) return 0;
    int result = 0;
    GetValue(L"%b", &result, JawsObject, L".StopSpeech()");
    return result;
}

std::wstring JawsBrailleCall(const wchar_t* text) {
    std::wstring inner = text ? text : L"";
    for (wchar_t& c : inner)
        if (c == L'"' || c == L'\\' || c < 32) c = L' ';
    return L"BrailleString(\"" + inner + L"\")";
}

int JawsBraille(const wchar_t* text) {
    std::wstring call = JawsBrailleCall(text);
    if (!JawsObject && !JawsLoad()) return 0;
    int result = 0;
    GetValue(L"%b", &result, JawsObject, L".RunFunction(%S)", call.c_str());
    return result;
}

void JawsUnload() { Release(JawsObject); }

// ---- Window-Eyes --------------------------------------------------------------

int WindowEyesDetect() { return FindWindowA("GWMExternalControl", "External Control") != nullptr; }

int WindowEyesSay(const wchar_t* text, int) {
    if (!WindowEyesObject && !WindowEyesLoad()) return 0;
    CallMethod(WindowEyesObject, L".SpeakString(%S)", text);
    return 1;
}

int WindowEyesStop() {
    if (!WindowEyesObject && !WindowEyesLoad()) return 0;
    CallMethod(WindowEyesObject, L".Silence()");
    return 1;
}

int WindowEyesBraille(const wchar_t* text) {
    if (!WindowEyesObject && !WindowEyesLoad()) return 0;
    CallMethod(WindowEyesObject, L".Display(%S)", text);
    return 1;
}

void WindowEyesUnload() { Release(WindowEyesObject); }

// ---- Cobra ----------------------------------------------------------------------

int CobraDetect() {
    ULONGLONG now = SpeechTickNow();
    if (!CobraChecked || now - CobraCheckTick >= CobraCheckIntervalMs) {
        CobraChecked = true;
        CobraCheckTick = now;
        CobraRunning = FindProcess("cobra.exe", nullptr, 0);
    }
    return CobraRunning;
}

int CobraSay(const wchar_t* text, int) {
    if (!CobraObject && !CobraLoad()) return 0;
    CallMethod(CobraObject, L".speechout(%S)", text);
    return 1;
}

int CobraStop() {
    if (!CobraObject && !CobraLoad()) return 0;
    CallMethod(CobraObject, L".speechStop()");
    return 1;
}

int CobraBraille(const wchar_t* text) {
    if (!CobraObject && !CobraLoad()) return 0;
    CallMethod(CobraObject, L".brailleout(%S)", text);
    return 1;
}

void CobraUnload() { Release(CobraObject); }

void ResetCobraProcessCheckForTesting() {
    CobraChecked = false;
    CobraCheckTick = 0;
    CobraRunning = 0;
}
