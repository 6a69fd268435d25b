// The eight screen-reader engines against our fakes: client libraries in
// tests/bin, automation objects registered in the test prefix, a ZoomText
// class object registered in this process, detection windows and a stand-in
// Cobra process. The windows live on a private desktop so that other test
// programs running at the same time never take them for a screen reader.
#include "speech/screen_reader_engines.h"
#include "speech/speech_output.h"

#include <gtest/gtest.h>

#include <ole2.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_start.h"
#include "tests/support/static_class_factory.h"
#include "tests/support/test_paths.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TestBinDir;

namespace {

// Before main: this thread's windows go to a desktop of their own.
const bool PrivateDesktop = [] {
    // SetThreadDesktop fails once the thread owns windows, so this has to come before any test
    // creates one. A failure is only remembered here; SetUp asserts on it.
    HDESK desk = CreateDesktopW(L"quavelle-speech-engines", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    return desk && SetThreadDesktop(desk);
}();

// The suite registers one fake DLL under these class ids and points the screen readers' program
// ids at them, so a normal COM lookup ends at the fakes.
const wchar_t* const JawsClsid = L"{6F1F3D4A-7C51-4E0B-9A51-2D0A5F1E0001}";
const wchar_t* const WindowEyesClsid = L"{6F1F3D4A-7C51-4E0B-9A51-2D0A5F1E0002}";
const wchar_t* const CobraBrokerClsid = L"{6F1F3D4A-7C51-4E0B-9A51-2D0A5F1E0003}";

// A null name writes the key's default value, which is where COM reads a program id's class and a
// server's DLL path. A key that can't be created is skipped silently, so the trouble shows up
// later in a test's expectations.
void SetKey(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != 0)
        return;
    // The size is in bytes and includes the terminator: "Apartment" has 9 characters and is stored
    // as (9 + 1) * 2 = 20 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void RegisterProgId(const wchar_t* progId, const wchar_t* clsid) {
    SetKey(std::wstring(L"Software\\Classes\\") + progId + L"\\CLSID", nullptr, clsid);
}

void UnregisterProgId(const wchar_t* progId) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + progId).c_str());
}

void RegisterServerClass(const wchar_t* clsid) {
    std::wstring key = std::wstring(L"Software\\Classes\\CLSID\\") + clsid + L"\\InprocServer32";
    SetKey(key, nullptr, TestBinDir() + L"\\fake_automation_servers.dll");
    // Matches the single-threaded apartment that SetUp enters with CoInitialize, so COM creates
    // the objects directly on the test's thread without a proxy.
    SetKey(key, L"ThreadingModel", L"Apartment");
}

void UnregisterServerClass(const wchar_t* clsid) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\CLSID\\") + clsid).c_str());
}

// getline drops the line ends, and a final newline adds no empty entry, so the result compares
// directly with the list of expected calls.
std::vector<std::string> Lines(const std::wstring& path) {
    std::vector<std::string> out;
    std::istringstream in(ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A top-level window with a screen reader's detection class and title.
class DetectionWindow {
public:
    // Registering a class name a second time fails, which is harmless: the class from the earlier
    // window is still there and CreateWindowW uses it. The window is never shown, as detection
    // goes by class and title.
    DetectionWindow(const wchar_t* className, const wchar_t* title) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = className;
        RegisterClassW(&wc);
        window_ = CreateWindowW(className, title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                                nullptr);
    }
    // The window's lifetime stands for the screen reader's: a test ends the detection by letting
    // the object go out of scope.
    ~DetectionWindow() { DestroyWindow(window_); }
    HWND get() const { return window_; }

private:
    HWND window_;
};

// Milliseconds handed to the speech layer in place of the real tick count. At 5000 the ten-second
// expiry, measured from 0, has not come yet, so a chosen engine stays chosen until a test moves
// the clock.
ULONGLONG Clock = 5000;
ULONGLONG TestClock() { return Clock; }

// Goes through the table in use, so it reaches engines that a test called directly as well as the
// one that was chosen.
void UnloadAllEngines() {
    const ScreenReaderEngine* table = GetScreenReaderEngines();
    for (int i = 0; i < ScreenReaderEngineCount; ++i) table[i].unload();
}

class Engines : public ::testing::Test {
protected:
    // Done once per suite, and again for the ZoomText suite, which inherits it. The JAWS program
    // id is left to SetUp because one test removes it.
    static void SetUpTestSuite() {
        RegisterServerClass(JawsClsid);
        RegisterServerClass(WindowEyesClsid);
        RegisterServerClass(CobraBrokerClsid);
        RegisterProgId(L"GWSpeak.Speak", WindowEyesClsid);
        RegisterProgId(L"CBR_Broker.cBroker", CobraBrokerClsid);
    }
    static void TearDownTestSuite() {
        // Engines let go of their objects first, while the server classes are still registered.
        UnloadAllEngines();
        for (const wchar_t* p : {L"FreedomSci.JawsApi", L"JFWApi", L"JFWApi.1", L"GWSpeak.Speak", L"CBR_Broker.cBroker"})
            UnregisterProgId(p);
        for (const wchar_t* c : {JawsClsid, WindowEyesClsid, CobraBrokerClsid}) UnregisterServerClass(c);
    }

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no detection window is
        // created on the shared desktop.
        ASSERT_TRUE(PrivateDesktop);
        CoInitialize(nullptr);
        struct Env {
            const wchar_t* name;
            const wchar_t* file;
        };
        // gtest builds a new fixture for each test, so the log paths have to be set again to
        // follow the new logs_ folder.
        for (Env e : {Env{L"QUAVELLE_FAKE_NVDA_LOG", L"nvda.txt"}, Env{L"QUAVELLE_FAKE_SA_LOG", L"sa.txt"},
                      Env{L"QUAVELLE_FAKE_SUPERNOVA_LOG", L"supernova.txt"}, Env{L"QUAVELLE_FAKE_ZDSR_LOG", L"zdsr.txt"},
                      Env{L"QUAVELLE_FAKE_COM_LOG", L"com.txt"}})
            SetEnvironmentVariableW(e.name, logs_.file(e.file).c_str());
        // Only what a test switches on runs.
        SetEnvironmentVariableW(L"QUAVELLE_FAKE_NVDA", L"down");
        SetEnvironmentVariableW(L"QUAVELLE_FAKE_SA", L"down");
        SetEnvironmentVariableW(L"QUAVELLE_FAKE_SUPERNOVA_SYSTEM", L"0");
        SetEnvironmentVariableW(L"QUAVELLE_FAKE_ZDSR_STATE", L"0");
        // Null deletes the variable. Without this the failing ZDSR start-up or the refusing JAWS
        // of an earlier test would carry over.
        SetEnvironmentVariableW(L"QUAVELLE_FAKE_ZDSR_INIT", nullptr);
        SetEnvironmentVariableW(L"QUAVELLE_FAKE_JAWS", nullptr);
        // Repeated before each test because the test of the older program ids deletes this one.
        RegisterProgId(L"FreedomSci.JawsApi", JawsClsid);
        UnloadAllEngines();
        // The Cobra test leaves the clock at 65000 and a cached answer behind. With the clock set
        // back to 5000 that answer could look fresh, so it is dropped here.
        ResetCobraProcessCheckForTesting();
        Clock = 5000;
        SetScreenReaderEnginesForTesting(nullptr);
        SetSpeechTickSourceForTesting(TestClock);
    }
    void TearDown() override {
        UnloadAllEngines();
        SetSpeechTickSourceForTesting(nullptr);
    }
    std::vector<std::string> Log(const wchar_t* file) { return Lines(logs_.file(file)); }

    TempDir logs_{L"qvspeech"};
};

using V = std::vector<std::string>;

TEST_F(Engines, NvdaClientFoundUnderItsSixtyFourBitNameSpeaksCancelsAndBrailles) {
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_NVDA", L"");
    ASSERT_EQ(DetectScreenReader(), 2);
    EXPECT_EQ(SpeechSay(L"hello", 0), 1);
    EXPECT_EQ(SpeechSay(L"caf\u00e9", 1), 1);
    EXPECT_EQ(SpeechStop(), 1);
    EXPECT_EQ(BrailleDisplay(L"dots"), 1);
    // The interrupt flag turns into a cancel ahead of the text: "hello" with 0 logs one line, the
    // second text with 1 logs two, and the later cancel comes from SpeechStop. The accented letter
    // arrives as the UTF-8 bytes C3 A9.
    EXPECT_EQ(Log(L"nvda.txt"), (V{"speak:hello", "cancel", "speak:caf\xC3\xA9", "cancel", "braille:dots"}));
}

TEST_F(Engines, NvdaDoesNotSpeakWhenTheInterruptingCancelFails) {
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_NVDA", L"cancel-fails");
    // Calls the engine itself, because SpeechSay reports 1 for a running screen reader that
    // refuses and would hide this result.
    EXPECT_EQ(NvdaSay(L"never", 1), 0);
    EXPECT_EQ(NvdaSay(L"plain", 0), 1);
    EXPECT_EQ(Log(L"nvda.txt"), (V{"speak:plain"}));
}

TEST_F(Engines, ScreenReaderThatQuitsFailsOverToTheNextRunningOneInTheSameCall) {
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_NVDA", L"");
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_SA", L"");
    ASSERT_EQ(SpeechSay(L"one", 0), 1);
    ASSERT_EQ(GetActiveScreenReaderEngine(), 2);
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_NVDA", L"down");
    // NVDA is still the chosen engine here. Its request fails, detection runs again and row 3 gets
    // the same text, so the caller sees a success and "two" never reaches the NVDA log.
    EXPECT_EQ(SpeechSay(L"two", 0), 1);
    EXPECT_EQ(GetActiveScreenReaderEngine(), 3);
    EXPECT_EQ(Log(L"nvda.txt"), (V{"speak:one"}));
    EXPECT_EQ(Log(L"sa.txt"), (V{"say:two"}));
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_SA", L"down");
    EXPECT_EQ(SpeechStop(), 1);  // System Access answers stop while loaded, whatever runs
}

TEST_F(Engines, SystemAccessSaysStopsAndBrailles) {
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_SA", L"");
    ASSERT_EQ(DetectScreenReader(), 3);
    SpeechSay(L"hi", 1);  // the interrupt flag is not used
    SpeechStop();
    BrailleDisplay(L"cells");
    EXPECT_EQ(Log(L"sa.txt"), (V{"say:hi", "stop", "braille:cells"}));
}

TEST_F(Engines, SupernovaDetectionByItsSystemCode) {
    // Codes 1, 4 and 8 count as running. 9 does not, although it contains the bits of 1 and 8, so
    // the code is compared as a whole value and not as a mask.
    const struct {
        const wchar_t* code;
        int detected;
    } cases[] = {{L"0", 0}, {L"1", 1}, {L"2", 0}, {L"4", 1}, {L"8", 1}, {L"9", 0}};
    for (auto c : cases) {
        SetEnvironmentVariableW(L"QUAVELLE_FAKE_SUPERNOVA_SYSTEM", c.code);
        EXPECT_EQ(SupernovaDetect(), c.detected) << c.code;
    }
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_SUPERNOVA_SYSTEM", L"8");
    ASSERT_EQ(DetectScreenReader(), 4);
    SpeechSay(L"abc", 1);
    SpeechStop();
    // Succeeds without leaving a line in the log: this engine's braille operation does nothing.
    EXPECT_EQ(BrailleDisplay(L"x"), 1);
    // "abc" and its terminator are 4 wide characters, hence 8 bytes. The interrupt flag given
    // above leaves no trace in the log.
    EXPECT_EQ(Log(L"supernova.txt"), (V{"command:1:8:abc", "action:141"}));  // bytes include the NUL
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_SUPERNOVA_SYSTEM", L"2");
    // The engine tests the system code again before it speaks, so a direct call fails too.
    EXPECT_EQ(SupernovaSay(L"not running", 0), 0);
}

TEST_F(Engines, ZdsrWhoseStartUpCallFailsIsStillDetectedAndUsed) {
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_ZDSR_INIT", L"1");
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_ZDSR_STATE", L"3");
    ASSERT_EQ(DetectScreenReader(), 6);
    SpeechSay(L"ni hao", 1);
    SpeechSay(L"again", 0);
    SpeechStop();
    // The start-up call appears once although several requests follow, so its failure is neither
    // retried nor held against the engine. The interrupt flag is passed on as the number after
    // "speak".
    EXPECT_EQ(Log(L"zdsr.txt"), (V{"init:0,0", "speak:1:ni hao", "speak:0:again", "stop"}));
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_ZDSR_STATE", L"4");
    // States 3 and 4 both count as running, 5 does not.
    EXPECT_EQ(ZdsrDetect(), 1);
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_ZDSR_STATE", L"5");
    EXPECT_EQ(ZdsrDetect(), 0);
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_ZDSR_SPEAK", L"7");
    EXPECT_EQ(ZdsrSay(L"refused", 0), 0);
    // SetUp does not reset this variable, so the test has to remove it or later ZDSR calls would
    // be refused.
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_ZDSR_SPEAK", nullptr);
}

TEST_F(Engines, JawsWinsOverNvdaAndIsCalledThroughItsAutomationObject) {
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_NVDA", L"");
    // Both screen readers are now running. JAWS has the earlier row, so it is chosen and NVDA's
    // log stays empty.
    DetectionWindow jaws(L"JFWUI2", L"");
    ASSERT_EQ(DetectScreenReader(), 0);
    EXPECT_EQ(SpeechSay(L"hello", 1), 1);
    EXPECT_EQ(SpeechStop(), 1);
    EXPECT_EQ(BrailleDisplay(L"say \"hi\"\\now\nok"), 1);
    // Each unsafe character becomes one blank: the space and quote before "hi" give two, the quote
    // and backslash after it give two, and the line feed gives one.
    EXPECT_EQ(Log(L"com.txt"), (V{"JAWS.SayString(hello,true)", "JAWS.StopSpeech()",
                                  "JAWS.RunFunction(BrailleString(\"say  hi  now ok\"))"}));
    EXPECT_TRUE(Log(L"nvda.txt").empty());
}

TEST_F(Engines, JawsFallsBackToItsOlderProgIds) {
    // The current name is gone and JFWApi is not registered either, so the engine has to get as
    // far as JFWApi.1. The direct call needs no detection window.
    UnregisterProgId(L"FreedomSci.JawsApi");
    RegisterProgId(L"JFWApi.1", JawsClsid);
    EXPECT_EQ(JawsSay(L"old", 0), -1);  // the Boolean as returned
    UnregisterProgId(L"JFWApi.1");
    EXPECT_EQ(Log(L"com.txt"), (V{"JAWS.SayString(old,false)"}));
}

TEST_F(Engines, JawsThatRefusesStaysChosen) {
    DetectionWindow jaws(L"JFWUI2", L"");
    SetEnvironmentVariableW(L"QUAVELLE_FAKE_JAWS", L"refuse");
    // The window is still there, so the refusal counts as done: the caller gets 1 and row 0 stays
    // active. The direct call below shows the engine's own 0.
    EXPECT_EQ(SpeechSay(L"x", 0), 1);
    EXPECT_EQ(GetActiveScreenReaderEngine(), 0);
    EXPECT_EQ(JawsSay(L"y", 0), 0);
}

TEST_F(Engines, JawsBrailleCallBlanksQuotesBackslashesAndControlCharacters) {
    // Blanks replace characters one for one, so the text can't close the quoted argument of the
    // script call and the letters keep their positions.
    EXPECT_EQ(JawsBrailleCall(L"a\"b\\c\nd\te"), L"BrailleString(\"a b c d e\")");
    EXPECT_EQ(JawsBrailleCall(L""), L"BrailleString(\"\")");
}

TEST_F(Engines, WindowEyesNeedsItsClassAndTitle) {
    {
        // The inner block destroys this window before the matching one is created, so the two
        // checks don't mix.
        DetectionWindow wrongTitle(L"GWMExternalControl", L"Something else");
        EXPECT_EQ(WindowEyesDetect(), 0);
    }
    DetectionWindow we(L"GWMExternalControl", L"External Control");
    ASSERT_EQ(DetectScreenReader(), 1);
    SpeechSay(L"hi", 1);
    SpeechStop();
    BrailleDisplay(L"cells");
    // The interrupt flag of 1 adds no Silence call ahead of the text; the one logged comes from
    // SpeechStop.
    EXPECT_EQ(Log(L"com.txt"), (V{"WindowEyes.SpeakString(hi)", "WindowEyes.Silence()", "WindowEyes.Display(cells)"}));
}

using FakeObjectsAliveFn = LONG (*)();

TEST_F(Engines, CobraIsFoundByItsProcessCheckedOncePerMinute) {
    TempDir folder(L"qvcobra");
    std::wstring exe = folder.file(L"fake-cobra.exe");  // other characters before the name still match
    ASSERT_TRUE(CopyFileW((TestBinDir() + L"\\fake_idle_process.exe").c_str(), exe.c_str(), FALSE));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(testing_support::StartProgram(exe.c_str(), nullptr, FALSE, 0, nullptr, nullptr, si, pi));
    WaitForInputIdle(pi.hProcess, 2000);

    EXPECT_EQ(CobraDetect(), 1);
    EXPECT_EQ(CobraSay(L"hello", 1), 1);
    EXPECT_EQ(CobraStop(), 1);
    EXPECT_EQ(CobraBraille(L"dots"), 1);
    // The first request walks from the broker through the Cobra object to the process object, and
    // stop and braille reuse that last one. The interrupt flag adds no speechStop before the text.
    EXPECT_EQ(Log(L"com.txt"), (V{"CobraBroker.GetCobra()", "Cobra.ProcObj()", "CobraProcess.speechout(hello)",
                                  "CobraProcess.speechStop()", "CobraProcess.brailleout(dots)"}));
    // Only the process object is kept: the broker and its Cobra object were released.
    HMODULE server = GetModuleHandleW(L"fake_automation_servers.dll");
    ASSERT_NE(server, nullptr);
    // The cast goes through void* because a direct cast between unrelated function pointer types
    // draws a compiler warning.
    auto alive = reinterpret_cast<FakeObjectsAliveFn>(reinterpret_cast<void*>(GetProcAddress(server, "FakeAutomationObjectsAlive")));
    EXPECT_EQ(alive(), 1);
    CobraUnload();
    EXPECT_EQ(alive(), 0);

    // The process really ends here, so a later 1 from CobraDetect can only come from the cache.
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The first check was made at 5000. At 64999 its answer is 59999 ms old and still used; one
    // more tick makes it 60000 and the processes are searched again.
    Clock += 59999;
    EXPECT_EQ(CobraDetect(), 1);  // the cached answer
    Clock += 1;
    EXPECT_EQ(CobraDetect(), 0);
}

// ---- ZoomText: a class object registered in this process --------------------------

struct ZoomState {
    // The results and the null switches are separate so that a test can combine them freely, for
    // example a null object returned with S_OK.
    HRESULT speechResult = S_OK;
    bool nullSpeech = false;
    HRESULT voiceResult = S_OK;
    bool nullVoice = false;
    HRESULT interruptResult = S_OK;
    std::vector<std::string> calls;
    // Objects created and not yet released to zero. TearDown expects 0, which turns a forgotten
    // Release into a failed test.
    int alive = 0;
} Zoom;

// A COM object laid out by hand. The table pointer must stay the first field, because callers
// reach the methods by reading it from the start of the object.
struct VtObject {
    void** vtable;
    LONG refs;
};

// Answers each interface id with the same object and, as COM requires, a counted reference.
HRESULT STDMETHODCALLTYPE ZQueryInterface(VtObject* self, REFIID, void** out) {
    *out = self;
    ++self->refs;
    return S_OK;
}
ULONG STDMETHODCALLTYPE ZAddRef(VtObject* self) { return static_cast<ULONG>(++self->refs); }
ULONG STDMETHODCALLTYPE ZRelease(VtObject* self) {
    // The count is copied before the delete, since self can't be read afterwards.
    LONG left = --self->refs;
    if (left == 0) {
        --Zoom.alive;
        delete self;
    }
    return static_cast<ULONG>(left);
}
HRESULT STDMETHODCALLTYPE ZNotImpl(VtObject*) { return E_NOTIMPL; }

// The object starts with one reference, which belongs to whoever receives it.
VtObject* MakeObject(void** vtable) {
    ++Zoom.alive;
    return new VtObject{vtable, 1};
}

// Declared ahead because the getters below make objects from tables that are built further down.
void** VoiceTable();
void** SpeechTable();

// The object is made even when the result is a failure, so an engine that drops it without
// releasing it leaves Zoom.alive above zero.
HRESULT STDMETHODCALLTYPE ZGetSpeech(VtObject*, VtObject** out) {
    *out = Zoom.nullSpeech ? nullptr : MakeObject(SpeechTable());
    return Zoom.speechResult;
}
HRESULT STDMETHODCALLTYPE ZGetVoice(VtObject*, VtObject** out) {
    *out = Zoom.nullVoice ? nullptr : MakeObject(VoiceTable());
    return Zoom.voiceResult;
}
HRESULT STDMETHODCALLTYPE ZAllowInterrupt(VtObject*, VARIANT_BOOL allow) {
    // VARIANT_TRUE is -1, so an engine that passes a plain 1 is logged as "interrupt:?" and fails
    // the comparison.
    Zoom.calls.push_back(allow == VARIANT_TRUE ? "interrupt:true" : allow == VARIANT_FALSE ? "interrupt:false" : "interrupt:?");
    return Zoom.interruptResult;
}
HRESULT STDMETHODCALLTYPE ZSpeak(VtObject*, BSTR text) {
    char narrow[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof(narrow), nullptr, nullptr);
    // SysStringLen reads the length stored in front of a BSTR. An ordinary wide string has none,
    // so the lengths would normally differ and mark the log entry.
    Zoom.calls.push_back(std::string("speak:") + narrow + (SysStringLen(text) == wcslen(text) ? "" : " (not a BSTR)"));
    return S_OK;
}
HRESULT STDMETHODCALLTYPE ZStop(VtObject*) {
    Zoom.calls.push_back("stop");
    return S_OK;
}

// Slots 0 to 2 are IUnknown's, and 31 is the highest slot in use, so 32 entries suffice. The rest
// answer E_NOTIMPL, which turns an unexpected call into a failure code. The given slots are
// written last and replace that filler.
void** MakeTable(std::initializer_list<std::pair<int, void*>> slots) {
    auto** table = new void*[32];
    table[0] = reinterpret_cast<void*>(ZQueryInterface);
    table[1] = reinterpret_cast<void*>(ZAddRef);
    table[2] = reinterpret_cast<void*>(ZRelease);
    for (int i = 3; i < 32; ++i) table[i] = reinterpret_cast<void*>(ZNotImpl);
    for (auto [slot, fn] : slots) table[slot] = fn;
    return table;
}

void** ApplicationTable() {
    static void** t = MakeTable({{21, reinterpret_cast<void*>(ZGetSpeech)}});
    return t;
}
void** SpeechTable() {
    static void** t = MakeTable({{7, reinterpret_cast<void*>(ZGetVoice)}});
    return t;
}
void** VoiceTable() {
    // The slot numbers have to match the ones the engine calls; a shifted number would reach
    // E_NOTIMPL or the wrong method.
    static void** t = MakeTable({{29, reinterpret_cast<void*>(ZAllowInterrupt)},
                                 {30, reinterpret_cast<void*>(ZSpeak)},
                                 {31, reinterpret_cast<void*>(ZStop)}});
    return t;
}

class ZoomTextFactory : public testing_support::StaticClassFactory {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** out) override {
        const IID wanted = {0xC954470B, 0x98E8, 0x4214, {0xA0, 0x11, 0xB5, 0x56, 0xDB, 0xDF, 0x26, 0xA6}};
        // Refusing other ids also pins down the interface that the engine must ask for.
        if (iid != wanted) return E_NOINTERFACE;
        *out = MakeObject(ApplicationTable());
        return S_OK;
    }
};

class ZoomText : public Engines {
protected:
    void SetUp() override {
        // The base goes first: it enters the COM apartment that registration needs, and it unloads
        // engines before the counters in Zoom are cleared.
        Engines::SetUp();
        Zoom = ZoomState{};
        const CLSID cls = {0x30BB8BE8, 0x4275, 0x4042, {0x90, 0xDA, 0x5F, 0x96, 0x98, 0x74, 0x4F, 0x19}};
        // With REGCLS_MULTIPLEUSE a local-server registration also serves creation requests from
        // this same process, so no registry entry or second program is needed.
        ASSERT_EQ(CoRegisterClassObject(cls, &factory_, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_), S_OK);
    }
    void TearDown() override {
        // The engine releases its objects before the count is read, and the factory is revoked
        // while the member it points to still exists.
        ZoomTextUnload();
        CoRevokeClassObject(cookie_);
        EXPECT_EQ(Zoom.alive, 0);  // every object handed out was released
        Engines::TearDown();
    }
    ZoomTextFactory factory_;
    DWORD cookie_ = 0;
};

TEST_F(ZoomText, SpeaksWithInterruptAroundTheTextAndStops) {
    DetectionWindow zt(L"ZXSPEECHWNDCLASS", L"ZoomText Speech Processor");
    ASSERT_EQ(DetectScreenReader(), 5);
    EXPECT_EQ(SpeechSay(L"zoom", 1), 1);
    EXPECT_EQ(SpeechSay(L"plain", 0), 1);
    EXPECT_EQ(SpeechStop(), 1);
    EXPECT_EQ(BrailleDisplay(L"x"), 1);
    // Interruption is allowed just for the one text and switched off after it; the text sent with
    // 0 leaves the setting alone.
    EXPECT_EQ(Zoom.calls, (V{"interrupt:true", "speak:zoom", "interrupt:false", "speak:plain", "stop"}));
    EXPECT_EQ(Zoom.alive, 2);  // application and speech objects stay; every voice was released
}

TEST_F(ZoomText, NullObjectsGivenWithSuccessAndFailingCallsAreFailures) {
    DetectionWindow zt(L"ZXSPEECHWNDCLASS", L"ZoomText Speech Processor");
    Zoom.nullSpeech = true;
    EXPECT_EQ(ZoomTextSay(L"a", 0), 0);
    EXPECT_EQ(Zoom.alive, 0);  // unloaded
    Zoom.nullSpeech = false;
    // Now the application and speech objects are handed out and the voice is missing, which must
    // fail both say and stop.
    Zoom.nullVoice = true;
    EXPECT_EQ(ZoomTextSay(L"b", 0), 0);
    EXPECT_EQ(ZoomTextStop(), 0);
    Zoom.nullVoice = false;
    // The engine gets a voice but may not speak once the interrupt call has failed, so "c" leaves
    // just "interrupt:true" in the log.
    Zoom.interruptResult = E_FAIL;
    EXPECT_EQ(ZoomTextSay(L"c", 1), 0);
    EXPECT_EQ(Zoom.alive, 0);
    Zoom.interruptResult = S_OK;
    // Here an object comes along with a failure code: it must not be used, yet it still has to be
    // released.
    Zoom.speechResult = E_FAIL;
    EXPECT_EQ(ZoomTextSay(L"d", 0), 0);
    Zoom.speechResult = S_OK;
    // A working call after the failures shows that the engine creates its objects again.
    EXPECT_EQ(ZoomTextSay(L"e", 0), 1);
    EXPECT_EQ(Zoom.calls, (V{"interrupt:true", "speak:e"}));
}

TEST_F(ZoomText, WithoutItsWindowNothingIsCreated) {
    EXPECT_EQ(ZoomTextDetect(), 0);
    // The engine looks for the window itself before it creates anything, so skipping detection
    // makes no difference.
    EXPECT_EQ(ZoomTextSay(L"x", 0), 0);
    EXPECT_EQ(Zoom.alive, 0);
    EXPECT_TRUE(Zoom.calls.empty());
}

}  // namespace
