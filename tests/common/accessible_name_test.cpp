// A control's accessible name is a dynamic annotation on the system's own
// object for it. A stand-in annotation service, registered in this process,
// sees what the name asks of it: the name set on the control's client
// object, replaced when renamed, cleared when the control goes. The
// system's service is tried too: Wine's oleacc creates it but does not
// implement SetHwndPropStr (E_NOTIMPL), so under Wine the name itself is
// not read back; where the service works it is.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>
#include <servprov.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/accessible_name.h"
#include "tests/support/static_class_factory.h"

namespace {

// One recorded call, to set or to clear: both lists of the fake hold this type, so a test checks
// the target of either in the same way. A clear carries no text and is stored with an empty one.
struct NameCall {
    HWND window;
    DWORD object;
    DWORD child;
    bool name;  // the property is PROPID_ACC_NAME
    std::wstring text;
};

// The annotation service as the name uses it; the rest is not expected.
class FakeAnnotations final : public IAccPropServices {
public:
    // Read at each call, so a test sets it before it asks for a name.
    HRESULT answer = S_OK;  // what SetHwndPropStr returns
    // Starts at 0 because nobody holds the service yet; each hold taken must be given back for it
    // to read 0 again. It counts only and frees nothing.
    LONG references = 0;
    std::vector<NameCall> set;
    std::vector<NameCall> cleared;

    // Success hands out a counted reference; an unknown interface gets null and leaves the count
    // as it was.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IAccPropServices) {
            *out = static_cast<IAccPropServices*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    // Reaching 0 deletes nothing: the service is a member of its factory and lives as long as that
    // does, so a test can still read the records after the last release.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    HRESULT STDMETHODCALLTYPE SetHwndPropStr(HWND window, DWORD object, DWORD child, MSAAPROPID property,
                                             LPCWSTR text) override {
        // Recorded before the answer is given, so a refused name is in the list too. A null text
        // is stored as "(null)", since a std::wstring cannot be built from a null pointer.
        set.push_back({window, object, child, property == PROPID_ACC_NAME, text ? text : L"(null)"});
        return answer;
    }
    HRESULT STDMETHODCALLTYPE ClearHwndProps(HWND window, DWORD object, DWORD child, const MSAAPROPID* properties,
                                             int count) override {
        // The flag is true only for a clear of exactly the name: two properties with the name
        // first are recorded as false. The count and the pointer are tested before the first
        // element is read.
        cleared.push_back({window, object, child, count == 1 && properties && properties[0] == PROPID_ACC_NAME, L""});
        return S_OK;
    }

    // This and the methods below must exist for the class to be instantiated. A call to one fails
    // and leaves no record.
    HRESULT STDMETHODCALLTYPE SetPropValue(const BYTE*, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPropServer(const BYTE*, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                            AnnoScope) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ClearProps(const BYTE*, DWORD, const MSAAPROPID*, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHwndProp(HWND, DWORD, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                                AnnoScope) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE**, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DecomposeHwndIdentityString(const BYTE*, DWORD, HWND*, DWORD*, DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID*, int, IAccPropServer*,
                                                 AnnoScope) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ClearHmenuProps(HMENU, DWORD, const MSAAPROPID*, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ComposeHmenuIdentityString(HMENU, DWORD, BYTE**, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DecomposeHmenuIdentityString(const BYTE*, DWORD, HMENU*, DWORD*) override {
        return E_NOTIMPL;
    }
};

// Hands out the same service at each creation, so the records of all creations end up in one place
// and only the counter tells them apart.
class FakeAnnotationsFactory final : public testing_support::StaticClassFactory {
public:
    FakeAnnotations service;
    int created = 0;

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // Counts the requests that are not for aggregation, even one whose interface the service
        // then refuses.
        ++created;
        // The caller's reference is the one QueryInterface adds: after a first creation the count
        // is 1.
        return service.QueryInterface(iid, out);
    }
};

// The stand-in is the annotation service of this apartment while it lives.
class RegisteredFake {
public:
    // The factory must outlive this object, so the tests declare it first. REGCLS_MULTIPLEUSE lets
    // one registration serve several creations, which the refusal test needs for its second try.
    explicit RegisteredFake(FakeAnnotationsFactory& factory) {
        registered_ = CoRegisterClassObject(CLSID_AccPropServices, &factory, CLSCTX_INPROC_SERVER,
                                            REGCLS_MULTIPLEUSE, &cookie_);
    }
    ~RegisteredFake() {
        // Runs before the factory is destroyed and before TearDown closes COM, as locals of the
        // test body go first, in reverse order.
        if (registered_ == S_OK) CoRevokeClassObject(cookie_);
    }
    bool Ok() const { return registered_ == S_OK; }

private:
    DWORD cookie_ = 0;
    HRESULT registered_ = E_FAIL;
};

// LISTBOX is a system class, so nothing has to be registered first. The window is a popup without
// WS_VISIBLE: it needs no parent and is not shown. The caller destroys it.
HWND MakeList() {
    return CreateWindowExW(0, L"LISTBOX", L"", WS_POPUP, 0, 0, 120, 80, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

// The control's client object as a client in this process gets it.
IAccessible* ClientObject(HWND control) {
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

std::wstring NameOf(IAccessible* object) {
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT result = object->get_accName(self, &name);
    // S_OK is asked for and not just success, because S_FALSE means that the object has no name.
    // The text is copied before the BSTR is freed; SysFreeString accepts null.
    std::wstring text = result == S_OK && name ? std::wstring(name) : L"(none)";
    SysFreeString(name);
    return text;
}

bool OffersServiceProvider(IAccessible* object) {
    IServiceProvider* provider = nullptr;
    if (FAILED(object->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider))) || !provider)
        return false;
    // Only the answer matters, so the reference is given back at once.
    provider->Release();
    return true;
}

class AccessibleName : public ::testing::Test {
protected:
    // S_FALSE, for a thread already initialized the same way, passes as well and needs its
    // CoUninitialize just the same.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(AccessibleName, IsSetOnTheClientObjectReplacedWhenRenamedAndClearedWhenTheControlGoes) {
    FakeAnnotationsFactory factory;
    RegisteredFake registered(factory);
    ASSERT_TRUE(registered.Ok());
    HWND list = MakeList();
    ASSERT_NE(list, nullptr);

    EXPECT_TRUE(SetAccessibleName(list, L"Favorites"));
    EXPECT_TRUE(SetAccessibleName(list, L"Favoris"));
    // Fatal on purpose: the entries are indexed below.
    ASSERT_EQ(factory.service.set.size(), 2u);
    for (const NameCall& call : factory.service.set) {
        EXPECT_EQ(call.window, list);
        EXPECT_EQ(call.object, static_cast<DWORD>(OBJID_CLIENT));
        EXPECT_EQ(call.child, static_cast<DWORD>(CHILDID_SELF));
        EXPECT_TRUE(call.name);
    }
    EXPECT_EQ(factory.service.set[0].text, L"Favorites");
    EXPECT_EQ(factory.service.set[1].text, L"Favoris");
    EXPECT_EQ(factory.created, 1) << "the service that took the name renames it";
    // A rename overwrites the name and does not clear the old one first.
    EXPECT_TRUE(factory.service.cleared.empty());

    // The control answers nothing itself: its object is the system's whole.
    EXPECT_EQ(SendMessageW(list, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT)), 0);
    IAccessible* object = ClientObject(list);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(OffersServiceProvider(object));
    object->Release();

    // The clear and the last release are both expected by the time this returns, while the fake is
    // still registered.
    DestroyWindow(list);
    ASSERT_EQ(factory.service.cleared.size(), 1u);
    EXPECT_EQ(factory.service.cleared[0].window, list);
    EXPECT_EQ(factory.service.cleared[0].object, static_cast<DWORD>(OBJID_CLIENT));
    EXPECT_EQ(factory.service.cleared[0].child, static_cast<DWORD>(CHILDID_SELF));
    EXPECT_TRUE(factory.service.cleared[0].name);
    EXPECT_EQ(factory.service.references, 0) << "the control's hold on the service ends with it";
}

TEST_F(AccessibleName, IsRefusedWhenTheServiceRefusesIt) {
    FakeAnnotationsFactory factory;
    factory.service.answer = E_NOTIMPL;
    RegisteredFake registered(factory);
    ASSERT_TRUE(registered.Ok());
    HWND list = MakeList();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(SetAccessibleName(list, L"Favorites"));
    EXPECT_EQ(factory.service.references, 0);
    // Nothing stays behind: a second try asks the service again.
    EXPECT_FALSE(SetAccessibleName(list, L"Favorites"));
    // Two creations here against one for two accepted names above: a service that refused is not
    // kept.
    EXPECT_EQ(factory.created, 2);
    DestroyWindow(list);
    // No name was taken, so the end of the control has nothing to clear.
    EXPECT_TRUE(factory.service.cleared.empty());
    EXPECT_FALSE(SetAccessibleName(nullptr, L"Favorites"));
}

// The system's own service: under Wine SetHwndPropStr is E_NOTIMPL, and the
// control keeps the system's object and name; elsewhere the name is read.
TEST_F(AccessibleName, TheSystemServiceNamesTheControlWhereItIsImplemented) {
    // The probe takes the direct call, so a name found on the list can come only from
    // SetAccessibleName.
    HWND probe = MakeList();
    HWND list = MakeList();
    ASSERT_NE(probe, nullptr);
    ASSERT_NE(list, nullptr);
    IAccPropServices* services = nullptr;
    // No fake is registered in this test, so the creation reaches the system's own class.
    ASSERT_EQ(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                               reinterpret_cast<void**>(&services)),
              S_OK);
    const HRESULT support = services->SetHwndPropStr(probe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                     PROPID_ACC_NAME, L"Probe");
    // Called whether or not the name was taken, and while the window still exists.
    services->ClearHwndProps(probe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &PROPID_ACC_NAME, 1);
    services->Release();
    DestroyWindow(probe);

    const bool named = SetAccessibleName(list, L"Favorites");
    IAccessible* object = ClientObject(list);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(OffersServiceProvider(object));
    // Only E_NOTIMPL excuses a missing name. Any other failure, E_FAIL for one, goes to the other
    // branch and fails the test there.
    if (support == E_NOTIMPL) {
        EXPECT_FALSE(named);
        EXPECT_NE(NameOf(object), L"Favorites");
        std::printf("This system's oleacc does not implement IAccPropServices::SetHwndPropStr (E_NOTIMPL, as "
                    "under Wine): the annotated name is not read here.\n");
    } else {
        EXPECT_EQ(support, S_OK);
        EXPECT_TRUE(named);
        EXPECT_EQ(NameOf(object), L"Favorites");
    }
    object->Release();
    DestroyWindow(list);
}

}  // namespace
