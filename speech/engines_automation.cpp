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

// Runs a method whose answer tells nothing on an engine's object, creating the
// object first when there is none (one attempt per call); 1 when there was one.
template <typename... Args>
int CallOnEngine(IDispatch*& object, bool (*load)(), const wchar_t* method, Args... args) {
    if (!object && !load()) return 0;
    CallMethod(object, method, args...);
    return 1;
}

// Runs a JAWS function that answers a boolean, creating the object first when
// there is none (one attempt per call); 0 without an object.
template <typename... Args>
int JawsAnswer(const wchar_t* method, Args... args) {
    if (!JawsObject && !JawsLoad()) return 0;
    int result = 0;
    GetValue(L"%b", &result, JawsObject, method, args...);
    return result;
}

}  // namespace

// ---- JAWS -------------------------------------------------------------------

int JawsDetect() { return FindWindowA("JFWUI2", nullptr) != nullptr; }

int JawsSay(const wchar_t* text, int interrupt) { return JawsAnswer(L".SayString(%S,%b)", text, interrupt); }

int JawsStop() { return JawsAnswer(L".StopSpeech()"); }

std::wstring JawsBrailleCall(const wchar_t* text) {
    std::wstring inner = text ? text : L"";
    for (wchar_t& c : inner)
        if (c == L'"' || c == L'\\' || c < 32) c = L' ';
    return L"BrailleString(\"" + inner + L"\")";
}

int JawsBraille(const wchar_t* text) {
    std::wstring call = JawsBrailleCall(text);
    return JawsAnswer(L".RunFunction(%S)", call.c_str());
}

void JawsUnload() { Release(JawsObject); }

// ---- Window-Eyes --------------------------------------------------------------

int WindowEyesDetect() { return FindWindowA("GWMExternalControl", "External Control") != nullptr; }

int WindowEyesSay(const wchar_t* text, int) {
    return CallOnEngine(WindowEyesObject, WindowEyesLoad, L".SpeakString(%S)", text);
}

int WindowEyesStop() {
    return CallOnEngine(WindowEyesObject, WindowEyesLoad, L".Silence()");
}

int WindowEyesBraille(const wchar_t* text) {
    return CallOnEngine(WindowEyesObject, WindowEyesLoad, L".Display(%S)", text);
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
    return CallOnEngine(CobraObject, CobraLoad, L".speechout(%S)", text);
}

int CobraStop() {
    return CallOnEngine(CobraObject, CobraLoad, L".speechStop()");
}

int CobraBraille(const wchar_t* text) {
    return CallOnEngine(CobraObject, CobraLoad, L".brailleout(%S)", text);
}

void CobraUnload() { Release(CobraObject); }

void ResetCobraProcessCheckForTesting() {
    CobraChecked = false;
    CobraCheckTick = 0;
    CobraRunning = 0;
}
