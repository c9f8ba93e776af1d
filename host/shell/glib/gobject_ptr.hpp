/*
 * Ties GObject references, GErrors and g_malloc'ed strings to C++ scopes, so an early return or an
 * exception still releases them. The GObject owner can be moved, and can give its reference up
 * through release(); the error and string owners can be neither copied nor moved.
 */
#pragma once

#include <glib-object.h>

#include <utility>

namespace shell::glib {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() noexcept = default;
    // Adopts the caller's reference without adding one, so it suits calls that hand over
    // ownership; a borrowed pointer goes through ref() instead.
    explicit GObjectPtr(T* owned) noexcept : p_(owned) {}
    GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    // Takes a new reference to an object owned elsewhere (floating references are sunk).
    static GObjectPtr ref(T* borrowed) noexcept {
        return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref_sink(borrowed)) : nullptr);
    }

    void reset() noexcept {
        // The member is already null when the unref runs, so a finalizer that reaches back to this
        // owner cannot release the reference twice.
        if (p_) g_object_unref(std::exchange(p_, nullptr));
    }
    T* get() const noexcept { return p_; }
    T* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Owns a GError.
class GErrorPtr {
public:
    GErrorPtr() noexcept = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() {
        if (e_) g_error_free(e_);
    }
    // For one call only: GLib expects the location to hold null when it reports an error.
    GError** out() noexcept { return &e_; }
    GError* get() const noexcept { return e_; }
    explicit operator bool() const noexcept { return e_ != nullptr; }

private:
    GError* e_ = nullptr;
};

// Owns a g_malloc'ed string.
class GCharPtr {
public:
    explicit GCharPtr(char* owned) noexcept : p_(owned) {}
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() { g_free(p_); }
    const char* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    char* p_;
};

}  // namespace shell::glib
