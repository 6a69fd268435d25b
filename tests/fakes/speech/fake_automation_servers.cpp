// Imitates the automation objects of JAWS ("FreedomSci.JawsApi"), Window-Eyes
// ("GWSpeak.Speak") and Cobra ("CBR_Broker.cBroker" -> GetCobra() ->
// ProcObj()) as one in-process COM server. The tests register its classes
// (FakeServerClassIds below) under HKLM\Software\Classes. Every call is
// logged to QUAVELLE_FAKE_COM_LOG (else "speech-log.txt" next to the DLL) as
// "<Object>.<Member>(<arg>,<arg>)"; texts as given, booleans as true/false.
// QUAVELLE_FAKE_JAWS may list "refuse": JAWS methods then answer false.
#include "tests/fakes/speech/fake_log.h"
#include "tests/support/static_class_factory.h"

#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <vector>

namespace {

// Serves late-bound automation clients from a fixed table of method names instead of a type
// library. A class id picks one of three static factories, the factory creates a FakeObject of its
// kind, and the client then looks up a name with GetIDsOfNames and passes the resulting id to
// Invoke. Invoke logs the call before it builds an answer. The Cobra answers are further
// FakeObjects, so a client reaches the speech methods by walking from broker to Cobra to process
// object. All objects share one live count.
const wchar_t* const Log = L"QUAVELLE_FAKE_COM_LOG";

// The order matters: Info uses the enumerator's value as an index into its table, so a new kind
// needs its row at the same position.
enum class Kind { Jaws, WindowEyes, CobraBroker, Cobra, CobraProcess };

// {6F1F3D4A-7C51-4E0B-9A51-2D0A5F1E0001} .. 0003
const CLSID JawsClass = {0x6F1F3D4A, 0x7C51, 0x4E0B, {0x9A, 0x51, 0x2D, 0x0A, 0x5F, 0x1E, 0x00, 0x01}};
const CLSID WindowEyesClass = {0x6F1F3D4A, 0x7C51, 0x4E0B, {0x9A, 0x51, 0x2D, 0x0A, 0x5F, 0x1E, 0x00, 0x02}};
const CLSID CobraBrokerClass = {0x6F1F3D4A, 0x7C51, 0x4E0B, {0x9A, 0x51, 0x2D, 0x0A, 0x5F, 0x1E, 0x00, 0x03}};

struct KindInfo {
    const char* name;
    std::vector<const wchar_t*> members;
};

const KindInfo& Info(Kind kind) {
    static const KindInfo infos[] = {
        {"JAWS", {L"SayString", L"StopSpeech", L"RunFunction"}},
        {"WindowEyes", {L"SpeakString", L"Silence", L"Display"}},
        {"CobraBroker", {L"GetCobra"}},
        {"Cobra", {L"ProcObj"}},
        {"CobraProcess", {L"speechout", L"speechStop", L"brailleout"}},
    };
    return infos[static_cast<int>(kind)];
}

// Types without a case of their own are logged by number, and references are not followed: a BSTR
// passed by reference (0x4000 + 8) appears as "vt16392".
std::string Describe(const VARIANT& v) {
    switch (v.vt) {
    case VT_BSTR: return fake_speech::Utf8(v.bstrVal ? v.bstrVal : L"");
    case VT_BOOL: return v.boolVal ? "true" : "false";
    case VT_I4: return std::to_string(v.lVal);
    default: return "vt" + std::to_string(v.vt);
    }
}

LONG Objects = 0;

class FakeObject : public IDispatch {
public:
    explicit FakeObject(Kind kind) : kind_(kind) { InterlockedIncrement(&Objects); }
    virtual ~FakeObject() { InterlockedDecrement(&Objects); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // An id is the member's position in the table plus one, matched without regard to case, so
    // "silence" on the WindowEyes kind gives 2. The first unknown name ends the lookup and leaves
    // later ids unwritten.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        const auto& members = Info(kind_).members;
        for (UINT n = 0; n < count; ++n) {
            ids[n] = DISPID_UNKNOWN;
            for (size_t i = 0; i < members.size(); ++i)
                if (_wcsicmp(names[n], members[i]) == 0) ids[n] = static_cast<DISPID>(i + 1);
            if (ids[n] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
        }
        return S_OK;
    }
    // The call flags are ignored, so a property read of a member is logged and answered just like
    // a method call.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        const auto& members = Info(kind_).members;
        if (id < 1 || static_cast<size_t>(id) > members.size()) return DISP_E_MEMBERNOTFOUND;
        std::string line = std::string(Info(kind_).name) + "." + fake_speech::Utf8(members[id - 1]) + "(";
        // Automation passes arguments last to first, so the loop counts down to log them in call
        // order: for SayString("hi", true), rgvarg[1] is "hi" and rgvarg[0] is true, giving
        // "JAWS.SayString(hi,true)".
        for (UINT i = params ? params->cArgs : 0; i > 0; --i) {
            line += Describe(params->rgvarg[i - 1]);
            if (i > 1) line += ",";
        }
        fake_speech::Append(Log, line + ")");
        // VariantInit overwrites without freeing, as the caller's result may be uninitialised.
        // WindowEyes and CobraProcess calls leave it empty.
        if (result) VariantInit(result);
        if (kind_ == Kind::Jaws && result) {
            result->vt = VT_BOOL;
            result->boolVal = fake_speech::EnvFlag(L"QUAVELLE_FAKE_JAWS", L"refuse") ? VARIANT_FALSE : VARIANT_TRUE;
        } else if ((kind_ == Kind::CobraBroker || kind_ == Kind::Cobra) && result) {
            result->vt = VT_DISPATCH;
            // The new object's initial reference passes to the caller, who releases it by clearing
            // the result. Each call makes a separate object.
            result->pdispVal = new FakeObject(kind_ == Kind::CobraBroker ? Kind::Cobra : Kind::CobraProcess);
        }
        return S_OK;
    }

private:
    Kind kind_;
    // Starts at one, the creator's own reference.
    LONG refs_ = 1;
};

class Factory : public testing_support::StaticClassFactory {
public:
    explicit Factory(Kind kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* object = new FakeObject(kind_);
        HRESULT hr = object->QueryInterface(iid, out);
        // Drops the creator's reference: after a successful query the count goes from 2 to 1, and
        // after a failed one it reaches 0 and the object is deleted.
        object->Release();
        return hr;
    }

private:
    Kind kind_;
};

Factory JawsFactory(Kind::Jaws), WindowEyesFactory(Kind::WindowEyes), BrokerFactory(Kind::CobraBroker);

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    Factory* factory = clsid == JawsClass          ? &JawsFactory
                       : clsid == WindowEyesClass  ? &WindowEyesFactory
                       : clsid == CobraBrokerClass ? &BrokerFactory
                                                   : nullptr;
    if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(iid, out);
}

// S_FALSE keeps COM from unloading the DLL, so the live count stays readable after the last
// release.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

// Number of fake objects alive, so tests can see that every reference was released.
extern "C" __declspec(dllexport) LONG FakeAutomationObjectsAlive() { return Objects; }
