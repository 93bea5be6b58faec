// Memory and code of the driver's inside the program under test.
#include "Remote.h"

#include <tlhelp32.h>

#include <cstring>
#include <string>

#include "Errors.h"
#include "Json.h"

namespace uidriver {

RemoteMemory::RemoteMemory(HANDLE process, size_t size, DWORD protect)
    : block_(RemoteBlock{process, VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, protect)}) {
    if (!block_.Get().address) {
        (void)block_.Release();
        Fail(LastErrorText("VirtualAllocEx"));
    }
}

void RemoteMemory::Write(const void* data, size_t size, size_t offset) const {
    if (!WriteProcessMemory(block_.Get().process, static_cast<char*>(Address()) + offset, data, size, nullptr)) {
        Fail(LastErrorText("WriteProcessMemory"));
    }
}

void RemoteMemory::Read(void* data, size_t size, size_t offset) const {
    if (!ReadProcessMemory(block_.Get().process, static_cast<char*>(Address()) + offset, data, size, nullptr)) {
        Fail(LastErrorText("ReadProcessMemory"));
    }
}

namespace {

// Where a library is loaded in the target.
uintptr_t RemoteModule(DWORD pid, const wchar_t* module) {
    const ScopedFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid));
    if (!snapshot) Fail(LastErrorText("CreateToolhelp32Snapshot"));
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot.Get(), &entry); more; more = Module32NextW(snapshot.Get(), &entry)) {
        if (_wcsicmp(entry.szModule, module) == 0) return reinterpret_cast<uintptr_t>(entry.modBaseAddr);
    }
    Fail(ToUtf8(module) + " is not loaded in the program under test");
}

uintptr_t RemoteUser32(DWORD pid) { return RemoteModule(pid, L"user32.dll"); }

void RequireOwnArchitecture(HANDLE process) {
    BOOL targetEmulated = FALSE, selfEmulated = FALSE;
    if (IsWow64Process(process, &targetEmulated) && IsWow64Process(GetCurrentProcess(), &selfEmulated) &&
        targetEmulated != selfEmulated) {
        Fail("code can be run only in a program of the driver's own architecture");
    }
}

// Runs the code on a new thread of the target and gives the thread's exit code.
uintptr_t RunInTarget(HANDLE process, const unsigned char* code, size_t size, const char* function) {
    RemoteMemory memory(process, size, PAGE_EXECUTE_READWRITE);
    memory.Write(code, size);
    FlushInstructionCache(process, memory.Address(), size);
    const ScopedKernelHandle thread(CreateRemoteThread(
        process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(memory.Address()), nullptr, 0, nullptr));
    if (!thread) Fail(LastErrorText("CreateRemoteThread"));
    if (WaitForSingleObject(thread.Get(), 5000) != WAIT_OBJECT_0) {
        memory.Abandon();
        Fail(std::string(function) + " did not return in the program under test");
    }
    DWORD exitCode = 0;
    GetExitCodeThread(thread.Get(), &exitCode);
    return exitCode;
}

}  // namespace

uintptr_t CallUser32InTarget(HANDLE process, DWORD pid, const char* function, WORD id) {
    RequireOwnArchitecture(process);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto local = reinterpret_cast<uintptr_t>(GetProcAddress(user32, function));
    if (!local) Fail(std::string("no ") + function);
    uintptr_t address = RemoteUser32(pid) + (local - reinterpret_cast<uintptr_t>(user32));
    uint32_t id32 = id;
#if defined(_WIN64)
    unsigned char code[] = {
        0x48, 0x83, 0xEC, 0x28,                    // sub rsp, 40 (shadow space, alignment)
        0x31, 0xC9,                                // xor ecx, ecx
        0xBA, 0,    0,    0,    0,                 // mov edx, id
        0x48, 0xB8, 0,    0,    0, 0, 0, 0, 0, 0,  // mov rax, function
        0xFF, 0xD0,                                // call rax
        0x48, 0x83, 0xC4, 0x28,                    // add rsp, 40
        0xC3,                                      // ret
    };
    memcpy(code + 7, &id32, 4);
    memcpy(code + 13, &address, 8);
#else
    unsigned char code[] = {
        0x68, 0,    0,    0, 0,  // push id
        0x6A, 0x00,              // push 0
        0xB8, 0,    0,    0, 0,  // mov eax, function (stdcall: it pops its arguments)
        0xFF, 0xD0,              // call eax
        0xC2, 0x04, 0x00,        // ret 4 (the thread's one argument)
    };
    uint32_t address32 = static_cast<uint32_t>(address);
    memcpy(code + 1, &id32, 4);
    memcpy(code + 8, &address32, 4);
#endif
    return RunInTarget(process, code, sizeof code, function);
}

uintptr_t CallInTarget(HANDLE process, DWORD pid, const wchar_t* module, const char* function,
                       const std::vector<uintptr_t>& args) {
    if (args.size() > 4) Fail("at most four arguments");
    RequireOwnArchitecture(process);
    HMODULE local = GetModuleHandleW(module);
    if (!local) Fail(ToUtf8(module) + " is not loaded in the driver");
    auto localAddress = reinterpret_cast<uintptr_t>(GetProcAddress(local, function));
    if (!localAddress) Fail(std::string("no ") + function);
    // A forwarded export lies in another library: find the one that holds the code.
    HMODULE holder = nullptr;
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(localAddress), &holder) ||
        !GetModuleFileNameW(holder, path, MAX_PATH)) {
        Fail(LastErrorText("GetModuleHandleExW"));
    }
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c; ++c) {
        if (*c == L'\\' || *c == L'/') name = c + 1;
    }
    const uintptr_t address = RemoteModule(pid, name) + (localAddress - reinterpret_cast<uintptr_t>(holder));
#if defined(_WIN64)
    unsigned char code[] = {
        0x48, 0x83, 0xEC, 0x28,                       // sub rsp, 40 (shadow space, alignment)
        0x48, 0xB9, 0,    0,    0,    0, 0, 0, 0, 0,  // mov rcx, args[0]
        0x48, 0xBA, 0,    0,    0,    0, 0, 0, 0, 0,  // mov rdx, args[1]
        0x49, 0xB8, 0,    0,    0,    0, 0, 0, 0, 0,  // mov r8, args[2]
        0x49, 0xB9, 0,    0,    0,    0, 0, 0, 0, 0,  // mov r9, args[3]
        0x48, 0xB8, 0,    0,    0,    0, 0, 0, 0, 0,  // mov rax, function
        0xFF, 0xD0,                                   // call rax
        0x48, 0x83, 0xC4, 0x28,                       // add rsp, 40
        0xC3,                                         // ret
    };
    for (size_t i = 0; i < args.size(); ++i) memcpy(code + 6 + 10 * i, &args[i], 8);
    memcpy(code + 46, &address, 8);
    const size_t size = sizeof code;
#else
    // push args[n-1] ... push args[0] (stdcall: the function pops exactly its own arguments),
    // mov eax, function; call eax; ret 4 (the thread's one argument).
    unsigned char code[5 * 4 + 10] = {};
    size_t size = 0;
    for (size_t i = args.size(); i-- > 0;) {
        const auto arg = static_cast<uint32_t>(args[i]);
        code[size++] = 0x68;
        memcpy(code + size, &arg, 4);
        size += 4;
    }
    const auto address32 = static_cast<uint32_t>(address);
    code[size++] = 0xB8;
    memcpy(code + size, &address32, 4);
    size += 4;
    for (unsigned char byte : {0xFF, 0xD0, 0xC2, 0x04, 0x00}) code[size++] = byte;
#endif
    return RunInTarget(process, code, size, function);
}

}  // namespace uidriver
