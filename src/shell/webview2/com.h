// The little COM the WebView2 glue needs: an owning interface pointer, the IUnknown of the
// objects it implements itself, event handlers made from closures, and the runtime's task-memory
// strings.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

namespace zoravin::shell::webview2 {

// Holds one reference to a COM object.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* p) : p_(p) {  // takes a new reference
        if (p_) p_->AddRef();
    }
    Ref(const Ref& other) : Ref(other.p_) {}
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() {
        if (p_) p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters that hand over a reference.
    T** put() {
        *this = Ref();
        return &p_;
    }
    template <class U>
    Ref<U> query(REFIID iid) const {
        Ref<U> out;
        if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* p_ = nullptr;
};

// IUnknown for a COM class deriving from the interfaces Is...: a thread-safe reference count
// that deletes the object at zero (objects start with one reference, which make_com hands over),
// and QueryInterface answering IUnknown through the first interface and whatever interface_for
// gives.
template <class... Is>
class ComObject : public Is... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        using First = std::tuple_element_t<0, std::tuple<Is...>>;
        *out = IsEqualIID(riid, IID_IUnknown) ? static_cast<IUnknown*>(static_cast<First*>(this)) : interface_for(riid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;
    // This object as the interface `riid` names (IUnknown aside), or nullptr.
    virtual void* interface_for(REFIID riid) = 0;

private:
    std::atomic<ULONG> refs_{1};
};

// A new COM object, owned by the returned reference.
template <class T, class... A>
Ref<T> make_com(A&&... args) {
    Ref<T> made;
    *made.put() = new T(std::forward<A>(args)...);
    return made;
}

// A COM object implementing the handler interface I (one `Invoke` method) with a closure.
template <class I, class Method = decltype(&I::Invoke)>
class Handler;

template <class I, class C, class... Args>
class Handler<I, HRESULT (STDMETHODCALLTYPE C::*)(Args...)> final : public ComObject<I> {
public:
    Handler(REFIID iid, std::function<HRESULT(Args...)> body) : iid_(iid), body_(std::move(body)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_ ? body_(args...) : S_OK; }

private:
    void* interface_for(REFIID riid) override { return IsEqualIID(riid, iid_) ? static_cast<I*>(this) : nullptr; }
    IID iid_;
    std::function<HRESULT(Args...)> body_;
};

// A new handler, owned by the returned reference.
template <class I, class F>
Ref<I> make_handler(REFIID iid, F&& body) {
    Ref<I> handler;
    *handler.put() = new Handler<I>(iid, std::forward<F>(body));
    return handler;
}

// A task-memory string from the runtime, freed when this goes.
class CoString {
public:
    CoString() = default;
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    ~CoString() { CoTaskMemFree(p_); }
    LPWSTR* put() {
        CoTaskMemFree(std::exchange(p_, nullptr));
        return &p_;
    }
    std::wstring wide() const { return p_ ? std::wstring(p_) : std::wstring(); }

private:
    LPWSTR p_ = nullptr;
};

// A task-memory copy of `text`, for an out parameter the caller frees.
inline LPWSTR co_copy(const std::wstring& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

// A property getter's text answer: a task-memory copy of `text` in `out`.
inline HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_copy(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace zoravin::shell::webview2
