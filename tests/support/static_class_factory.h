#pragma once
// The IUnknown part of a class object that lives as long as its module (a
// global or member object, never deleted): AddRef and Release do nothing
// and LockServer has nothing to keep. Fakes derive from it and give
// CreateInstance.
#include <windows.h>
#include <unknwn.h>

namespace testing_support {

class StaticClassFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

} // namespace testing_support
