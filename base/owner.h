// The one shape of every owner of a system handle (win32_owners.h, system_file.h): non-copyable, movable,
// freeing its handle once when it goes.
#pragma once

#include <utility>

// The owner of one handle of a kind that Traits describes: its type (Handle), the value that means no
// handle (kNone), which values are handles (Valid) and how one is freed (Free).
template <class Traits> class Owner {
public:
    using Handle = typename Traits::Handle;

    Owner() = default;
    explicit Owner(Handle handle) : handle_(handle) {}
    ~Owner() { Close(); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    Owner(Owner&& other) noexcept : handle_(other.Release()) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    Handle Get() const { return handle_; }
    bool Valid() const { return Traits::Valid(handle_); }
    explicit operator bool() const { return Valid(); }
    // For a call that hands out a new handle: frees the current one first.
    Handle* Put() {
        Close();
        return &handle_;
    }
    // Gives the handle up without freeing it.
    Handle Release() { return std::exchange(handle_, Traits::kNone); }
    // Frees the current handle and takes `handle`.
    void Reset(Handle handle = Traits::kNone) {
        if (Valid()) Traits::Free(handle_);
        handle_ = handle;
    }
    void Close() { Reset(); }

private:
    Handle handle_ = Traits::kNone;
};
