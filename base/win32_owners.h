// Owners of the system's handles: each is non-copyable and frees its handle once, when it goes. Those that
// hold a handle beyond one scope (kernel handles, registry keys, COM references, the system's memory, GDI
// objects, a deletion mark, SSPI credentials and security contexts) can be moved; those bound to the scope or
// the thread that made them (the COM session, the device-context owners ScreenDc, MemoryDc and SelectGuard)
// cannot. Every handle the program holds has its owner here, so that every layer uses the same few.
#pragma once

#include "base/owner.h"

#include <windows.h>

#include <shlobj.h>
#include <userenv.h>

// The SSPI owners below: credentials and security contexts (Schannel's TLS, a proxy's Negotiate or NTLM).
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>

#include <memory>
#include <utility>

// A kernel handle (file, process, thread, event). Both null and INVALID_HANDLE_VALUE mean "no handle".
struct KernelHandleTraits {
    using Handle = HANDLE;
    static constexpr Handle kNone = nullptr;
    static bool Valid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static void Free(Handle handle) { CloseHandle(handle); }
};
using UniqueHandle = Owner<KernelHandleTraits>;

// A registry key the caller opened or created (the predefined roots such as HKEY_CURRENT_USER are never
// owned).
struct RegistryKeyTraits {
    using Handle = HKEY;
    static constexpr Handle kNone = nullptr;
    static bool Valid(Handle key) { return key != nullptr; }
    static void Free(Handle key) { RegCloseKey(key); }
};
using RegistryKey = Owner<RegistryKeyTraits>;

// A search of a folder's names (FindFirstFileW).
struct FindHandleTraits : KernelHandleTraits {
    static void Free(Handle search) { FindClose(search); }
};
using FindHandle = Owner<FindHandleTraits>;

// A security identifier made by AllocateAndInitializeSid.
struct SidTraits {
    using Handle = PSID;
    static constexpr Handle kNone = nullptr;
    static bool Valid(Handle sid) { return sid != nullptr; }
    static void Free(Handle sid) { FreeSid(sid); }
};
using AllocatedSid = Owner<SidTraits>;

// A user's environment block, made by CreateEnvironmentBlock.
struct EnvironmentBlockTraits {
    using Handle = void*;
    static constexpr Handle kNone = nullptr;
    static bool Valid(Handle block) { return block != nullptr; }
    static void Free(Handle block) { DestroyEnvironmentBlock(block); }
};
using EnvironmentBlock = Owner<EnvironmentBlockTraits>;

// A GDI object (bitmap, font).
template <typename GdiHandle> struct GdiObjectTraits {
    using Handle = GdiHandle;
    static constexpr Handle kNone = nullptr;
    static bool Valid(Handle object) { return object != nullptr; }
    static void Free(Handle object) { DeleteObject(object); }
};
using BitmapHandle = Owner<GdiObjectTraits<HBITMAP>>;
using FontHandle = Owner<GdiObjectTraits<HFONT>>;

// COM on the calling thread as a single-threaded apartment, as the shell's objects need it, for as long as
// the session lives. A thread whose COM was set up otherwise keeps it: the call then fails and nothing is
// undone. Bound to its thread, so neither copied nor moved.
class ComSession {
public:
    ComSession() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComSession() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;

    HRESULT Result() const { return result_; }

private:
    HRESULT result_;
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

// Memory the system allocated with LocalAlloc for the caller: a SID's text, a security descriptor, a
// message text, a command line split into arguments.
struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};
template <class T> using LocalPtr = std::unique_ptr<T, LocalFreer>;

// A file marked for deletion through its handle: the system deletes it when the handle closes, whatever
// its name leads to by then. Unless Commit is called, the owner takes the mark back as it goes (and puts
// back the read-only attribute it lifted to set it), so that an exception or a decision not to delete
// after all leaves the file as it was.
class DeletionMark {
public:
    DeletionMark() = default;
    // Marks `file`, opened with DELETE, FILE_READ_ATTRIBUTES and FILE_WRITE_ATTRIBUTES. A read-only file
    // cannot be marked, so its attribute is lifted first. When the system refuses (a folder not empty, a
    // program running from the file), Marked() is false, Error() says why, and the file is as it was.
    explicit DeletionMark(UniqueHandle file) : file_(std::move(file)) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(file_.Get(), &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
            liftedFrom_ = info.dwFileAttributes;
            SetAttributes(info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        }
        marked_ = SetMark(true);
        if (marked_) return;
        error_ = GetLastError();
        PutAttributesBack();
        file_.Close();
    }
    ~DeletionMark() { Withdraw(); }
    DeletionMark(const DeletionMark&) = delete;
    DeletionMark& operator=(const DeletionMark&) = delete;
    DeletionMark(DeletionMark&& other) noexcept
        : file_(std::move(other.file_)), liftedFrom_(std::exchange(other.liftedFrom_, 0)),
          marked_(std::exchange(other.marked_, false)), error_(other.error_) {}
    DeletionMark& operator=(DeletionMark&& other) noexcept {
        if (this != &other) {
            Withdraw();
            file_ = std::move(other.file_);
            liftedFrom_ = std::exchange(other.liftedFrom_, 0);
            marked_ = std::exchange(other.marked_, false);
            error_ = other.error_;
        }
        return *this;
    }

    bool Marked() const { return marked_; }
    // The system's error code when the file could not be marked.
    DWORD Error() const { return error_; }
    // Closes the file's handle: the system deletes it.
    void Commit() {
        marked_ = false;
        file_.Close();
    }

private:
    bool SetMark(bool deleted) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = deleted ? TRUE : FALSE;
        return SetFileInformationByHandle(file_.Get(), FileDispositionInfo, &disposition,
                                          sizeof disposition) != 0;
    }
    // 0 would leave the attributes as they are, so none is FILE_ATTRIBUTE_NORMAL.
    void SetAttributes(DWORD attributes) {
        FILE_BASIC_INFO info{};
        info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
        SetFileInformationByHandle(file_.Get(), FileBasicInfo, &info, sizeof info);
    }
    void PutAttributesBack() {
        if (liftedFrom_ != 0) SetAttributes(std::exchange(liftedFrom_, 0));
    }
    void Withdraw() {
        if (marked_) {
            SetMark(false);
            PutAttributesBack();
            marked_ = false;
        }
        file_.Close();
    }

    UniqueHandle file_;
    DWORD liftedFrom_ = 0; // the attributes before the read-only one was lifted; 0 when it was not
    bool marked_ = false;
    DWORD error_ = 0;
};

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
