// Owners of the system's handles: each is non-copyable and frees its handle once, when it goes. Those that
// hold a handle beyond one scope (kernel handles, COM references, the system's memory, GDI objects) can be
// moved; the device-context owners (ScreenDc, MemoryDc, SelectGuard) stay in the scope or the object that
// made them, and cannot. One header so that every layer uses the same few.
#pragma once

#include <windows.h>

#include <shlobj.h>
// The SSPI owners below: credentials and security contexts (Schannel's TLS, a proxy's Negotiate or NTLM).
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>

#include <memory>
#include <utility>

// A kernel handle (file, process, thread). Both null and INVALID_HANDLE_VALUE mean "no handle".
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle() { Close(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Gives the handle up without closing it.
    HANDLE Release() { return std::exchange(handle_, nullptr); }

    void Close() {
        if (Valid()) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

// One reference to a COM interface.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For a call that hands out a new reference: releases the current one first.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    void Reset() {
        if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
    }

private:
    T* p_ = nullptr;
};

// Memory the system allocated with CoTaskMemAlloc for the caller, such as a shell item list.
struct CoTaskMemFreer {
    void operator()(void* memory) const { CoTaskMemFree(memory); }
};
template <class T> using CoTaskMemPtr = std::unique_ptr<T, CoTaskMemFreer>;
using ShellItemList = CoTaskMemPtr<ITEMIDLIST>;

// A GDI object (bitmap, font).
template <typename Handle> class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(Handle handle) : handle_(handle) {}
    GdiObject(GdiObject&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    GdiObject& operator=(GdiObject&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    ~GdiObject() { Reset(); }

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void Reset(Handle handle = nullptr) {
        if (handle_) DeleteObject(handle_);
        handle_ = handle;
    }

private:
    Handle handle_ = nullptr;
};

using BitmapHandle = GdiObject<HBITMAP>;
using FontHandle = GdiObject<HFONT>;

// The screen's device context, borrowed for one scope.
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    ~ScreenDc() {
        if (dc_) ReleaseDC(nullptr, dc_);
    }
    HDC Get() const { return dc_; }

private:
    HDC dc_;
};

// A memory device context compatible with the screen.
class MemoryDc {
public:
    MemoryDc() : dc_(CreateCompatibleDC(nullptr)) {}
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc() {
        if (dc_) DeleteDC(dc_);
    }
    HDC Get() const { return dc_; }

private:
    HDC dc_;
};

// An object selected into a device context for one scope; the previous one is put back.
class SelectGuard {
public:
    SelectGuard(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
    ~SelectGuard() { SelectObject(dc_, previous_); }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// SSPI credentials (AcquireCredentialsHandleW), freed with FreeCredentialsHandle.
class SspiCredentials {
public:
    SspiCredentials() { SecInvalidateHandle(&handle_); }
    // Takes a handle that AcquireCredentialsHandleW filled.
    explicit SspiCredentials(const CredHandle& handle) : handle_(handle) {}
    ~SspiCredentials() { Reset(); }
    SspiCredentials(const SspiCredentials&) = delete;
    SspiCredentials& operator=(const SspiCredentials&) = delete;
    SspiCredentials(SspiCredentials&& other) noexcept : handle_(other.handle_) {
        SecInvalidateHandle(&other.handle_);
    }
    SspiCredentials& operator=(SspiCredentials&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = other.handle_;
            SecInvalidateHandle(&other.handle_);
        }
        return *this;
    }

    CredHandle* Get() { return &handle_; }
    bool Valid() const { return SecIsValidHandle(&handle_); }
    void Reset() {
        if (Valid()) FreeCredentialsHandle(&handle_);
        SecInvalidateHandle(&handle_);
    }

private:
    CredHandle handle_;
};

// An SSPI security context (InitializeSecurityContextW), deleted with DeleteSecurityContext. The first
// call of a handshake fills the handle that Put gives; the later ones read and update it through Get.
class SspiContext {
public:
    SspiContext() { SecInvalidateHandle(&handle_); }
    ~SspiContext() { Reset(); }
    SspiContext(const SspiContext&) = delete;
    SspiContext& operator=(const SspiContext&) = delete;
    SspiContext(SspiContext&& other) noexcept : handle_(other.handle_) {
        SecInvalidateHandle(&other.handle_);
    }
    SspiContext& operator=(SspiContext&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = other.handle_;
            SecInvalidateHandle(&other.handle_);
        }
        return *this;
    }

    // Null until a first call has made the context: the form InitializeSecurityContextW asks for.
    CtxtHandle* Get() { return Valid() ? &handle_ : nullptr; }
    // For the first call: frees the context held and gives the handle to fill.
    CtxtHandle* Put() {
        Reset();
        return &handle_;
    }
    bool Valid() const { return SecIsValidHandle(&handle_); }
    void Reset() {
        if (Valid()) DeleteSecurityContext(&handle_);
        SecInvalidateHandle(&handle_);
    }

private:
    CtxtHandle handle_;
};

// A buffer SSPI allocated for the caller (ISC_REQ_ALLOCATE_MEMORY), freed with FreeContextBuffer.
struct ContextBufferFreer {
    void operator()(void* buffer) const { FreeContextBuffer(buffer); }
};
template <class T> using ContextBufferPtr = std::unique_ptr<T, ContextBufferFreer>;
