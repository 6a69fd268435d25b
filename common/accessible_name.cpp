// The name is a dynamic annotation (IAccPropServices, PROPID_ACC_NAME): the
// system's own object for the control reads it, so clients that reach the
// control through that object's IServiceProvider (UI Automation, other
// annotations) still find it whole. Wine's oleacc creates the service but
// does not implement SetHwndPropStr (E_NOTIMPL): there the controls keep
// the system's name and this reports false.
#include "common/accessible_name.h"

#include <commctrl.h>
#include <oleacc.h>

#include <new>

namespace {

constexpr UINT_PTR kSubclassId = 0x414E;  // "AN"
// Where a named control keeps its Annotation (the import library offers no
// GetWindowSubclass).
constexpr wchar_t kAnnotationProperty[] = L"QuavelleAccessibleName";

// What a named control holds until it goes: the service that took the
// name and whether the thread's COM was entered for it.
struct Annotation {
    IAccPropServices* services;
    bool leaveCom;
};

void ClearName(HWND control, IAccPropServices* services, bool leaveCom) {
    services->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &PROPID_ACC_NAME, 1);
    services->Release();
    if (leaveCom) CoUninitialize();
}

LRESULT CALLBACK NamedControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                  DWORD_PTR data) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(control, NamedControlProc, id);
        RemovePropW(control, kAnnotationProperty);
        auto* annotation = reinterpret_cast<Annotation*>(data);
        ClearName(control, annotation->services, annotation->leaveCom);
        delete annotation;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

HRESULT Annotate(IAccPropServices* services, HWND control, const std::wstring& name) {
    return services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                    name.c_str());
}

}  // namespace

bool SetAccessibleName(HWND control, const std::wstring& name) {
    if (!control || !IsWindow(control)) return false;
    if (auto* named = static_cast<Annotation*>(GetPropW(control, kAnnotationProperty)))
        return SUCCEEDED(Annotate(named->services, control, name));
    // Another apartment already entered on this thread serves as well.
    const bool leaveCom = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    IAccPropServices* services = nullptr;
    HRESULT result = CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                      reinterpret_cast<void**>(&services));
    if (SUCCEEDED(result) && !services) result = E_NOINTERFACE;
    if (SUCCEEDED(result)) result = Annotate(services, control, name);
    if (FAILED(result)) {
        if (services) services->Release();
        if (leaveCom) CoUninitialize();
        return false;
    }
    auto* annotation = new (std::nothrow) Annotation{services, leaveCom};
    if (!annotation || !SetPropW(control, kAnnotationProperty, annotation) ||
        !SetWindowSubclass(control, NamedControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(annotation))) {
        RemovePropW(control, kAnnotationProperty);
        delete annotation;
        ClearName(control, services, leaveCom);
        return false;
    }
    return true;
}
