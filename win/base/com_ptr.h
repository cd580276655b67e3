// Owners for COM interface pointers and the COM strings and variants that go with them, so AddRef and
// Release are called here and nowhere else.
#pragma once

#include <objbase.h>
#include <oleauto.h>

#include <utility>

namespace ostrel::win {

template <typename Interface>
class ComPtr {
public:
    ComPtr() noexcept = default;
    // Takes over a reference the caller already holds (what a Create or Query call hands out).
    explicit ComPtr(Interface* owned) noexcept : pointer_(owned) {}
    // Adds a reference of its own to a pointer that someone else owns (an argument, a member).
    static ComPtr retain(Interface* borrowed) noexcept {
        if (borrowed) borrowed->AddRef();
        return ComPtr(borrowed);
    }
    ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) {
        if (pointer_) pointer_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { reset(); }

    Interface* get() const noexcept { return pointer_; }
    Interface* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    void reset() noexcept {
        if (Interface* old = std::exchange(pointer_, nullptr)) old->Release();
    }
    // For calls that hand a new reference back through an out parameter.
    Interface** put() noexcept {
        reset();
        return &pointer_;
    }
    // Gives the reference up, to a caller's out parameter.
    Interface* detach() noexcept { return std::exchange(pointer_, nullptr); }
    // A new reference for a caller's out parameter; the pointer keeps its own.
    void copyTo(Interface** out) const noexcept {
        *out = pointer_;
        if (pointer_) pointer_->AddRef();
    }

    template <typename Other>
    ComPtr<Other> as(REFIID iid) const noexcept {
        ComPtr<Other> other;
        if (pointer_) pointer_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    Interface* pointer_ = nullptr;
};

class UniqueBstr {
public:
    UniqueBstr() noexcept = default;
    explicit UniqueBstr(const wchar_t* text) : value_(SysAllocString(text)) {}
    UniqueBstr(UniqueBstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    ~UniqueBstr() { SysFreeString(value_); }

    BSTR get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != nullptr; }
    BSTR* put() noexcept {
        SysFreeString(std::exchange(value_, nullptr));
        return &value_;
    }

private:
    BSTR value_ = nullptr;
};

class UniqueVariant {
public:
    UniqueVariant() noexcept { VariantInit(&value_); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    ~UniqueVariant() { VariantClear(&value_); }

    VARIANT& get() noexcept { return value_; }
    // The variant holds its own reference to the object.
    template <typename Interface>
    void setUnknown(const ComPtr<Interface>& object) noexcept {
        VariantClear(&value_);
        value_.vt = VT_UNKNOWN;
        value_.punkVal = object.get();
        if (value_.punkVal) value_.punkVal->AddRef();
    }

private:
    VARIANT value_;
};

// COM for the calling thread for the lifetime of the object, when the thread had none yet. A thread
// that already runs COM in another apartment keeps it.
class ComScope {
public:
    ComScope() noexcept : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (initialized_) CoUninitialize();
    }

private:
    bool initialized_;
};

}  // namespace ostrel::win
