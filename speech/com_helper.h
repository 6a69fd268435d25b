#pragma once
// Late-bound calls into COM automation objects with printf-like member
// texts: GetValue(L"%b", &ok, jaws, L".SayString(%S,%b)", text, 1) does the
// name lookup, argument building, Invoke, result coercion and cleanup.
//
// Member text: an optional leading "."; further dots walk sub-objects
// (".Items(%d).Name" gets Items(3), then Name of that). Argument letters:
//   %d int  %u unsigned  %e double  %b int as VT_BOOL  %S wide text (copied)
//   %s narrow ANSI text (converted)  %T %S or %s by text mode  %B BSTR (not copied)
//   %o IDispatch*  %O IUnknown*  %p pointer-sized  %D DATE  %W SYSTEMTIME*
//   %f FILETIME*  %t time_t  %v VARIANT* (shallow copy)  %m omitted argument
// At most 25 letters per segment, 511 characters per member text.
//
// Every operation returns an HRESULT; each thread keeps the first failure of
// its last failing outermost call (GetLastComError).
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include <cstdarg>
#include <ctime>

// The GDI macro would rename our GetObject.
#ifdef GetObject
#undef GetObject
#endif

// Error of one failing outermost call, per thread.
struct ComErrorRecord {
    const wchar_t* outermostOperation;  // e.g. L"GetValue"
    const wchar_t* failingOperation;    // e.g. L"InvokeArray"
    HRESULT result;                     // the first failure of the outermost call
    wchar_t member[64];                 // member name of a dispatch failure
    wchar_t identifier[256];            // member text or ProgID given to the outermost call
    DWORD exceptionCode;                // DISP_E_EXCEPTION: wCode, else scode
    BSTR description;
    BSTR source;
    BSTR helpFile;
    DWORD helpContext;
    DWORD argumentIndex;                // argument-error index from Invoke
    DWORD dispatchError;                // nonzero: the failure came from Invoke/GetIDsOfNames
    DWORD finished;                     // nonzero once the failing outermost call returned
};

struct ComHelperOptions {
    HWND ownerWindow;                   // owner of the error message box
    const wchar_t* caption;             // its caption
    int showErrors;                     // show every finished error
    int recordingOff;                   // record nothing
    void (*errorCallback)(const ComErrorRecord* record);
};

// Setup.
HRESULT InitializeComHelper(int initializeCom, int unicodeMode);
HRESULT UninitializeComHelper(int uninitializeCom);
HRESULT SetComErrorDisplay(int show);
HRESULT SetComHelperOptions(const ComHelperOptions* options);
HRESULT GetComHelperOptions(ComHelperOptions* options);

// Objects. `progId` may also be a class identifier written in braces.
HRESULT CreateObject(const wchar_t* progId, const wchar_t* machine, IDispatch** out);
HRESULT CreateObjectEx(const wchar_t* progId, REFIID iid, DWORD classContext, COSERVERINFO* server,
                       void** out);
HRESULT GetObject(const wchar_t* path, const wchar_t* progId, IDispatch** out);
HRESULT GetObjectEx(const wchar_t* path, const wchar_t* progId, REFIID iid, DWORD classContext,
                    void* reserved, void** out);

// Calls. GetValue's format is one letter (optionally after "%") naming the
// type written to `result`: %d int, %u unsigned, %e double, %b int (true -1),
// %S wchar_t* / %B BSTR / %s char* (caller frees with SysFreeString), %T by
// text mode, %o IDispatch*, %O IUnknown*, %p INT_PTR, %D DATE, %W SYSTEMTIME,
// %f FILETIME, %t time_t, %v VARIANT (caller clears). On failure `result` is
// left as it was.
HRESULT CallMethod(IDispatch* object, const wchar_t* member, ...);
HRESULT PutValue(IDispatch* object, const wchar_t* member, ...);
HRESULT PutRef(IDispatch* object, const wchar_t* member, ...);
HRESULT GetValue(const wchar_t* format, void* result, IDispatch* object, const wchar_t* member, ...);
HRESULT Invoke(WORD flags, VARTYPE wantedType, VARIANT* result, IDispatch* object, const wchar_t* member,
               ...);
// `args` holds `count` arguments last-first, as IDispatch::Invoke expects.
HRESULT InvokeArray(WORD flags, VARIANT* result, int count, IDispatch* object, const wchar_t* memberName,
                    VARIANT* args);

HRESULT CallMethodV(IDispatch* object, const wchar_t* member, va_list* args);
HRESULT PutValueV(IDispatch* object, const wchar_t* member, va_list* args);
HRESULT PutRefV(IDispatch* object, const wchar_t* member, va_list* args);
HRESULT GetValueV(const wchar_t* format, void* result, IDispatch* object, const wchar_t* member,
                  va_list* args);
HRESULT InvokeV(WORD flags, VARTYPE wantedType, VARIANT* result, IDispatch* object, const wchar_t* member,
                va_list* args);

// Enumeration of a collection (the object itself, or the member's result).
HRESULT EnumBegin(IEnumVARIANT** out, IDispatch* object, const wchar_t* member, ...);
HRESULT EnumBeginV(IEnumVARIANT** out, IDispatch* object, const wchar_t* member, va_list* args);
HRESULT EnumNextObject(IEnumVARIANT* enumerator, IDispatch** out);  // S_FALSE at the end
HRESULT EnumNextVariant(IEnumVARIANT* enumerator, VARIANT* out);

// Errors.
HRESULT GetLastComError(ComErrorRecord** out);  // the calling thread's record, null when none
HRESULT FormatComError(const ComErrorRecord* record, wchar_t* buffer, int bufferSize, int fixedLayout);
HRESULT FormatComErrorAnsi(const ComErrorRecord* record, char* buffer, int bufferSize, int fixedLayout);
HRESULT ShowComError(const ComErrorRecord* record);

// Conversions. DATE counts days from 30 December 1899; days before it are
// negative with a positive time-of-day fraction.
HRESULT FileTimeToDate(const FILETIME* fileTime, DATE* date);
HRESULT DateToFileTime(DATE date, FILETIME* fileTime);
HRESULT SystemTimeToDate(const SYSTEMTIME* systemTime, DATE* date);
HRESULT DateToSystemTime(DATE date, SYSTEMTIME* systemTime);
HRESULT TimeToDate(time_t time, DATE* date);   // UTC seconds -> local DATE
HRESULT DateToTime(DATE date, time_t* time);   // local DATE -> UTC seconds
HRESULT AnsiToBstr(const char* text, BSTR* out);
HRESULT BstrToAnsi(BSTR text, char** out);     // freed with SysFreeString
HRESULT HresultFromWin32(LONG error);
