// The owners of Windows resources, for the installer, the packer, the probes and the test tools
// alike: ScopedHandle traits for kernel objects, find handles, windows, device contexts, GDI
// objects and memory blocks; ComPtr for COM interfaces; ComApartment for COM on a thread.
#pragma once

#include "rtl/ScopedHandle.h"
#include "rtl/win32/WinApi.h"

#include <objbase.h>

#include <utility>

// A kernel object whose "none" is null: a process, a thread.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Close(Handle h) noexcept { return CloseHandle(h) != 0; }
};
using ScopedKernelHandle = ScopedHandle<KernelHandleTraits>;

// A kernel object whose "none" is INVALID_HANDLE_VALUE: a file, a snapshot.
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool Close(Handle h) noexcept { return CloseHandle(h) != 0; }
};
using ScopedFileHandle = ScopedHandle<FileHandleTraits>;

// A directory search of FindFirstFile.
struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool Close(Handle h) noexcept { return FindClose(h) != 0; }
};
using ScopedFindHandle = ScopedHandle<FindHandleTraits>;

// A window that its owner destroys.
struct WindowTraits {
    using Handle = HWND;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Close(Handle h) noexcept { return DestroyWindow(h) != 0; }
};
using ScopedWindow = ScopedHandle<WindowTraits>;

// A device context of GetDC, released to its window (null: the screen).
struct WindowDc {
    HWND window = nullptr;
    HDC dc = nullptr;
    bool operator==(const WindowDc&) const = default;
};
struct WindowDcTraits {
    using Handle = WindowDc;
    static Handle Invalid() noexcept { return {}; }
    static bool Close(Handle h) noexcept { return ReleaseDC(h.window, h.dc) != 0; }
};
using ScopedWindowDc = ScopedHandle<WindowDcTraits>;
// The device context of a window, or of the screen for a null window; holds nothing when the
// system gives none.
inline ScopedWindowDc GetWindowDc(HWND window) {
    HDC dc = GetDC(window);
    return dc ? ScopedWindowDc(WindowDc{window, dc}) : ScopedWindowDc();
}

// An object selected into a device context: the one it replaced is selected again.
struct Selection {
    HDC dc = nullptr;
    HGDIOBJ replaced = nullptr;
    bool operator==(const Selection&) const = default;
};
struct SelectionTraits {
    using Handle = Selection;
    static Handle Invalid() noexcept { return {}; }
    static bool Close(Handle h) noexcept { return SelectObject(h.dc, h.replaced) != nullptr; }
};
using ScopedSelection = ScopedHandle<SelectionTraits>;
inline ScopedSelection SelectInto(HDC dc, HGDIOBJ object) {
    HGDIOBJ replaced = SelectObject(dc, object);
    return replaced ? ScopedSelection(Selection{dc, replaced}) : ScopedSelection();
}

// A GDI object that its creator deletes: a font, a brush.
template <class T>
struct GdiObjectTraits {
    using Handle = T;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Close(Handle h) noexcept { return DeleteObject(h) != 0; }
};
template <class T>
using ScopedGdiObject = ScopedHandle<GdiObjectTraits<T>>;

// A memory device context of CreateCompatibleDC.
struct MemoryDcTraits {
    using Handle = HDC;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Close(Handle h) noexcept { return DeleteDC(h) != 0; }
};
using ScopedMemoryDc = ScopedHandle<MemoryDcTraits>;

// Memory of LocalAlloc, as FormatMessage's FORMAT_MESSAGE_ALLOCATE_BUFFER hands it out.
template <class T>
struct LocalMemoryTraits {
    using Handle = T*;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Close(Handle h) noexcept { return LocalFree(h) == nullptr; }
};
template <class T>
using ScopedLocalMemory = ScopedHandle<LocalMemoryTraits<T>>;

// Memory of the COM task allocator, which is also the shell's: identifier lists.
template <class T>
struct CoTaskMemoryTraits {
    using Handle = T*;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Close(Handle h) noexcept {
        CoTaskMemFree(h);
        return true;
    }
};
template <class T>
using ScopedCoTaskMemory = ScopedHandle<CoTaskMemoryTraits<T>>;

// One reference to a COM interface, released when the holder goes.
template <class T>
struct ComReleaseTraits {
    using Handle = T*;
    static Handle Invalid() noexcept { return nullptr; }
    static bool Close(Handle h) noexcept {
        h->Release();
        return true;
    }
};
template <class T>
class ComPtr : public ScopedHandle<ComReleaseTraits<T>> {
public:
    using ScopedHandle<ComReleaseTraits<T>>::ScopedHandle;
    // A second reference to an interface held elsewhere.
    static ComPtr Share(T* p) noexcept {
        if (p) p->AddRef();
        return ComPtr(p);
    }
    T* operator->() const noexcept { return this->Get(); }
    // The place for a call such as QueryInterface or CoCreateInstance to store a reference.
    void** PutVoid() noexcept { return reinterpret_cast<void**>(this->Put()); }
};

inline HRESULT InitializeComApartment() { return CoInitialize(nullptr); }
inline void UninitializeComApartment() { CoUninitialize(); }
using ComApartment = ComApartmentGuard<&InitializeComApartment, &UninitializeComApartment>;
