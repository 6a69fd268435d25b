// ZoomText: a COM object called through its interface table by slot number
// (slots counted from 0, IUnknown's three and IDispatch's four included).
// User-interface thread only.
#include "speech/engine_support.h"
#include "speech/screen_reader_engines.h"

#include <ole2.h>
#include <oleauto.h>

namespace {

// {30BB8BE8-4275-4042-90DA-5F9698744F19}
const CLSID ZoomTextApplicationClass = {0x30BB8BE8, 0x4275, 0x4042, {0x90, 0xDA, 0x5F, 0x96, 0x98, 0x74, 0x4F, 0x19}};
// {C954470B-98E8-4214-A011-B556DBDF26A6}
const IID ZoomTextApplicationInterface = {0xC954470B, 0x98E8, 0x4214, {0xA0, 0x11, 0xB5, 0x56, 0xDB, 0xDF, 0x26, 0xA6}};

constexpr int SlotApplicationSpeech = 21;  // application: out speech object
constexpr int SlotSpeechCurrentVoice = 7;  // speech: out current voice
constexpr int SlotVoiceAllowInterrupt = 29;  // voice: VARIANT_BOOL
constexpr int SlotVoiceSpeak = 30;           // voice: BSTR text
constexpr int SlotVoiceStop = 31;            // voice: no arguments

using OutObjectFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, IUnknown**);
using BoolFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, VARIANT_BOOL);
using TextFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, BSTR);
using NoArgFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*);

// Owned references, kept between calls. ZoomTextReady fills both or neither, and ZoomTextUnload
// drops both.
IUnknown* ZoomTextApplication = nullptr;
IUnknown* ZoomTextSpeech = nullptr;

// A COM object begins with a pointer to its function table, so slot 21 reads the 22nd entry.
// Nothing checks the match: the caller must pair each slot with the signature of that very method
// and pass the object again as first argument.
template <typename Fn>
Fn Slot(IUnknown* object, int slot) {
    return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot]);
}

// Asks `object` for an object through `slot`; a null object given with
// success counts as failure.
bool GetObjectFromSlot(IUnknown* object, int slot, IUnknown** out) {
    *out = nullptr;
    HRESULT hr = Slot<OutObjectFn>(object, slot)(object, out);
    if (SUCCEEDED(hr) && *out) return true;
    // An object handed out along with a failure code is still a reference to give back.
    if (*out) (*out)->Release();
    *out = nullptr;
    return false;
}

// Looks for the ZoomText window on every call, so objects kept from a session that has since
// closed are dropped before anyone calls through them. They are created again on the first call
// after the window returns.
bool ZoomTextReady() {
    if (!ZoomTextDetect()) {
        ZoomTextUnload();
        return false;
    }
    if (!ZoomTextApplication) {
        EnsureComInitialized();
        if (FAILED(CoCreateInstance(ZoomTextApplicationClass, nullptr, CLSCTX_LOCAL_SERVER,
                                    ZoomTextApplicationInterface, reinterpret_cast<void**>(&ZoomTextApplication))) ||
            !ZoomTextApplication) {
            ZoomTextApplication = nullptr;
            return false;
        }
        // Without a speech object the application is released too, so the next call retries both
        // steps instead of finding a half-built pair.
        if (!GetObjectFromSlot(ZoomTextApplication, SlotApplicationSpeech, &ZoomTextSpeech)) {
            ZoomTextUnload();
            return false;
        }
    }
    return ZoomTextApplication != nullptr;
}

}  // namespace

int ZoomTextDetect() { return FindWindowW(L"ZXSPEECHWNDCLASS", L"ZoomText Speech Processor") != nullptr; }

int ZoomTextSay(const wchar_t* text, int interrupt) {
    if (!ZoomTextReady() || !ZoomTextSpeech) return 0;
    BSTR words = SysAllocString(text ? text : L"");
    IUnknown* voice = nullptr;
    int result = 0;
    // The current voice is fetched anew for each call and released below; only the application and
    // speech objects are kept.
    bool failed = !GetObjectFromSlot(ZoomTextSpeech, SlotSpeechCurrentVoice, &voice);
    if (!failed && interrupt)
        failed = FAILED(Slot<BoolFn>(voice, SlotVoiceAllowInterrupt)(voice, VARIANT_TRUE));
    if (!failed) {
        result = SUCCEEDED(Slot<TextFn>(voice, SlotVoiceSpeak)(voice, words)) ? 1 : 0;
        // Interruption is switched off again even when speaking failed. If this switch fails, the
        // call returns 0 although the text may have been accepted, and the objects are dropped. A
        // failed speak alone returns 0 but keeps them.
        if (interrupt) failed = FAILED(Slot<BoolFn>(voice, SlotVoiceAllowInterrupt)(voice, VARIANT_FALSE));
    }
    if (voice) voice->Release();
    SysFreeString(words);
    if (failed) {
        ZoomTextUnload();
        return 0;
    }
    return result;
}

int ZoomTextStop() {
    if (!ZoomTextReady() || !ZoomTextSpeech) return 0;
    IUnknown* voice = nullptr;
    if (!GetObjectFromSlot(ZoomTextSpeech, SlotSpeechCurrentVoice, &voice)) {
        ZoomTextUnload();
        return 0;
    }
    int result = SUCCEEDED(Slot<NoArgFn>(voice, SlotVoiceStop)(voice)) ? 1 : 0;
    voice->Release();
    return result;
}

// Clearing the pointers makes a second call harmless and tells ZoomTextReady to create the objects
// again.
void ZoomTextUnload() {
    if (ZoomTextSpeech) ZoomTextSpeech->Release();
    if (ZoomTextApplication) ZoomTextApplication->Release();
    ZoomTextSpeech = nullptr;
    ZoomTextApplication = nullptr;
}
