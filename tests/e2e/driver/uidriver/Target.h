// The program under test: started by the driver, its windows, its system cursors and icons.
#pragma once

#include "rtl/win32/Handles.h"
#include "rtl/win32/WinApi.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace uidriver {

class Target {
public:
    // Starts the program with NUL as its standard handles; fails the command while one runs.
    void Start(const std::wstring& exe, const std::wstring& cwd, const std::wstring& args);
    bool Running() const;
    // Fail the command when no program was started.
    HANDLE Process() const;
    DWORD Pid() const;
    // Top-level windows of the process, in z order; none once it has exited.
    std::vector<HWND> Windows() const;
    // A window of this process, checked before anything is sent or posted to it.
    HWND Own(const std::string& token) const;
    // The handle that the target itself gets from LoadCursorW/LoadIconW(NULL, id): system
    // cursors and icons are cached per process, so only the target can say which is which.
    uintptr_t SystemImage(const char* function, WORD id);
    void Kill();

private:
    ScopedKernelHandle process_;
    DWORD pid_ = 0;
    std::map<std::string, uintptr_t> systemImages_;
};

// The JSON name of a system cursor (IDC_HAND...) or message box icon (error...) that the target
// would load; null for another handle.
std::string CursorName(Target& target, uintptr_t handle);
std::string IconName(Target& target, uintptr_t handle);

}  // namespace uidriver
