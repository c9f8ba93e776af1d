#pragma once

// WebView2's callbacks as C++ functions, and the texts it hands out. Every callback catches
// everything: nothing may unwind into WebView2.

#include "com.hpp"
#include "platform/win/wide.hpp"

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace shell::win {

// One COM callback: IUnknown with its own count, and Invoke handing on to a function.
template <class Interface, const IID& Iid, class... Args>
class Handler final : public Interface {
public:
    explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, Iid) || IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return fn_(args...);
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    ~Handler() = default;
    std::atomic<ULONG> refs_{1};
    std::function<HRESULT(Args...)> fn_;
};

// A new handler owned by the returned pointer; whoever it is handed to takes its own reference.
template <class Interface, const IID& Iid, class... Args, class Fn>
ComPtr<Interface> make_handler(Fn fn) {
    ComPtr<Interface> out;
    *out.put() = new Handler<Interface, Iid, Args...>(std::function<HRESULT(Args...)>(std::move(fn)));
    return out;
}

// A text WebView2 allocated for us.
class CoText {
public:
    CoText() = default;
    ~CoText() { ::CoTaskMemFree(p_); }
    CoText(const CoText&) = delete;
    CoText& operator=(const CoText&) = delete;
    LPWSTR* put() { return &p_; }
    std::string utf8() const { return p_ ? expenses::win::narrow(p_) : std::string(); }
    bool empty() const { return !p_ || !*p_; }

private:
    LPWSTR p_ = nullptr;
};

}  // namespace shell::win
