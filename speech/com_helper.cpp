// Late-bound COM automation calls and their per-thread error record.
#include "speech/com_helper.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Calls members of COM objects through IDispatch from texts such as "Item(%d).Name", where the
// letters give the types of the arguments. A call copies the text, walks its dotted segments from
// object to object, takes the arguments of each segment from one shared va_list, invokes the
// member and converts the result. Operations nest, and each reports its result through
// Operation::Done: the first failure fills the thread's record, and the outermost operation
// finishes it and may show it or pass it to a callback. Date, text and error code conversions
// serve these calls and can be used alone.
constexpr int MaxArguments = 25;        // argument letters per segment
// Bounds the copy made in InvokeVImpl. A segment is a part of that copy, so the name buffer in
// InternalInvokeV can have the same size.
constexpr size_t MemberTextLimit = 511;  // characters, without the NUL

// Set once before use (never changed by the player); any thread reads them.
ComHelperOptions Options{};
// Nonzero: %T means wide text, else narrow ANSI text. Set once by InitializeComHelper.
int UnicodeMode = 0;

// Operations of the library currently active on this thread (they call each other).
thread_local int ComDepth = 0;
// This thread's record of its first failure; created on the first failure.
thread_local ComErrorRecord* ComRecord = nullptr;

// Sets the freed strings to null, so a second call on the same structure does nothing.
// EnumBeginImpl relies on this when it frees first and then passes the structure to Done.
void FreeExceptionStrings(EXCEPINFO* info) {
    if (!info) return;
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrHelpFile);
    info->bstrDescription = info->bstrSource = info->bstrHelpFile = nullptr;
}

// Frees the strings the record owns and zeroes the rest. Zero reads as S_OK and not finished, the
// state in which Done accepts a new failure. The block itself stays allocated.
void ClearRecord(ComErrorRecord* record) {
    SysFreeString(record->description);
    SysFreeString(record->source);
    SysFreeString(record->helpFile);
    std::memset(record, 0, sizeof(*record));
}

// Cuts the text to capacity - 1 characters and ends it with a NUL; null counts as empty. With a
// capacity of 64, a name of 70 characters keeps its first 63. The capacity must be at least 1.
void CopyLimited(wchar_t* dest, size_t capacity, const wchar_t* text) {
    if (!text) text = L"";
    size_t len = wcslen(text);
    if (len >= capacity) len = capacity - 1;
    wmemcpy(dest, text, len);
    dest[len] = 0;
}

// Tells whether an address lies in committed memory that may be executed. Done asks this before it
// calls a function pointer that a COM server left in the EXCEPINFO.
bool IsExecutable(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    if (!address || !VirtualQuery(address, &info, sizeof(info))) return false;
    const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return info.State == MEM_COMMIT && (info.Protect & executable) != 0;
}

// Details of a failure that came from IDispatch.
struct DispatchFailure {
    // Borrowed. Done copies up to 63 characters of it into the record, so it has to live only
    // until then.
    const wchar_t* member;
    UINT argumentIndex;
    EXCEPINFO* exception;  // filled by Invoke; its strings are taken over or freed
};

// One operation of the library: counts the depth on entry and records the
// result on exit (Done), keeping the first failure of the outermost call.
class Operation {
public:
    // Keeps both pointers without copying. The name goes into the record as a pointer and outlives
    // the call there, so it has to be a literal; the identifier has to last until Done.
    Operation(const wchar_t* name, const wchar_t* identifier) : name_(name), identifier_(identifier) { ++ComDepth; }
    // A copy could run Done a second time for one entry and put ComDepth out of step.
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Has to run exactly once on each way out, because no destructor lowers the depth. It returns
    // hr unchanged, so it can wrap a return value. When the Invoke under CallMethod fails, the
    // Done of "InvokeArray" stores the failure, those above it find the result set and leave it,
    // and the Done of CallMethod finishes the record.
    HRESULT Done(HRESULT hr, const DispatchFailure* dispatch = nullptr) {
        bool outermost = --ComDepth == 0;
        EXCEPINFO* exception = dispatch ? dispatch->exception : nullptr;
        // The strings have to be freed here, since no record takes them over on this path.
        if (SUCCEEDED(hr) || Options.recordingOff) {
            FreeExceptionStrings(exception);
            // A failure an outer step recovered from must not block the next one.
            if (outermost && ComRecord && !ComRecord->finished && ComRecord->result != S_OK) ClearRecord(ComRecord);
            // A finished record is left as it is, so GetLastComError still gives the last failure
            // after later calls have succeeded.
            return hr;
        }
        // calloc leaves the same state as ClearRecord. Without memory, the details are lost but
        // the caller still gets hr.
        if (!ComRecord) {
            ComRecord = static_cast<ComErrorRecord*>(calloc(1, sizeof(ComErrorRecord)));
            if (!ComRecord) {
                FreeExceptionStrings(exception);
                return hr;
            }
        }
        ComErrorRecord* record = ComRecord;
        // A finished record belongs to an earlier outermost call. It is emptied when the next
        // failure arrives, not when the next call starts.
        if (record->finished) ClearRecord(record);
        // The first failure wins: the operations further out pass the same error on and would
        // otherwise replace the failing operation with their own names.
        if (record->result == S_OK) {
            record->result = hr;
            record->failingOperation = name_;
            if (dispatch) {
                record->dispatchError = 1;
                record->argumentIndex = dispatch->argumentIndex;
                CopyLimited(record->member, 64, dispatch->member);
            }
            if (hr == DISP_E_EXCEPTION && exception) {
                // A server may put off filling the strings until this callback asks for them, so
                // it has to run before they are read.
                if (exception->pfnDeferredFillIn &&
                    IsExecutable(reinterpret_cast<const void*>(exception->pfnDeferredFillIn)))
                    exception->pfnDeferredFillIn(exception);
                // The record takes over the strings. The fields are set to null afterwards, or
                // FreeExceptionStrings below would free what the record now owns.
                record->description = exception->bstrDescription;
                record->source = exception->bstrSource;
                record->helpFile = exception->bstrHelpFile;
                exception->bstrDescription = exception->bstrSource = exception->bstrHelpFile = nullptr;
                record->helpContext = exception->dwHelpContext;
                // A server reports its error in wCode or in scode; wCode is taken when it is not
                // zero. FormatComError shows this code in place of the general DISP_E_EXCEPTION.
                record->exceptionCode = exception->wCode ? exception->wCode : static_cast<DWORD>(exception->scode);
            }
        }
        FreeExceptionStrings(exception);
        // The outermost operation adds the name and text that the caller used. The message box
        // comes before the callback, which therefore runs only after the box is closed.
        if (outermost) {
            record->finished = 1;
            record->outermostOperation = name_;
            CopyLimited(record->identifier, 256, identifier_);
            if (Options.showErrors) ShowComError(record);
            if (Options.errorCallback) Options.errorCallback(record);
        }
        return hr;
    }

private:
    const wchar_t* name_;
    const wchar_t* identifier_;
};

// An opening brace marks a class id in text form; anything else is looked up as a ProgID. The text
// must not be null, which the callers check.
HRESULT ClassIdFromText(const wchar_t* text, CLSID* clsid) {
    if (text[0] == L'{') return CLSIDFromString(const_cast<LPOLESTR>(text), clsid);
    return CLSIDFromProgID(text, clsid);
}

// ---- argument building ----------------------------------------------------

struct ArgumentArray {
    // Filled from the end, because DISPPARAMS wants the arguments in reverse order. Of two
    // arguments, the first stands in slot 24 and the second in slot 23; the slots below are not
    // initialised.
    VARIANT values[MaxArguments];
    // True for texts allocated while building. Other values are borrowed from the caller and must
    // not be cleared.
    bool owned[MaxArguments];
    int count = 0;

    // The lowest filled slot, where rgvarg has to point: slot 23 for two arguments. Null goes with
    // a count of 0.
    VARIANT* first() { return count ? &values[MaxArguments - count] : nullptr; }
    // Touches the filled slots only, and sets the count to 0 so that a second call does nothing.
    void release() {
        for (int i = MaxArguments - count; i < MaxArguments; ++i)
            if (owned[i]) VariantClear(&values[i]);
        count = 0;
    }
};

// The name ends at a bracket, a blank, an equals sign, a percent sign or the end of the text:
// "Rate = %d" gives 4. Brackets and commas between the letters are skipped later, so they serve
// only the reader.
size_t MemberNameLength(const wchar_t* segment) {
    return wcscspn(segment, L"( =%");
}

// These three open no Operation. A failure reaches the error record only through the operation
// that called them.
HRESULT FileTimeToDateRaw(const FILETIME* fileTime, DATE* date);
HRESULT SystemTimeToDateRaw(const SYSTEMTIME* systemTime, DATE* date);
HRESULT TimeToDateRaw(time_t time, DATE* date);

// Builds the arguments named by the letters of `segment`, last-first from the
// end of the array. Owned texts built so far are freed on failure.
HRESULT CreateArgumentArray(const wchar_t* segment, va_list* args, ArgumentArray& array) {
    Operation op(L"CreateArgumentArray", segment);
    array.count = 0;
    for (const wchar_t* p = segment + MemberNameLength(segment); *p; ++p) {
        if (*p != L'%') continue;
        // After a % at the very end the letter is 0. The pointer then stays where it is, so the
        // loop ends at the NUL, and the default case refuses the text.
        wchar_t letter = p[1];
        if (letter) ++p;
        // Tested before the slot is worked out, which would be -1 with 25 arguments built. The
        // 25th letter still passes; the 26th is refused.
        if (array.count == MaxArguments) {
            array.release();
            return op.Done(E_INVALIDARG);
        }
        int slot = MaxArguments - 1 - array.count;
        VARIANT& v = array.values[slot];
        VariantInit(&v);
        array.owned[slot] = false;
        HRESULT hr = S_OK;
        if (letter == L'T') letter = UnicodeMode ? L'S' : L's';
        switch (letter) {
        case L'd': v.vt = VT_I4; v.lVal = va_arg(*args, int); break;
        case L'u': v.vt = VT_UI4; v.ulVal = va_arg(*args, unsigned int); break;
        case L'e': v.vt = VT_R8; v.dblVal = va_arg(*args, double); break;
        // Automation's true is -1, so any nonzero int is turned into VARIANT_TRUE.
        case L'b': v.vt = VT_BOOL; v.boolVal = va_arg(*args, int) ? VARIANT_TRUE : VARIANT_FALSE; break;
        case L'S': {
            const wchar_t* text = va_arg(*args, const wchar_t*);
            v.vt = VT_BSTR;
            // A null pointer is passed on as a null BSTR, which automation reads as an empty text;
            // only a failed allocation is an error.
            v.bstrVal = text ? SysAllocString(text) : nullptr;
            if (text && !v.bstrVal) hr = E_OUTOFMEMORY;
            array.owned[slot] = true;
            break;
        }
        case L's': {
            const char* text = va_arg(*args, const char*);
            v.vt = VT_BSTR;
            hr = AnsiToBstr(text, &v.bstrVal);
            // AnsiToBstr leaves its output alone when it fails, and the slot is marked as owned,
            // so VariantClear must find null here.
            if (FAILED(hr)) v.bstrVal = nullptr;
            array.owned[slot] = true;
            break;
        }
        // Lent by the caller and not freed here; the objects of %o and %O and the contents of %v
        // are lent in the same way.
        case L'B': v.vt = VT_BSTR; v.bstrVal = va_arg(*args, BSTR); break;
        case L'o': v.vt = VT_DISPATCH; v.pdispVal = va_arg(*args, IDispatch*); break;
        case L'O': v.vt = VT_UNKNOWN; v.punkVal = va_arg(*args, IUnknown*); break;
        case L'p': v.vt = VT_I8; v.llVal = static_cast<LONGLONG>(va_arg(*args, INT_PTR)); break;
        case L'D': v.vt = VT_DATE; v.date = va_arg(*args, DATE); break;
        case L'W': v.vt = VT_DATE; hr = SystemTimeToDateRaw(va_arg(*args, const SYSTEMTIME*), &v.date); break;
        case L'f': v.vt = VT_DATE; hr = FileTimeToDateRaw(va_arg(*args, const FILETIME*), &v.date); break;
        // Arrives at the server as local time, while %W and %f pass their values without a time
        // zone change.
        case L't': v.vt = VT_DATE; hr = TimeToDateRaw(va_arg(*args, time_t), &v.date); break;
        case L'v': {
            const VARIANT* source = va_arg(*args, const VARIANT*);
            if (source) std::memcpy(&v, source, sizeof(VARIANT));
            else hr = E_INVALIDARG;
            break;
        }
        // Stands for an optional argument that is left out, and takes nothing from the va_list.
        case L'm': v.vt = VT_ERROR; v.scode = DISP_E_PARAMNOTFOUND; break;
        default: hr = E_INVALIDARG; break;
        }
        // The failing slot is not counted yet, so release would miss it; it is cleared by itself
        // first.
        if (FAILED(hr)) {
            if (array.owned[slot]) VariantClear(&v);
            array.release();
            return op.Done(hr);
        }
        ++array.count;
    }
    return op.Done(S_OK);
}

HRESULT InvokeArrayImpl(const wchar_t* opName, WORD flags, VARIANT* result, int count, IDispatch* object,
                        const wchar_t* memberName, VARIANT* args) {
    Operation op(opName, memberName);
    if (!object || !memberName || (count > 0 && !args) || count < 0) return op.Done(E_INVALIDARG);
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(memberName);
    HRESULT hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    // The member is unknown to the object, so there is no argument index and no EXCEPINFO to
    // report.
    if (FAILED(hr)) {
        DispatchFailure failure{memberName, 0, nullptr};
        return op.Done(hr, &failure);
    }
    if (result) VariantInit(result);
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = args;
    params.cArgs = static_cast<UINT>(count);
    // A put has to name the new value with DISPID_PROPERTYPUT. Named arguments come first in
    // rgvarg, and the reverse order puts the last one there: in "Item(%d) = %s" that is the %s.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    UINT argumentIndex = 0;
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception, &argumentIndex);
    // Passed on success too, so that Done frees any strings left in the structure.
    DispatchFailure failure{memberName, argumentIndex, &exception};
    return op.Done(hr, &failure);
}

// One segment on one object: arguments, call, coercion of the result.
HRESULT InternalInvokeV(WORD flags, VARTYPE wantedType, VARIANT* result, IDispatch* object, wchar_t* segment,
                        va_list* args) {
    Operation op(L"InternalInvokeV", segment);
    ArgumentArray array;
    // Moves the shared va_list past this segment's arguments, so the next segment goes on from
    // there.
    HRESULT hr = CreateArgumentArray(segment, args, array);
    if (FAILED(hr)) return op.Done(hr);
    size_t nameLength = MemberNameLength(segment);
    wchar_t name[MemberTextLimit + 1];
    wmemcpy(name, segment, nameLength);
    name[nameLength] = 0;
    hr = InvokeArrayImpl(L"InvokeArray", flags, result, array.count, object, name, array.first());
    // Invoke does not take over its arguments, so the texts are freed whether or not it worked.
    array.release();
    // VT_EMPTY asks for the result as it came. With VT_I4 wanted, a server's VT_I2 value of 12
    // becomes a VT_I4 of 12.
    if (SUCCEEDED(hr) && result && wantedType != VT_EMPTY && result->vt != wantedType) {
        HRESULT converted = VariantChangeType(result, result, VARIANT_LOCALBOOL, wantedType);
        if (FAILED(converted)) {
            // The unconverted value may hold a string or an object, and callers do not free a
            // result after a failure.
            VariantClear(result);
            hr = converted;
        }
    }
    return op.Done(hr);
}

// Walks ".a.b.c": gets a, then b of it, then calls c on the last object.
HRESULT TraverseSubObjects(WORD flags, VARTYPE wantedType, VARIANT* result, IDispatch* object, wchar_t* text,
                           va_list* args) {
    Operation op(L"TraverseSubObjects", text);
    if (*text == L'.') ++text;
    IDispatch* current = object;
    // With a reference of its own, the loop can release each current object alike, whether it came
    // from the caller or from a step on the way.
    current->AddRef();
    wchar_t* segment = text;
    // Each dot becomes a NUL, so the text has to be writable. For "a.b.c" the loop fetches a and
    // b, and c is left for the call below.
    for (wchar_t* dot = wcschr(segment, L'.'); dot; dot = wcschr(segment, L'.')) {
        *dot = 0;
        VARIANT next;
        VariantInit(&next);
        // The text does not tell a method from a property, so a step on the way allows both. The
        // caller's flags apply to the last segment only.
        HRESULT hr = InternalInvokeV(DISPATCH_METHOD | DISPATCH_PROPERTYGET, VT_DISPATCH, &next, current, segment,
                                     args);
        // The object fetched holds its own reference, so its parent can go now, before the ways
        // out below.
        current->Release();
        if (FAILED(hr)) return op.Done(hr);
        // A call can succeed and still give no object. FormatComError words this code as "Object
        // required".
        if (!next.pdispVal) {
            VariantClear(&next);
            return op.Done(E_NOINTERFACE);
        }
        current = next.pdispVal;  // the reference of the result
        segment = dot + 1;
    }
    HRESULT hr = InternalInvokeV(flags, wantedType, result, current, segment, args);
    current->Release();
    return op.Done(hr);
}

HRESULT InvokeVImpl(const wchar_t* opName, WORD flags, VARTYPE wantedType, VARIANT* result, IDispatch* object,
                    const wchar_t* member, va_list* args) {
    Operation op(opName, member);
    if (!object || !member || !args) return op.Done(E_INVALIDARG);
    // A longer text is refused, not cut, since a cut one could name another member. It also makes
    // the wcscpy below fit.
    if (wcslen(member) > MemberTextLimit) return op.Done(E_INVALIDARG);
    wchar_t text[MemberTextLimit + 1];
    wcscpy(text, member);
    return op.Done(TraverseSubObjects(flags, wantedType, result, object, text, args));
}

// Gives the type to convert a result to. VT_EMPTY means no conversion and VT_ILLEGAL an unknown
// letter.
VARTYPE WantedTypeOf(wchar_t letter) {
    switch (letter) {
    case L'd': return VT_I4;
    case L'u': return VT_UI4;
    case L'e': return VT_R8;
    case L'b': return VT_BOOL;
    case L'S': case L'B': case L's': case L'T': return VT_BSTR;
    case L'o': return VT_DISPATCH;
    case L'O': return VT_UNKNOWN;
    case L'p': return VT_I8;
    case L'D': case L'W': case L'f': case L't': return VT_DATE;
    case L'v': return VT_EMPTY;
    default: return VT_ILLEGAL;
    }
}

// Takes one letter, with or without the percent sign: "%d" and "d" are the same, "%dd" is refused.
// The type behind out has to fit the letter, such as int* for d and IDispatch** for o. If the call
// itself fails, out is not written.
HRESULT GetValueVImpl(const wchar_t* opName, const wchar_t* format, void* out, IDispatch* object,
                      const wchar_t* member, va_list* args) {
    Operation op(opName, member);
    if (!format || !out) return op.Done(E_INVALIDARG);
    const wchar_t* f = format;
    if (*f == L'%') ++f;
    wchar_t letter = f[0];
    if (!letter || f[1]) return op.Done(E_INVALIDARG);
    if (letter == L'T') letter = UnicodeMode ? L'S' : L's';
    VARTYPE wanted = WantedTypeOf(letter);
    if (wanted == VT_ILLEGAL) return op.Done(E_INVALIDARG);

    VARIANT v;
    VariantInit(&v);
    HRESULT hr = InvokeVImpl(L"InvokeV", DISPATCH_METHOD | DISPATCH_PROPERTYGET, wanted, &v, object, member, args);
    if (FAILED(hr)) return op.Done(hr);
    switch (letter) {
    case L'd': *static_cast<int*>(out) = v.lVal; break;
    case L'u': *static_cast<unsigned int*>(out) = v.ulVal; break;
    case L'e': *static_cast<double*>(out) = v.dblVal; break;
    // True arrives as -1, so callers should compare with 0 and not with 1.
    case L'b': *static_cast<int*>(out) = static_cast<int>(v.boolVal); break;
    // The caller takes over the string and frees it with SysFreeString.
    case L'S': *static_cast<wchar_t**>(out) = v.bstrVal; break;
    case L'B': *static_cast<BSTR*>(out) = v.bstrVal; break;
    case L's': {
        char* narrow = nullptr;
        // The narrow text comes from the BSTR allocator too, so the caller frees it with
        // SysFreeString. The wide one is freed here in either case.
        hr = BstrToAnsi(v.bstrVal, &narrow);
        SysFreeString(v.bstrVal);
        if (FAILED(hr)) return op.Done(hr);
        *static_cast<char**>(out) = narrow;
        break;
    }
    case L'o':
        *static_cast<IDispatch**>(out) = v.pdispVal;
        // Null is stored as well, but reported as a failure, so that success always means a usable
        // object. The caller has to release it.
        if (!v.pdispVal) hr = E_NOINTERFACE;
        break;
    case L'O':
        *static_cast<IUnknown**>(out) = v.punkVal;
        if (!v.punkVal) hr = E_NOINTERFACE;
        break;
    case L'p': *static_cast<INT_PTR*>(out) = static_cast<INT_PTR>(v.llVal); break;
    case L'D': *static_cast<DATE*>(out) = v.date; break;
    // Converts into a local first, so that out keeps its content if the date does not fit; f and t
    // do the same.
    case L'W': {
        SYSTEMTIME st;
        hr = DateToSystemTime(v.date, &st);
        if (SUCCEEDED(hr)) *static_cast<SYSTEMTIME*>(out) = st;
        break;
    }
    case L'f': {
        FILETIME ft;
        hr = DateToFileTime(v.date, &ft);
        if (SUCCEEDED(hr)) *static_cast<FILETIME*>(out) = ft;
        break;
    }
    case L't': {
        time_t t;
        hr = DateToTime(v.date, &t);
        if (SUCCEEDED(hr)) *static_cast<time_t*>(out) = t;
        break;
    }
    // The caller takes over the whole VARIANT and has to clear it.
    case L'v': *static_cast<VARIANT*>(out) = v; break;
    }
    return op.Done(hr);
}

// Gets an enumerator from the collection that the member names. Without a member, the object
// itself is the collection and args is not read.
HRESULT EnumBeginImpl(const wchar_t* opName, IEnumVARIANT** out, IDispatch* object, const wchar_t* member,
                      va_list* args) {
    Operation op(opName, member ? member : L"_NewEnum");
    if (!out || !object) return op.Done(E_INVALIDARG);
    IDispatch* collection = object;
    if (member) {
        collection = nullptr;
        HRESULT hr = GetValueVImpl(L"GetValueV", L"o", &collection, object, member, args);
        if (FAILED(hr)) return op.Done(hr);
    }
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{};
    EXCEPINFO exception{};
    UINT argumentIndex = 0;
    // The enumerator has a fixed id, so no name has to be looked up.
    HRESULT hr = collection->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT,
                                    DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, &exception,
                                    &argumentIndex);
    if (SUCCEEDED(hr)) {
        FreeExceptionStrings(&exception);
        // A server may return the enumerator as either interface type. IDispatch derives from
        // IUnknown and both pointers share one place in the VARIANT, so punkVal serves for both.
        if ((result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN) && result.punkVal)
            hr = result.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(out));
        else
            hr = E_NOINTERFACE;
    }
    // QueryInterface gave the caller a reference of its own, so that of the result can go.
    VariantClear(&result);
    // Without a member, the collection is the caller's own object, whose reference is not ours to
    // release.
    if (member) collection->Release();
    if (FAILED(hr)) {
        DispatchFailure failure{L"_NewEnum", argumentIndex, &exception};
        return op.Done(hr, &failure);
    }
    return op.Done(hr);
}

// ---- dates ------------------------------------------------------------------

constexpr LONGLONG FileTimeOfDateZero = 94353120000000000LL;  // 30 Dec 1899 in 100-ns units since 1601
// The first moment of the year 10000; a DATE ends with the year 9999.
constexpr LONGLONG FileTimeOfYear10000 = 2650467744000000000LL;
// 86400 seconds of 10,000,000 units each.
constexpr double FileTimeUnitsPerDay = 864000000000.0;

HRESULT FileTimeToDateRaw(const FILETIME* fileTime, DATE* date) {
    if (!fileTime || !date) return E_INVALIDARG;
    ULONGLONG t = (static_cast<ULONGLONG>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    // The added 500 is part of the test, so a time in the last 50 microseconds of 9999, which
    // would round up into 10000, is refused too.
    if (t + 500 >= static_cast<ULONGLONG>(FileTimeOfYear10000)) return E_INVALIDARG;
    // The 500 rounds to the nearest 100 microseconds.
    LONGLONG ticks = static_cast<LONGLONG>(t + 500) - FileTimeOfDateZero;
    // Rounds down on both sides of zero. Plain division would cut towards zero: -1 tick has to
    // give -1 and not 0.
    LONGLONG units = ticks >= 0 ? ticks / 1000 : -((-ticks + 999) / 1000);
    double d = static_cast<double>(units) / (FileTimeUnitsPerDay / 1000.0);
    // Before 30 December 1899 a DATE counts whole days down, but its fraction still runs forward
    // from midnight. Six hours before the zero point is -0.25 here and becomes 2 * -1 + 0.25 =
    // -1.75: day -1, 18:00.
    if (d < 0) d = 2 * std::floor(d) - d;
    *date = d;
    return S_OK;
}

HRESULT SystemTimeToDateRaw(const SYSTEMTIME* systemTime, DATE* date) {
    if (!systemTime || !date) return E_INVALIDARG;
    FILETIME ft;
    if (!SystemTimeToFileTime(systemTime, &ft)) return HresultFromWin32(static_cast<LONG>(GetLastError()));
    return FileTimeToDateRaw(&ft, date);
}

// Gives the local time as a DATE. The distance to UTC is found by reading the local and the UTC
// fields of the same moment as if both were standard time and subtracting.
HRESULT TimeToDateRaw(time_t time, DATE* date) {
    if (!date) return E_INVALIDARG;
    struct tm local {}, utc {};
    if (localtime_s(&local, &time) != 0 || gmtime_s(&utc, &time) != 0) return E_INVALIDARG;
    // With both flags at 0, summer time stays in the difference: one hour east of UTC, in summer,
    // it comes to 7200 seconds.
    local.tm_isdst = 0;
    utc.tm_isdst = 0;
    time_t localAsStandard = mktime(&local);
    time_t utcAsStandard = mktime(&utc);
    if (localAsStandard == static_cast<time_t>(-1) || utcAsStandard == static_cast<time_t>(-1)) return E_INVALIDARG;
    long long shifted = static_cast<long long>(time) + (localAsStandard - utcAsStandard);
    // The limit is 31 December 9999, 23:59:59, counted from 1970. Below, 25569 is the number of
    // days from the DATE zero to 1 January 1970.
    if (shifted > 253402300799LL) return E_INVALIDARG;
    *date = static_cast<double>(shifted) / 86400.0 + 25569.0;
    return S_OK;
}

}  // namespace

// ---- setup ------------------------------------------------------------------

HRESULT InitializeComHelper(int initializeCom, int unicodeMode) {
    UnicodeMode = unicodeMode;
    // A success, S_FALSE included, has to be matched by a CoUninitialize on the same thread, which
    // UninitializeComHelper does when its flag is set.
    return initializeCom ? CoInitialize(nullptr) : S_OK;
}

// Frees the record of the calling thread, since the pointer is thread-local. A pointer got from
// GetLastComError on this thread must not be used afterwards.
HRESULT UninitializeComHelper(int uninitializeCom) {
    if (ComRecord) {
        ClearRecord(ComRecord);
        free(ComRecord);
        ComRecord = nullptr;
    }
    if (uninitializeCom) CoUninitialize();
    return S_OK;
}

HRESULT SetComErrorDisplay(int show) {
    Options.showErrors = show;
    // Done returns before it shows anything while recording is off, so asking for the display has
    // to turn recording on again.
    if (show) Options.recordingOff = 0;
    return S_OK;
}

HRESULT SetComHelperOptions(const ComHelperOptions* options) {
    if (!options) return E_INVALIDARG;
    Options = *options;
    return S_OK;
}

HRESULT GetComHelperOptions(ComHelperOptions* options) {
    if (!options) return E_INVALIDARG;
    *options = Options;
    return S_OK;
}

// ---- objects ----------------------------------------------------------------

HRESULT CreateObjectEx(const wchar_t* progId, REFIID iid, DWORD classContext, COSERVERINFO* server, void** out) {
    Operation op(L"CreateObjectEx", progId);
    if (!progId || !out) return op.Done(E_INVALIDARG);
    CLSID clsid;
    HRESULT hr = ClassIdFromText(progId, &clsid);
    if (FAILED(hr)) return op.Done(hr);
    IClassFactory* factory = nullptr;
    // The class factory is fetched explicitly because this call accepts a server description,
    // which CreateObject needs for another machine.
    hr = CoGetClassObject(clsid, classContext, server, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return op.Done(hr);
    hr = factory->CreateInstance(nullptr, iid, out);
    factory->Release();
    return op.Done(hr);
}

HRESULT CreateObject(const wchar_t* progId, const wchar_t* machine, IDispatch** out) {
    Operation op(L"CreateObject", progId);
    COSERVERINFO server{};
    DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;
    if (machine) {
        server.pwszName = const_cast<LPWSTR>(machine);
        // With a machine name, only a remote server will do; without one, the object may run in
        // this process or in another on this computer.
        context = CLSCTX_REMOTE_SERVER;
    }
    return op.Done(CreateObjectEx(progId, IID_IDispatch, context, machine ? &server : nullptr,
                                  reinterpret_cast<void**>(out)));
}

// Works in three ways: path and progId create the object and load the file into it, a path alone
// is resolved as a moniker name, and a progId alone finds an instance that is already running. The
// class context matters only in the first, and reserved has to be null.
HRESULT GetObjectEx(const wchar_t* path, const wchar_t* progId, REFIID iid, DWORD classContext, void* reserved,
                    void** out) {
    Operation op(L"GetObjectEx", progId ? progId : path);
    if ((!path && !progId) || !out || reserved) return op.Done(E_INVALIDARG);
    HRESULT hr;
    if (path && progId) {
        CLSID clsid;
        hr = ClassIdFromText(progId, &clsid);
        if (FAILED(hr)) return op.Done(hr);
        IPersistFile* file = nullptr;
        hr = CoCreateInstance(clsid, nullptr, classContext, IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (FAILED(hr)) return op.Done(hr);
        hr = file->Load(path, 0);
        if (SUCCEEDED(hr)) hr = file->QueryInterface(iid, out);
        file->Release();
        return op.Done(hr);
    }
    if (path) return op.Done(CoGetObject(path, nullptr, iid, out));
    CLSID clsid;
    hr = ClassIdFromText(progId, &clsid);
    if (FAILED(hr)) return op.Done(hr);
    IUnknown* active = nullptr;
    hr = GetActiveObject(clsid, nullptr, &active);
    if (FAILED(hr)) return op.Done(hr);
    // The running object is asked for the wanted interface, which brings its own reference; the
    // one from GetActiveObject is then released.
    hr = active->QueryInterface(iid, out);
    active->Release();
    return op.Done(hr);
}

HRESULT GetObject(const wchar_t* path, const wchar_t* progId, IDispatch** out) {
    Operation op(L"GetObject", progId ? progId : path);
    return op.Done(GetObjectEx(path, progId, IID_IDispatch, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, nullptr,
                               reinterpret_cast<void**>(out)));
}

// ---- calls ------------------------------------------------------------------

HRESULT InvokeV(WORD flags, VARTYPE wantedType, VARIANT* result, IDispatch* object, const wchar_t* member,
                va_list* args) {
    // Opens no Operation here, because InvokeVImpl opens one under this name.
    return InvokeVImpl(L"InvokeV", flags, wantedType, result, object, member, args);
}

HRESULT CallMethodV(IDispatch* object, const wchar_t* member, va_list* args) {
    Operation op(L"CallMethodV", member);
    return op.Done(InvokeV(DISPATCH_METHOD, VT_EMPTY, nullptr, object, member, args));
}

// The new value is the last argument of the text, as in "Rate = %d".
HRESULT PutValueV(IDispatch* object, const wchar_t* member, va_list* args) {
    Operation op(L"PutValueV", member);
    return op.Done(InvokeV(DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, object, member, args));
}

// Differs from PutValueV in the flag: the property is to hold a reference to the object, not to
// take its value.
HRESULT PutRefV(IDispatch* object, const wchar_t* member, va_list* args) {
    Operation op(L"PutRefV", member);
    return op.Done(InvokeV(DISPATCH_PROPERTYPUTREF, VT_EMPTY, nullptr, object, member, args));
}

HRESULT GetValueV(const wchar_t* format, void* result, IDispatch* object, const wchar_t* member, va_list* args) {
    return GetValueVImpl(L"GetValueV", format, result, object, member, args);
}

// The caller gives the arguments in reverse order, the last one first, and still owns them
// afterwards.
HRESULT InvokeArray(WORD flags, VARIANT* result, int count, IDispatch* object, const wchar_t* memberName,
                    VARIANT* args) {
    return InvokeArrayImpl(L"InvokeArray", flags, result, count, object, memberName, args);
}

// Declares args itself, and the call passed in refers to it by that name, so the macro only works
// with "&args" in its call. It also needs a parameter named member. va_end runs before Done, on
// success and failure alike.
#define QUAVELLE_FORWARD_VARARGS(name, last, call) \
    Operation op(name, member);                     \
    va_list args;                                   \
    va_start(args, last);                           \
    HRESULT hr = call;                              \
    va_end(args);                                   \
    return op.Done(hr)

HRESULT CallMethod(IDispatch* object, const wchar_t* member, ...) {
    QUAVELLE_FORWARD_VARARGS(L"CallMethod", member, CallMethodV(object, member, &args));
}

HRESULT PutValue(IDispatch* object, const wchar_t* member, ...) {
    QUAVELLE_FORWARD_VARARGS(L"PutValue", member, PutValueV(object, member, &args));
}

HRESULT PutRef(IDispatch* object, const wchar_t* member, ...) {
    QUAVELLE_FORWARD_VARARGS(L"PutRef", member, PutRefV(object, member, &args));
}

HRESULT GetValue(const wchar_t* format, void* result, IDispatch* object, const wchar_t* member, ...) {
    QUAVELLE_FORWARD_VARARGS(L"GetValue", member, GetValueV(format, result, object, member, &args));
}

HRESULT Invoke(WORD flags, VARTYPE wantedType, VARIANT* result, IDispatch* object, const wchar_t* member, ...) {
    Operation op(L"Invoke", member);
    va_list args;
    va_start(args, member);
    HRESULT hr = InvokeVImpl(L"InvokeV", flags, wantedType, result, object, member, &args);
    va_end(args);
    return op.Done(hr);
}

HRESULT EnumBeginV(IEnumVARIANT** out, IDispatch* object, const wchar_t* member, va_list* args) {
    return EnumBeginImpl(L"EnumBeginV", out, object, member, args);
}

HRESULT EnumBegin(IEnumVARIANT** out, IDispatch* object, const wchar_t* member, ...) {
    QUAVELLE_FORWARD_VARARGS(L"EnumBegin", member, EnumBeginV(out, object, member, &args));
}

#undef QUAVELLE_FORWARD_VARARGS

// S_FALSE marks the end of the collection. It counts as a success and is not recorded, so loops
// should test for S_OK.
HRESULT EnumNextVariant(IEnumVARIANT* enumerator, VARIANT* out) {
    Operation op(L"EnumNextVariant", L"Enumerator");
    if (!enumerator || !out) return op.Done(E_INVALIDARG);
    return op.Done(enumerator->Next(1, out, nullptr));
}

// An element that cannot be turned into an object gives S_OK with a null pointer, so the pointer
// needs a test of its own. At the end of the collection, out is not written.
HRESULT EnumNextObject(IEnumVARIANT* enumerator, IDispatch** out) {
    Operation op(L"EnumNextObject", L"Enumerator");
    if (!enumerator || !out) return op.Done(E_INVALIDARG);
    VARIANT item;
    VariantInit(&item);
    HRESULT hr = enumerator->Next(1, &item, nullptr);
    if (hr == S_OK) {
        if (item.vt != VT_DISPATCH && FAILED(VariantChangeType(&item, &item, 0, VT_DISPATCH))) VariantClear(&item);
        *out = item.vt == VT_DISPATCH ? item.pdispVal : nullptr;
    }
    return op.Done(hr);
}

// ---- errors -----------------------------------------------------------------

HRESULT GetLastComError(ComErrorRecord** out) {
    // The record stays the library's and is not to be freed. Before this thread's first failure
    // the pointer is null.
    if (!out) return E_INVALIDARG;
    *out = ComRecord;
    return S_OK;
}

namespace {

// Words an error for which the server gave no description. Known automation errors get fixed
// texts, with the member's name where it helps; the rest are looked up in the system's messages.
void GenerateDescription(const ComErrorRecord* record, HRESULT code, wchar_t* text, size_t capacity) {
    text[0] = 0;
    if (code == E_NOINTERFACE) {
        CopyLimited(text, capacity, L"Object required");
    } else if (code == DISP_E_MEMBERNOTFOUND || code == DISP_E_UNKNOWNNAME) {
        _snwprintf(text, capacity - 1, L"Object doesn't support this property or method: '%ls'", record->member);
        // _snwprintf adds no NUL when the text fills the space, so it is set by hand.
        text[capacity - 1] = 0;
    } else if (code == DISP_E_TYPEMISMATCH && record->member[0]) {
        _snwprintf(text, capacity - 1, L"Type mismatch: '%ls'. Argument Index: %d", record->member,
                   static_cast<int>(record->argumentIndex));
        text[capacity - 1] = 0;
    } else {
        char narrow[256] = {};
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(code), 0x400, narrow, sizeof(narrow), nullptr);
        if (n > 0 && MultiByteToWideChar(CP_ACP, 0, narrow, -1, text, static_cast<int>(capacity)) > 0) {
            text[capacity - 1] = 0;
        } else {
            CopyLimited(text, capacity, L"Unknown runtime error");
        }
    }
    size_t len = wcslen(text);
    // System messages end with a line break, which would split the report's layout.
    if (len >= 2 && text[len - 2] == L'\r' && text[len - 1] == L'\n') text[len - 2] = 0;
    else if (len >= 1 && text[len - 1] == L'\n') text[len - 1] = 0;
}

}  // namespace

HRESULT FormatComError(const ComErrorRecord* record, wchar_t* buffer, int bufferSize, int fixedLayout) {
    if (!buffer && bufferSize > 0) return E_INVALIDARG;
    // Null asks for the calling thread's own record.
    if (!record) record = ComRecord;
    if (bufferSize <= 0) return S_OK;
    if (!record) {
        CopyLimited(buffer, static_cast<size_t>(bufferSize), L"No error information available.");
        return S_OK;
    }
    HRESULT code = record->result;
    // DISP_E_EXCEPTION says only that the server raised an error, so the server's own code is
    // shown if there is one.
    if (record->result == DISP_E_EXCEPTION && record->exceptionCode) code = static_cast<HRESULT>(record->exceptionCode);
    const wchar_t* source = record->source ? record->source
                                           : (record->dispatchError ? L"IDispatch Interface" : L"Application");
    wchar_t generated[256];
    const wchar_t* description = record->description;
    if (!description) {
        GenerateDescription(record, code, generated, 256);
        description = generated;
    }
    // The fixed layout pads its labels with blanks for a font of equal widths; the other aligns
    // them with tabs.
    const wchar_t* member = fixedLayout ? L"Member:   " : L"Member:\t  ";
    const wchar_t* function = fixedLayout ? L"Function: " : L"Function:\t  ";
    const wchar_t* errorIn = fixedLayout ? L"Error In: " : L"Error In:\t  ";
    const wchar_t* error = fixedLayout ? L"Error:    " : L"Error:\t  ";
    const wchar_t* codeLabel = fixedLayout ? L"Code:     " : L"Code:\t  ";
    const wchar_t* sourceLabel = fixedLayout ? L"Source:   " : L"Source:\t  ";
    _snwprintf(buffer, static_cast<size_t>(bufferSize), L"%ls%ls\r\n%ls%ls%ls\r\n%ls%ls\r\n%ls%ls\r\n%ls%08lx\r\n%ls%ls",
               member, record->identifier, function,
               record->outermostOperation ? record->outermostOperation : L"", fixedLayout ? L"" : L"\t\t",
               errorIn, record->failingOperation ? record->failingOperation : L"", error, description, codeLabel,
               static_cast<unsigned long>(code), sourceLabel, source);
    buffer[bufferSize - 1] = 0;
    return S_OK;
}

HRESULT FormatComErrorAnsi(const ComErrorRecord* record, char* buffer, int bufferSize, int fixedLayout) {
    if (!buffer && bufferSize > 0) return E_INVALIDARG;
    if (bufferSize <= 0) return S_OK;
    wchar_t wide[1024];
    HRESULT hr = FormatComError(record, wide, 1024, fixedLayout);
    if (FAILED(hr)) return hr;
    int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, bufferSize, nullptr, nullptr);
    // The conversion returns 0 when the buffer is too small. The whole text is then converted
    // aside and its first bufferSize - 1 bytes are copied, which leaves room for the NUL.
    if (n == 0) {
        // Too small: convert what fits.
        std::string whole;
        int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
        if (needed <= 0) return HresultFromWin32(static_cast<LONG>(GetLastError()));
        whole.resize(static_cast<size_t>(needed));
        WideCharToMultiByte(CP_ACP, 0, wide, -1, whole.data(), needed, nullptr, nullptr);
        std::memcpy(buffer, whole.data(), static_cast<size_t>(bufferSize - 1));
    }
    buffer[bufferSize - 1] = 0;
    return S_OK;
}

// Waits until the user closes the box. A report longer than 511 characters is cut.
HRESULT ShowComError(const ComErrorRecord* record) {
    wchar_t text[512];
    HRESULT hr = FormatComError(record, text, 512, 0);
    if (FAILED(hr)) return hr;
    MessageBoxW(Options.ownerWindow, text, Options.caption, MB_ICONERROR | MB_SETFOREGROUND);
    return S_OK;
}

// ---- conversions ----------------------------------------------------------------

HRESULT FileTimeToDate(const FILETIME* fileTime, DATE* date) { return FileTimeToDateRaw(fileTime, date); }

HRESULT DateToFileTime(DATE date, FILETIME* fileTime) {
    if (!fileTime) return E_INVALIDARG;
    // Day -109205 is 1 January 1601, where FILETIME starts; an earlier day would make the sum
    // below negative.
    if (date < -109205.0) return E_INVALIDARG;
    // Undoes the negative form of a DATE: -1.75 becomes 2 * -1 + 1.75 = -0.25, six hours before
    // the zero point.
    double d = date < 0 ? 2 * std::ceil(date) - date : date;
    LONGLONG offset = static_cast<LONGLONG>(d * FileTimeUnitsPerDay);
    ULONGLONG t = static_cast<ULONGLONG>(offset + FileTimeOfDateZero);
    fileTime->dwLowDateTime = static_cast<DWORD>(t);
    fileTime->dwHighDateTime = static_cast<DWORD>(t >> 32);
    return S_OK;
}

HRESULT SystemTimeToDate(const SYSTEMTIME* systemTime, DATE* date) { return SystemTimeToDateRaw(systemTime, date); }

HRESULT DateToSystemTime(DATE date, SYSTEMTIME* systemTime) {
    if (!systemTime) return E_INVALIDARG;
    FILETIME ft;
    HRESULT hr = DateToFileTime(date, &ft);
    if (FAILED(hr)) return hr;
    if (!FileTimeToSystemTime(&ft, systemTime)) return HresultFromWin32(static_cast<LONG>(GetLastError()));
    return S_OK;
}

HRESULT TimeToDate(time_t time, DATE* date) { return TimeToDateRaw(time, date); }

// The reverse of TimeToDate: reads the DATE as local time. Dates before 1970 are refused.
HRESULT DateToTime(DATE date, time_t* time) {
    if (!time) return E_INVALIDARG;
    if (date < 25569.0) return E_INVALIDARG;
    // Adding 0.5 rounds to the nearest second, since the fraction of a day is seldom exact in
    // binary.
    time_t seconds = static_cast<time_t>((date - 25569.0) * 86400.0 + 0.5);
    struct tm broken {};
    if (gmtime_s(&broken, &seconds) != 0) return E_FAIL;
    // gmtime_s only splits the number into fields; mktime then reads them as local time, and -1
    // lets it decide whether summer time applies.
    broken.tm_isdst = -1;
    time_t local = mktime(&broken);
    if (local == static_cast<time_t>(-1)) return E_FAIL;
    *time = local;
    return S_OK;
}

HRESULT AnsiToBstr(const char* text, BSTR* out) {
    if (!out) return E_INVALIDARG;
    if (!text) {
        *out = nullptr;
        return S_OK;
    }
    int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 0) return HresultFromWin32(static_cast<LONG>(GetLastError()));
    // The needed size includes the NUL, and SysAllocStringLen adds room for one by itself, hence
    // the - 1.
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(needed - 1));
    if (!result) return E_OUTOFMEMORY;
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, result, needed) <= 0) {
        HRESULT hr = HresultFromWin32(static_cast<LONG>(GetLastError()));
        SysFreeString(result);
        return hr;
    }
    *out = result;
    return S_OK;
}

// The result lives in a block from the BSTR allocator and is freed with SysFreeString, not with
// free. Null gives null, while an empty text gives an empty block.
HRESULT BstrToAnsi(BSTR text, char** out) {
    if (!out) return E_INVALIDARG;
    if (!text) {
        *out = nullptr;
        return S_OK;
    }
    // The stored length is used, not the first NUL, so characters after an embedded NUL are
    // converted too.
    int length = static_cast<int>(SysStringLen(text));
    int needed = length ? WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr) : 0;
    if (length && needed <= 0) return HresultFromWin32(static_cast<LONG>(GetLastError()));
    BSTR block = SysAllocStringByteLen(nullptr, static_cast<UINT>(needed));
    if (!block) return E_OUTOFMEMORY;
    char* narrow = reinterpret_cast<char*>(block);
    if (needed && WideCharToMultiByte(CP_ACP, 0, text, length, narrow, needed, nullptr, nullptr) <= 0) {
        HRESULT hr = HresultFromWin32(static_cast<LONG>(GetLastError()));
        SysFreeString(block);
        return hr;
    }
    narrow[needed] = 0;
    *out = narrow;
    return S_OK;
}

// Builds an HRESULT for a Windows error: 5 becomes 0x80070005. Zero stays S_OK, and a negative
// value is taken as an HRESULT already.
HRESULT HresultFromWin32(LONG error) {
    if (error <= 0) return static_cast<HRESULT>(error);
    return static_cast<HRESULT>(0x80070000u | (static_cast<ULONG>(error) & 0xFFFFu));
}
