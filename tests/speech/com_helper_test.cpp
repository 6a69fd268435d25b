// The late-bound COM helper against an in-process IDispatch that records
// every call it receives: names, flags, argument order and types, results,
// the sub-object walk, errors and the per-thread error record.
#include "speech/com_helper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// One Invoke as a Recorder saw it. The arguments are turned into text during the call, because the
// caller may free its variants as soon as Invoke returns. `namedId` means something only when
// `namedArgs` is not zero; otherwise it is 0.
struct Call {
    std::wstring member;
    WORD flags;
    std::vector<std::string> args;  // as handed to Invoke: last argument first
    UINT namedArgs;
    DISPID namedId;
};

// Shared by all Recorders, so a walk through several sub-objects shows up here as one list in the
// order of the calls.
std::vector<Call> Calls;
// Number of fakes not yet deleted. It is a plain int, as are the reference counts, so fakes must
// be created and released on one thread.
int Alive = 0;

// Puts the variant type in front of the value, so an argument with the right value but the wrong
// type still fails the comparison: 5 as VT_I4 gives "I4:5", as VT_UI4 "UI4:5".
std::string Describe(const VARIANT& v) {
    char buffer[128];
    switch (v.vt) {
    case VT_I4: return "I4:" + std::to_string(v.lVal);
    case VT_UI4: return "UI4:" + std::to_string(v.ulVal);
    case VT_R8: snprintf(buffer, sizeof(buffer), "R8:%g", v.dblVal); return buffer;
    case VT_BOOL: return "BOOL:" + std::to_string(v.boolVal);
    case VT_BSTR: {
        // COM code commonly treats a null BSTR as an empty string. The two get different texts
        // here so that a test can tell them apart.
        if (!v.bstrVal) return "BSTR:null";
        std::string s;
        for (const wchar_t* p = v.bstrVal; *p; ++p) s += *p < 128 ? static_cast<char>(*p) : '?';
        return "BSTR:" + s;
    }
    case VT_DISPATCH: return v.pdispVal ? "DISPATCH" : "DISPATCH:null";
    case VT_UNKNOWN: return v.punkVal ? "UNKNOWN" : "UNKNOWN:null";
    case VT_I8: return "I8:" + std::to_string(v.llVal);
    case VT_DATE: snprintf(buffer, sizeof(buffer), "DATE:%.4f", v.date); return buffer;
    // Hexadecimal, so that an omitted optional argument reads as its error code,
    // DISP_E_PARAMNOTFOUND, which is 80020004.
    case VT_ERROR: snprintf(buffer, sizeof(buffer), "ERROR:%08lx", static_cast<unsigned long>(v.scode)); return buffer;
    // Types without a case show their number; VT_EMPTY, for example, becomes "vt0".
    default: return "vt" + std::to_string(v.vt);
    }
}

// IUnknown of the fakes below: born with one reference, deleted by the last
// Release, counted in Alive while it lives.
template <class Interface>
class Counted : public Interface {
public:
    explicit Counted(REFIID iid) : iid_(iid) { ++Alive; }
    // Must be virtual: Release deletes through this class, and the Enumerator's destructor has to
    // run to give back its items.
    virtual ~Counted() { --Alive; }
    // Answers for IUnknown and the one interface given at construction. Interface is the only
    // base, so the same pointer serves for both.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == iid_) {
            *out = this;
            // The pointer handed out carries its own reference, which the caller has to release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first, because `refs_` no longer exists once the object has deleted
        // itself.
        LONG left = --refs_;
        if (!left) delete this;
        return static_cast<ULONG>(left);
    }

private:
    IID iid_;
    LONG refs_ = 1;
};

class Recorder;
// Hands out a fixed list of objects one by one. It takes over the reference that each pointer in
// `items` arrives with: the constructor adds none, and the destructor releases them, whether or
// not the items were ever fetched.
class Enumerator final : public Counted<IEnumVARIANT> {
public:
    explicit Enumerator(std::vector<IDispatch*> items) : Counted(IID_IEnumVARIANT), items_(std::move(items)) {}
    ~Enumerator() {
        for (auto* i : items_) i->Release();
    }
    // Ignores the requested count and gives at most one item per call, then S_FALSE once the list
    // is used up. `fetched` may be null.
    HRESULT STDMETHODCALLTYPE Next(ULONG, VARIANT* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (next_ >= items_.size()) return S_FALSE;
        VariantInit(out);
        out->vt = VT_DISPATCH;
        out->pdispVal = items_[next_++];
        // This reference belongs to the caller; the list keeps its own until the enumerator is
        // destroyed.
        out->pdispVal->AddRef();
        if (fetched) *fetched = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

private:
    std::vector<IDispatch*> items_;
    size_t next_ = 0;
};

// A scriptable object whose answer depends on the member name alone. GetIDsOfNames gives a name
// its id, and Invoke turns the id back into the name, records the call in Calls and picks the
// result. The flags are recorded but not checked, so the tests have to compare them.
class Recorder : public Counted<IDispatch> {
public:
    Recorder() : Counted(IID_IDispatch) {}
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Numbers names from 1 in the order this object first sees them, so id n stands for `names_[n
    // - 1]`. Each Recorder counts for itself: in "A.B" both names get id 1, each on its own
    // object. Only the first name is looked up, and upper and lower case differ.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        std::wstring name = names[0];
        // The refusal comes before any Invoke, so a call to this member leaves Calls unchanged.
        if (name == L"Missing") return DISP_E_UNKNOWNNAME;
        for (size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return *ids = static_cast<DISPID>(i + 1), S_OK;
        names_.push_back(name);
        *ids = static_cast<DISPID>(names_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT*) override {
        // The enumerator request has a fixed negative id that never passes through GetIDsOfNames.
        // It has to be handled before the lookup in `names_` below, and it is not recorded in
        // Calls.
        if (id == DISPID_NEWENUM) {
            // Both are born with one reference, which passes to the Enumerator.
            auto* a = new Recorder;
            auto* b = new Recorder;
            result->vt = VT_UNKNOWN;
            // Returned as a plain IUnknown, so the receiver has to ask it for IEnumVARIANT.
            result->punkVal = new Enumerator({a, b});
            return S_OK;
        }
        // `at` throws for an id that was never given out. The named-argument array is read only
        // when the count says there is one, since it may be null otherwise.
        Call call{names_.at(static_cast<size_t>(id - 1)), flags, {}, params->cNamedArgs,
                  params->cNamedArgs ? params->rgdispidNamedArgs[0] : 0};
        for (UINT i = 0; i < params->cArgs; ++i) call.args.push_back(Describe(params->rgvarg[i]));
        Calls.push_back(call);
        const std::wstring& m = call.member;
        // Fails the way an automation server reports its own error: DISP_E_EXCEPTION as the return
        // value, with the details in the EXCEPINFO. The receiver has to free the two strings.
        if (m == L"Fail") {
            exception->bstrDescription = SysAllocString(L"The fake broke");
            exception->bstrSource = SysAllocString(L"Fake.Source");
            exception->scode = E_ACCESSDENIED;
            return DISP_E_EXCEPTION;
        }
        // A bare failure code without exception details.
        if (m == L"Refuse") return E_FAIL;
        // A caller that wants no result passes null. The call has been recorded by now, so it
        // still counts.
        if (!result) return S_OK;
        // Some values are chosen to expose a wrong conversion: 4000000000 does not fit a signed
        // 32-bit integer, and 0x123456789 does not fit 32 bits at all. A new Recorder's first
        // reference goes to the receiver. For other names the result stays as the caller prepared
        // it.
        if (m == L"Flag") result->vt = VT_BOOL, result->boolVal = VARIANT_TRUE;
        else if (m == L"Number") result->vt = VT_I4, result->lVal = 42;
        else if (m == L"Big") result->vt = VT_UI4, result->ulVal = 4000000000u;
        else if (m == L"Real") result->vt = VT_R8, result->dblVal = 2.5;
        else if (m == L"NumberText") result->vt = VT_BSTR, result->bstrVal = SysAllocString(L"17");
        else if (m == L"Text" || m == L"NotBool") result->vt = VT_BSTR, result->bstrVal = SysAllocString(L"abc");
        else if (m == L"When") result->vt = VT_DATE, result->date = 36526.5;
        else if (m == L"Pointer") result->vt = VT_I8, result->llVal = 0x123456789LL;
        else if (m == L"NullObject") result->vt = VT_DISPATCH, result->pdispVal = nullptr;
        else if (m == L"Item" || m == L"A" || m == L"B" || m == L"Child") result->vt = VT_DISPATCH, result->pdispVal = new Recorder;
        return S_OK;
    }

private:
    std::vector<std::wstring> names_;
};

// Gives each test a fresh root object and an empty call list, and checks afterwards that no fake
// is still referenced.
class ComHelper : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        InitializeComHelper(0, 0);
        Calls.clear();
        object_ = new Recorder;
    }
    void TearDown() override {
        // The fixture's own reference goes first; anything still alive after that is held by a
        // reference somebody failed to release.
        object_->Release();
        EXPECT_EQ(Alive, 0);  // every object the helper obtained was released
        // Options outlast a single test. Without this reset, an error callback or switched-off
        // recording would carry over into the next one.
        ComHelperOptions none{};
        SetComHelperOptions(&none);
    }
    Recorder* object_;
};

using S = std::vector<std::string>;

// The leading dot and the empty parentheses are notation only and must not reach the name lookup.
TEST_F(ComHelper, MethodWithoutArgumentsIsOneCallOfTheBareName) {
    EXPECT_EQ(CallMethod(object_, L".Silence()"), S_OK);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].member, L"Silence");
    EXPECT_EQ(Calls[0].flags, DISPATCH_METHOD);
    EXPECT_TRUE(Calls[0].args.empty());
    EXPECT_EQ(Calls[0].namedArgs, 0u);
}

TEST_F(ComHelper, ArgumentsReachInvokeLastFirstAndTheBooleanResultIsMinusOne) {
    int result = 0;
    // COM stores arguments in reverse, so the boolean, given last, is the first entry recorded.
    // Asking for a value adds the property-get flag to the method flag.
    EXPECT_EQ(GetValue(L"%b", &result, object_, L".SayString(%S,%b)", L"hello", 1), S_OK);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].member, L"SayString");
    EXPECT_EQ(Calls[0].flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    EXPECT_EQ(Calls[0].args, (S{"BOOL:-1", "BSTR:hello"}));
    EXPECT_EQ(result, 0);  // SayString answers nothing: VT_EMPTY becomes false
    // The result letter works without its percent sign too. VARIANT_TRUE is -1 and reaches the int
    // unchanged, so callers must not compare with 1.
    EXPECT_EQ(GetValue(L"b", &result, object_, L"Flag"), S_OK);
    EXPECT_EQ(result, -1);
}

// Each row makes one call with a single format letter and names the variant that Invoke should
// receive. `letter` only labels a failure message.
TEST_F(ComHelper, EachArgumentLetterBuildsItsVariant) {
    // Saturday, 1 January 2000, 12:00; the 6 is the weekday. As a DATE this is 36526.5: 36526 days
    // after 30 December 1899 plus half a day. The SYSTEMTIME and FILETIME rows both expect that
    // number, so neither may shift by the time zone.
    SYSTEMTIME st{2000, 1, 6, 1, 12, 0, 0, 0};
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    VARIANT given;
    VariantInit(&given);
    given.vt = VT_I4;
    given.lVal = 99;
    const struct {
        const char* letter;
        std::function<HRESULT()> call;
        std::string built;
    } cases[] = {
        {"d", [&] { return CallMethod(object_, L"M(%d)", -5); }, "I4:-5"},
        {"u", [&] { return CallMethod(object_, L"M(%u)", 4000000000u); }, "UI4:4000000000"},
        {"e", [&] { return CallMethod(object_, L"M(%e)", 0.25); }, "R8:0.25"},
        {"b", [&] { return CallMethod(object_, L"M(%b)", 0); }, "BOOL:0"},
        {"S", [&] { return CallMethod(object_, L"M(%S)", L"wide"); }, "BSTR:wide"},
        {"S null", [&] { return CallMethod(object_, L"M(%S)", static_cast<const wchar_t*>(nullptr)); }, "BSTR:null"},
        {"s", [&] { return CallMethod(object_, L"M(%s)", "narrow"); }, "BSTR:narrow"},
        {"T narrow mode", [&] { return CallMethod(object_, L"M(%T)", "mode"); }, "BSTR:mode"},
        {"B", [&] {
             BSTR b = SysAllocString(L"mine");
             HRESULT hr = CallMethod(object_, L"M(%B)", b);
             // The test frees its own string after the call, so the helper must not free a BSTR
             // passed with %B.
             SysFreeString(b);
             return hr;
         }, "BSTR:mine"},
        {"o", [&] { return CallMethod(object_, L"M(%o)", static_cast<IDispatch*>(object_)); }, "DISPATCH"},
        {"O", [&] { return CallMethod(object_, L"M(%O)", static_cast<IUnknown*>(object_)); }, "UNKNOWN"},
        {"p", [&] { return CallMethod(object_, L"M(%p)", static_cast<INT_PTR>(0x1234)); }, "I8:4660"},
        {"D", [&] { return CallMethod(object_, L"M(%D)", 36526.25); }, "DATE:36526.2500"},
        {"W", [&] { return CallMethod(object_, L"M(%W)", &st); }, "DATE:36526.5000"},
        {"f", [&] { return CallMethod(object_, L"M(%f)", &ft); }, "DATE:36526.5000"},
        {"v", [&] { return CallMethod(object_, L"M(%v)", &given); }, "I4:99"},
        {"m", [&] { return CallMethod(object_, L"M(%m)"); }, "ERROR:80020004"},
    };
    for (const auto& c : cases) {
        // Every row looks at entry 0, so calls from the row before have to go.
        Calls.clear();
        ASSERT_EQ(c.call(), S_OK) << c.letter;
        ASSERT_EQ(Calls.size(), 1u) << c.letter;
        EXPECT_EQ(Calls[0].args, (S{c.built})) << c.letter;
    }
    // A format with an unknown letter is refused as a whole. In the second call two good
    // arguments, one of them a string, precede the bad letter, and still nothing may reach Invoke.
    Calls.clear();
    EXPECT_EQ(CallMethod(object_, L"M(%q)", 1), E_INVALIDARG);
    EXPECT_EQ(CallMethod(object_, L"M(%d,%S,%x)", 1, L"owned", 2), E_INVALIDARG);
    EXPECT_TRUE(Calls.empty());
}

// The expected date comes from TimeToDate because it depends on the time zone of the machine; a
// fixed number would hold in one zone only. Four decimals compare to about nine seconds, and the
// way back through DateToTime must return the exact second.
TEST_F(ComHelper, TimeArgumentIsTheLocalDate) {
    time_t t = 946728000;  // 2000-01-01 12:00 UTC
    DATE expected = 0;
    ASSERT_EQ(TimeToDate(t, &expected), S_OK);
    ASSERT_EQ(CallMethod(object_, L"M(%t)", t), S_OK);
    char text[32];
    snprintf(text, sizeof(text), "DATE:%.4f", expected);
    EXPECT_EQ(Calls.at(0).args, (S{text}));
    time_t back = 0;
    ASSERT_EQ(DateToTime(expected, &back), S_OK);
    EXPECT_EQ(back, t);
}

// Each letter fixes the type that the output pointer must have, since the variadic call cannot
// check it. The result is converted when its own type differs, as when the text "17" is read with
// %d.
TEST_F(ComHelper, ResultLettersConvertTheResult) {
    int i = 0;
    unsigned u = 0;
    double e = 0;
    DATE d = 0;
    INT_PTR p = 0;
    EXPECT_EQ(GetValue(L"%d", &i, object_, L"Number"), S_OK);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(GetValue(L"%d", &i, object_, L"NumberText"), S_OK);  // coerced from text
    EXPECT_EQ(i, 17);
    EXPECT_EQ(GetValue(L"%u", &u, object_, L"Big"), S_OK);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(GetValue(L"%e", &e, object_, L"Real"), S_OK);
    EXPECT_EQ(e, 2.5);
    EXPECT_EQ(GetValue(L"%D", &d, object_, L"When"), S_OK);
    EXPECT_EQ(d, 36526.5);
    EXPECT_EQ(GetValue(L"%p", &p, object_, L"Pointer"), S_OK);
    EXPECT_EQ(p, static_cast<INT_PTR>(0x123456789LL));

    wchar_t* wide = nullptr;
    ASSERT_EQ(GetValue(L"%S", &wide, object_, L"Text"), S_OK);
    EXPECT_STREQ(wide, L"abc");
    // String results belong to the caller. The narrow one below is also allocated as a BSTR, hence
    // the cast and SysFreeString instead of free.
    SysFreeString(wide);
    char* narrow = nullptr;
    ASSERT_EQ(GetValue(L"%s", &narrow, object_, L"Text"), S_OK);
    EXPECT_STREQ(narrow, "abc");
    SysFreeString(reinterpret_cast<BSTR>(narrow));
    SYSTEMTIME st{};
    ASSERT_EQ(GetValue(L"%W", &st, object_, L"When"), S_OK);
    EXPECT_EQ(st.wYear, 2000);
    EXPECT_EQ(st.wHour, 12);
    // %v hands over the variant as it came, so its type is still VT_I4. An integer variant owns
    // nothing and needs no clearing.
    VARIANT v;
    ASSERT_EQ(GetValue(L"%v", &v, object_, L"Number"), S_OK);
    EXPECT_EQ(v.vt, VT_I4);

    // "abc" cannot become a boolean. A failed conversion must leave the caller's variable alone,
    // which the odd starting value makes visible.
    int untouched = 1234;
    EXPECT_EQ(GetValue(L"%b", &untouched, object_, L"NotBool"), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(untouched, 1234);
    EXPECT_EQ(GetValue(L"%q", &untouched, object_, L"Number"), E_INVALIDARG);
    EXPECT_EQ(GetValue(nullptr, &untouched, object_, L"Number"), E_INVALIDARG);
    EXPECT_EQ(GetValue(L"%d", nullptr, object_, L"Number"), E_INVALIDARG);
}

TEST_F(ComHelper, ObjectResults) {
    // An address that is neither null nor a real object, to tell an output that was set to null
    // from one that was never written.
    IDispatch* got = reinterpret_cast<IDispatch*>(0x1);
    // The call itself succeeds but yields no object, so the output is cleared and the result is an
    // error. In the Refuse case below the call fails, and the output keeps its old value.
    EXPECT_EQ(GetValue(L"%o", &got, object_, L".NullObject()"), E_NOINTERFACE);
    EXPECT_EQ(got, nullptr);
    got = reinterpret_cast<IDispatch*>(0x1);
    EXPECT_EQ(GetValue(L"%o", &got, object_, L".Refuse()"), E_FAIL);
    EXPECT_EQ(got, reinterpret_cast<IDispatch*>(0x1));
    ASSERT_EQ(GetValue(L"%o", &got, object_, L"Child"), S_OK);
    ASSERT_NE(got, nullptr);
    // The object arrives with a reference for the caller; without this release the count in
    // TearDown would not reach zero.
    got->Release();
}

// Checks both sides of each limit: 25 arguments pass and 26 fail, 511 characters of member text
// pass and 512 fail. The built formats end in a comma without a closing parenthesis, which is
// accepted.
TEST_F(ComHelper, LimitsOnArgumentsAndMemberText) {
    std::wstring member = L"M(";
    for (int i = 0; i < 26; ++i) member += L"%d,";
    EXPECT_EQ(CallMethod(object_, member.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                         20, 21, 22, 23, 24, 25, 26),
              E_INVALIDARG);
    EXPECT_TRUE(Calls.empty());
    member = L"M(";
    for (int i = 0; i < 25; ++i) member += L"%d,";
    EXPECT_EQ(CallMethod(object_, member.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                         20, 21, 22, 23, 24, 25),
              S_OK);
    ASSERT_EQ(Calls.size(), 1u);
    // Reversed order again: the 25th argument comes first and the first one last.
    EXPECT_EQ(Calls[0].args.front(), "I4:25");
    EXPECT_EQ(Calls[0].args.back(), "I4:1");

    EXPECT_EQ(CallMethod(object_, std::wstring(512, L'a').c_str()), E_INVALIDARG);
    EXPECT_EQ(CallMethod(object_, std::wstring(511, L'a').c_str()), S_OK);
    EXPECT_EQ(CallMethod(nullptr, L"M"), E_INVALIDARG);
    EXPECT_EQ(CallMethod(object_, nullptr), E_INVALIDARG);
}

// Each part before the last dot is called for an object, on which the next part is then called.
// The steps in between use the method and property-get flags, whatever the outer function is; only
// the last part gets that function's own flags.
TEST_F(ComHelper, DottedMembersWalkSubObjectsTakingArgumentsInOrder) {
    wchar_t* name = nullptr;
    ASSERT_EQ(GetValue(L"%S", &name, object_, L".Item(%d).Text", 3), S_OK);
    SysFreeString(name);
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[0].member, L"Item");
    EXPECT_EQ(Calls[0].flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    EXPECT_EQ(Calls[0].args, (S{"I4:3"}));
    EXPECT_EQ(Calls[1].member, L"Text");

    Calls.clear();
    // Arguments are used up from left to right across the parts: 1 goes to A, "two" to B, and 3
    // and 4 to Run, where they are recorded in reverse.
    EXPECT_EQ(CallMethod(object_, L"A(%d).B(%S).Run(%d,%d)", 1, L"two", 3, 4), S_OK);
    ASSERT_EQ(Calls.size(), 3u);
    EXPECT_EQ(Calls[0].args, (S{"I4:1"}));
    EXPECT_EQ(Calls[1].args, (S{"BSTR:two"}));
    EXPECT_EQ(Calls[2].member, L"Run");
    EXPECT_EQ(Calls[2].flags, DISPATCH_METHOD);
    EXPECT_EQ(Calls[2].args, (S{"I4:4", "I4:3"}));

    Calls.clear();
    EXPECT_EQ(CallMethod(object_, L".NullObject.Run()"), E_NOINTERFACE);
    EXPECT_EQ(Calls.size(), 1u);  // the walk stops at the null object
}

// The new value may follow an equals sign or stand in parentheses. Automation requires the value
// of a property put to be a named argument with the id DISPID_PROPERTYPUT, so the count and the id
// are checked as well as the flag.
TEST_F(ComHelper, PropertyPutsNameTheirArgument) {
    ASSERT_EQ(PutValue(object_, L".Volume = %d", 5), S_OK);
    ASSERT_EQ(PutRef(object_, L"Target(%o)", static_cast<IDispatch*>(object_)), S_OK);
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Calls[0].member, L"Volume");
    EXPECT_EQ(Calls[0].flags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(Calls[0].namedArgs, 1u);
    EXPECT_EQ(Calls[0].namedId, DISPID_PROPERTYPUT);
    EXPECT_EQ(Calls[0].args, (S{"I4:5"}));
    EXPECT_EQ(Calls[1].flags, DISPATCH_PROPERTYPUTREF);

    VARIANT out;
    // The wanted type is given directly here: the fake answers the integer 42, and the helper
    // converts it to the text "42", which the caller has to clear.
    EXPECT_EQ(Invoke(DISPATCH_PROPERTYGET, VT_BSTR, &out, object_, L"Number"), S_OK);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_STREQ(out.bstrVal, L"42");
    VariantClear(&out);
}

// Follows one record through several calls. `record` is fetched once and read again after each
// call, so it must keep pointing to the thread's current record.
TEST_F(ComHelper, ThreadRecordKeepsTheFirstFailureOfTheLastFailingOutermostCall) {
    int flag = 0;
    ASSERT_EQ(GetValue(L"%b", &flag, object_, L".Missing()"), DISP_E_UNKNOWNNAME);
    ComErrorRecord* record = nullptr;
    ASSERT_EQ(GetLastComError(&record), S_OK);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->result, DISP_E_UNKNOWNNAME);
    // The failing operation is the inner step that broke, the outermost one the function the test
    // called. Likewise `member` is the bare name, while `identifier` is the text exactly as passed
    // in.
    EXPECT_STREQ(record->failingOperation, L"InvokeArray");
    EXPECT_STREQ(record->outermostOperation, L"GetValue");
    EXPECT_STREQ(record->member, L"Missing");
    EXPECT_STREQ(record->identifier, L".Missing()");
    EXPECT_NE(record->dispatchError, 0u);
    EXPECT_NE(record->finished, 0u);

    ASSERT_EQ(CallMethod(object_, L"Fine()"), S_OK);  // success leaves the record alone
    EXPECT_EQ(record->result, DISP_E_UNKNOWNNAME);

    ASSERT_EQ(CallMethod(object_, L".Child.Fail(%d)", 1), DISP_E_EXCEPTION);
    EXPECT_EQ(record->result, DISP_E_EXCEPTION);
    EXPECT_STREQ(record->outermostOperation, L"CallMethod");
    EXPECT_STREQ(record->member, L"Fail");
    EXPECT_STREQ(record->identifier, L".Child.Fail(%d)");
    EXPECT_STREQ(record->description, L"The fake broke");
    EXPECT_STREQ(record->source, L"Fake.Source");
    // The code the object put into its exception details, not the general DISP_E_EXCEPTION. The
    // formatted text below shows this one as 80070005.
    EXPECT_EQ(record->exceptionCode, static_cast<DWORD>(E_ACCESSDENIED));

    wchar_t text[512];
    ASSERT_EQ(FormatComError(nullptr, text, 512, 1), S_OK);
    EXPECT_STREQ(text,
                 L"Member:   .Child.Fail(%d)\r\nFunction: CallMethod\r\nError In: InvokeArray\r\n"
                 L"Error:    The fake broke\r\nCode:     80070005\r\nSource:   Fake.Source");

    ASSERT_EQ(CallMethod(object_, L"M(%q)"), E_INVALIDARG);  // not a dispatch failure
    EXPECT_STREQ(record->failingOperation, L"CreateArgumentArray");
    EXPECT_EQ(record->dispatchError, 0u);

    // Each thread has its own record.
    std::thread([] {
        // Starts as a non-null address, so that reading null proves the function wrote it: the
        // failures of the main thread are not visible here.
        ComErrorRecord* other = reinterpret_cast<ComErrorRecord*>(0x1);
        GetLastComError(&other);
        EXPECT_EQ(other, nullptr);
        IDispatch* none = nullptr;
        EXPECT_EQ(CreateObject(L"Quavelle.NoSuchClass", nullptr, &none), CO_E_CLASSSTRING);
        GetLastComError(&other);
        ASSERT_NE(other, nullptr);
        EXPECT_STREQ(other->outermostOperation, L"CreateObject");
        EXPECT_STREQ(other->failingOperation, L"CreateObjectEx");
        EXPECT_STREQ(other->identifier, L"Quavelle.NoSuchClass");
        UninitializeComHelper(0);
    }).join();
    // The other thread's failed CreateObject has not replaced this thread's record.
    EXPECT_STREQ(record->failingOperation, L"CreateArgumentArray");
}

// Here the object supplies no description, so the helper has to word the error itself. The first
// call is made only to fill the record. The last argument of FormatComError chooses the layout: 0
// separates with tabs, 1 with spaces.
TEST_F(ComHelper, GeneratedErrorTexts) {
    int flag = 0;
    GetValue(L"%b", &flag, object_, L"Missing");
    wchar_t text[512];
    FormatComError(nullptr, text, 512, 0);
    EXPECT_STREQ(text,
                 L"Member:\t  Missing\r\nFunction:\t  GetValue\t\t\r\nError In:\t  InvokeArray\r\n"
                 L"Error:\t  Object doesn't support this property or method: 'Missing'\r\nCode:\t  80020006\r\n"
                 L"Source:\t  IDispatch Interface");
    GetValue(L"%o", &flag, object_, L"NullObject");
    FormatComError(nullptr, text, 512, 1);
    EXPECT_NE(std::wstring(text).find(L"Error:    Object required\r\n"), std::wstring::npos) << text;
    EXPECT_NE(std::wstring(text).find(L"Source:   Application"), std::wstring::npos) << text;
    EXPECT_EQ(GetValue(L"%b", &flag, object_, L"NotBool"), DISP_E_TYPEMISMATCH);
    // Room for 12 characters, one of which is the terminator.
    FormatComError(nullptr, text, 12, 0);
    EXPECT_EQ(wcslen(text), 11u);  // cut at the buffer
    EXPECT_EQ(FormatComError(nullptr, nullptr, 5, 0), E_INVALIDARG);

    ComErrorRecord empty{};
    // A new thread has no failure recorded, so the fallback text appears.
    std::thread([&] {
        wchar_t none[64];
        FormatComError(nullptr, none, 64, 0);
        EXPECT_STREQ(none, L"No error information available.");
    }).join();
    char narrow[512];
    ASSERT_EQ(FormatComErrorAnsi(&empty, narrow, 512, 1), S_OK);
    // Searching backwards from position 0 can match only at the start, which makes this a "begins
    // with" test. An all-empty record still gets its labels.
    EXPECT_EQ(std::string(narrow).rfind("Member:   \r\n", 0), 0u);
}

TEST_F(ComHelper, OptionsSwitchRecordingOffAndCallTheErrorCallback) {
    // Static, because the callback is a plain function pointer and its lambda can therefore
    // capture nothing.
    static int callbacks = 0;
    static HRESULT seen = S_OK;
    ComHelperOptions options{};
    options.errorCallback = [](const ComErrorRecord* r) {
        ++callbacks;
        seen = r->result;
    };
    SetComHelperOptions(&options);
    CallMethod(object_, L"Refuse");
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(seen, E_FAIL);
    // Switching recording off silences both effects of a failure: the callback count stays at 1,
    // and the record still holds E_FAIL from the call before.
    options.recordingOff = 1;
    SetComHelperOptions(&options);
    CallMethod(object_, L"Missing");
    EXPECT_EQ(callbacks, 1);
    ComErrorRecord* record = nullptr;
    GetLastComError(&record);
    EXPECT_EQ(record->result, E_FAIL);
    ComHelperOptions out{};
    GetComHelperOptions(&out);
    EXPECT_EQ(out.recordingOff, 1);
    EXPECT_EQ(GetComHelperOptions(nullptr), E_INVALIDARG);
}

TEST_F(ComHelper, EnumeratesACollection) {
    IEnumVARIANT* items = nullptr;
    // A null member enumerates the object itself.
    ASSERT_EQ(EnumBegin(&items, object_, nullptr), S_OK);
    int count = 0;
    IDispatch* item = nullptr;
    while (EnumNextObject(items, &item) == S_OK) {
        ASSERT_NE(item, nullptr);
        item->Release();
        ++count;
    }
    EXPECT_EQ(count, 2);
    items->Release();
    // With a member name, the collection is the object that this member returns. Only one of its
    // two items is fetched, so releasing the enumerator must also free the other one and the
    // sub-object.
    ASSERT_EQ(EnumBegin(&items, object_, L"Child"), S_OK);
    VARIANT v;
    EXPECT_EQ(EnumNextVariant(items, &v), S_OK);
    VariantClear(&v);
    items->Release();
}

// Plain conversions without fakes or the fixture. A FILETIME counts units of 100 nanoseconds from
// 1 January 1601, a DATE counts days from 30 December 1899.
TEST(ComDates, ConversionsAroundTheEpochAndTheirLimits) {
    auto fileTime = [](LONGLONG t) {
        FILETIME ft;
        ft.dwLowDateTime = static_cast<DWORD>(t);
        ft.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(t) >> 32);
        return ft;
    };
    const LONGLONG epoch = 94353120000000000LL;  // 30 December 1899
    const LONGLONG hour = 36000000000LL;
    // Below zero, the whole part of a DATE counts days backwards while the fraction still counts
    // forwards from midnight. 18 hours before the epoch is 06:00 on day -1, written -1.25; 30
    // hours before is 18:00 on day -2, written -2.75.
    const struct {
        LONGLONG t;
        double date;
    } cases[] = {{epoch, 0.0}, {epoch - 18 * hour, -1.25}, {epoch + 36 * hour, 1.5},
                 {epoch - 48 * hour, -2.0}, {epoch - 30 * hour, -2.75}};
    for (auto c : cases) {
        FILETIME ft = fileTime(c.t);
        DATE d = 99;
        ASSERT_EQ(FileTimeToDate(&ft, &d), S_OK);
        EXPECT_DOUBLE_EQ(d, c.date) << c.t;
        FILETIME back{};
        ASSERT_EQ(DateToFileTime(c.date, &back), S_OK);
        EXPECT_EQ(back.dwLowDateTime, ft.dwLowDateTime) << c.date;
        EXPECT_EQ(back.dwHighDateTime, ft.dwHighDateTime) << c.date;
    }
    // 50 microseconds before the year 10000, which is already refused.
    FILETIME end = fileTime(2650467744000000000LL - 500);
    DATE d;
    EXPECT_EQ(FileTimeToDate(&end, &d), E_INVALIDARG);
    FILETIME ft;
    // -109205 is 1 January 1601, where FILETIME starts, so one day earlier cannot be expressed.
    EXPECT_EQ(DateToFileTime(-109206.0, &ft), E_INVALIDARG);
    EXPECT_EQ(DateToFileTime(-109205.0, &ft), S_OK);

    SYSTEMTIME st{2000, 1, 6, 1, 12, 0, 0, 0};
    ASSERT_EQ(SystemTimeToDate(&st, &d), S_OK);
    EXPECT_DOUBLE_EQ(d, 36526.5);
    // Only the month, 13, is invalid; the 0 is the weekday and the 1 the day.
    SYSTEMTIME bad{2000, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(SystemTimeToDate(&bad, &d), HresultFromWin32(ERROR_INVALID_PARAMETER));
    time_t t;
    // 25569 is 1 January 1970, so this is the evening before it.
    EXPECT_EQ(DateToTime(25568.9, &t), E_INVALIDARG);

    // Error code 5 is wrapped into an HRESULT, zero stays success, and a negative value, already
    // an HRESULT, passes through unchanged.
    EXPECT_EQ(HresultFromWin32(5), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(HresultFromWin32(0), 0);
    EXPECT_EQ(HresultFromWin32(-7), -7);

    BSTR b = nullptr;
    ASSERT_EQ(AnsiToBstr("abc", &b), S_OK);
    EXPECT_STREQ(b, L"abc");
    char* n = nullptr;
    ASSERT_EQ(BstrToAnsi(b, &n), S_OK);
    EXPECT_STREQ(n, "abc");
    SysFreeString(reinterpret_cast<BSTR>(n));
    SysFreeString(b);
    // A null source is not an error: the call succeeds and gives a null string.
    ASSERT_EQ(AnsiToBstr(nullptr, &b), S_OK);
    EXPECT_EQ(b, nullptr);
}

}  // namespace
