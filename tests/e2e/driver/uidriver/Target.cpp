// The program under test.
#include "Target.h"

#include <iterator>

#include "Arguments.h"
#include "Errors.h"
#include "Json.h"
#include "Remote.h"

namespace uidriver {

void Target::Start(const std::wstring& exe, const std::wstring& cwd, const std::wstring& args) {
    if (Running()) Fail("a program is already running; kill it or wait for its exit first");
    std::wstring commandLine = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    // Without handles of its own the program would write into this driver's answers.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const ScopedFileHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!nul) Fail(LastErrorText("CreateFile(NUL)"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.Get();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(), &startup,
                        &info)) {
        Fail(LastErrorText("CreateProcess"));
    }
    process_.Reset(info.hProcess);
    const ScopedKernelHandle thread(info.hThread);  // the driver never looks at the thread
    pid_ = info.dwProcessId;
    systemImages_.clear();
}

bool Target::Running() const { return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT; }

HANDLE Target::Process() const {
    if (!process_) Fail("no program started");
    return process_.Get();
}

DWORD Target::Pid() const {
    Process();
    return pid_;
}

namespace {

struct WindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindowOfProcess(HWND hwnd, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->pid) search->found.push_back(hwnd);
    return TRUE;
}

}  // namespace

std::vector<HWND> Target::Windows() const {
    if (!Running()) return {};
    WindowSearch search{Pid(), {}};
    EnumWindows(CollectWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Target::Own(const std::string& token) const {
    HWND hwnd = ParseWindow(token);
    DWORD owner = 0;
    if (!IsWindow(hwnd) || !GetWindowThreadProcessId(hwnd, &owner)) Fail("no window " + token);
    if (owner != Pid()) Fail("window " + token + " does not belong to the program under test");
    return hwnd;
}

uintptr_t Target::SystemImage(const char* function, WORD id) {
    std::string key = std::string(function) + "/" + std::to_string(id);
    auto known = systemImages_.find(key);
    if (known != systemImages_.end()) return known->second;
    uintptr_t handle = CallUser32InTarget(Process(), Pid(), function, id);
    systemImages_[key] = handle;
    return handle;
}

void Target::Kill() {
    if (!Running()) return;
    TerminateProcess(process_.Get(), 1);
    WaitForSingleObject(process_.Get(), 5000);
}

namespace {

struct NamedId {
    const char* name;
    WORD id;
};

const NamedId kCursors[] = {
    {"IDC_ARROW", 32512},       {"IDC_IBEAM", 32513},    {"IDC_WAIT", 32514},     {"IDC_CROSS", 32515},
    {"IDC_UPARROW", 32516},     {"IDC_SIZENWSE", 32642}, {"IDC_SIZENESW", 32643}, {"IDC_SIZEWE", 32644},
    {"IDC_SIZENS", 32645},      {"IDC_SIZEALL", 32646},  {"IDC_NO", 32648},       {"IDC_HAND", 32649},
    {"IDC_APPSTARTING", 32650}, {"IDC_HELP", 32651},
};

const NamedId kIcons[] = {
    {"error", 32513},       {"question", 32514},    {"warning", 32515},
    {"information", 32516}, {"application", 32512}, {"shield", 32518},
};

std::string ImageName(Target& target, const char* function, const NamedId* table, size_t count, uintptr_t handle) {
    if (!handle) return "null";
    auto low = static_cast<uint32_t>(handle);
    for (size_t i = 0; i < count; ++i) {
        if (target.SystemImage(function, table[i].id) == low) return Quote(table[i].name);
    }
    return "null";
}

}  // namespace

std::string CursorName(Target& target, uintptr_t handle) {
    return ImageName(target, "LoadCursorW", kCursors, std::size(kCursors), handle);
}

std::string IconName(Target& target, uintptr_t handle) {
    return ImageName(target, "LoadIconW", kIcons, std::size(kIcons), handle);
}

}  // namespace uidriver
