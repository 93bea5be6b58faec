// One owner for each resource of the system: a handle, a key, a descriptor, an allocation. The
// holder is move-only and gives its resource back exactly once, by the rule of a traits type:
//
//   struct Traits {
//       using Handle = ...;                         // compared with ==
//       static Handle Invalid() noexcept;           // the value that holds nothing
//       static bool Close(Handle handle) noexcept;  // gives it back; false when the system says so
//   };
//
// Windows resources have their traits in rtl/win32/Handles.h.
#pragma once

#include <utility>

template <class Traits>
class ScopedHandle {
public:
    using Handle = typename Traits::Handle;

    ScopedHandle() noexcept = default;
    explicit ScopedHandle(Handle handle) noexcept : handle_(handle) {}
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { Reset(); }

    Handle Get() const noexcept { return handle_; }
    bool Valid() const noexcept { return !(handle_ == Traits::Invalid()); }
    explicit operator bool() const noexcept { return Valid(); }

    // Gives the held resource back and holds `handle` instead.
    void Reset(Handle handle = Traits::Invalid()) noexcept {
        const Handle old = std::exchange(handle_, handle);
        if (!(old == Traits::Invalid())) Traits::Close(old);
    }
    // Gives the held resource back now; false when the system reported a failure (true when
    // nothing was held).
    bool Close() noexcept {
        const Handle old = std::exchange(handle_, Traits::Invalid());
        return old == Traits::Invalid() || Traits::Close(old);
    }
    // Hands the resource over to the caller, who gives it back from now on.
    [[nodiscard]] Handle Release() noexcept { return std::exchange(handle_, Traits::Invalid()); }
    // The place where a call that hands out a resource stores it; what was held is given back.
    Handle* Put() noexcept {
        Reset();
        return &handle_;
    }

private:
    Handle handle_ = Traits::Invalid();
};

// The COM apartment of the calling thread for the life of the guard. An initialisation that
// succeeded (S_FALSE included) is balanced when the guard goes; a failed one (another apartment
// model already in force) has nothing to balance. `Initialize` returns the result as COM does
// (negative on failure); the guard neither copies nor moves, as it belongs to its thread.
template <auto Initialize, auto Uninitialize>
class ComApartmentGuard {
public:
    ComApartmentGuard() : result_(Initialize()) {}
    ~ComApartmentGuard() {
        if (result_ >= 0) Uninitialize();
    }
    ComApartmentGuard(const ComApartmentGuard&) = delete;
    ComApartmentGuard& operator=(const ComApartmentGuard&) = delete;

    auto Result() const { return result_; }
    bool Initialized() const { return result_ >= 0; }

private:
    decltype(Initialize()) result_;
};
