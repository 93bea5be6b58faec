// Where the installer's write time goes under Wine: the calls that the installer makes to write a
// payload (rtl/SaveToFile.cpp, rtl/win32/FileSystem.cpp), timed one by one, on payloads that lie
// in a patch's resources mapped as an image, as the installer's own are. bench/run runs it.
//
//   write_costs chunk PATCH.exe DIR SIZE [touch]   payload 0 into DIR\payload.bin, written in pieces
//                                                  of SIZE bytes, its pages touched first or not
//   write_costs files PATCH.exe DIR WAY            every payload into a file of its own, one way:
//                                                  installer, by-handle, batched, no-flush, in-place
//
// One JSON object on stdout: the way, and the seconds spent in each step, summed over the files.
#define WIN32_LEAN_AND_MEAN
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "package/Format.h"

enum { LOAD, FIND, TOUCH, ATTRIBUTES, CREATE, WRITE, FLUSH, CLOSE, MOVE, UNLOAD, STEPS };
static const char* const kStepNames[STEPS] = {"load",  "find",  "touch", "attributes", "create",
                                              "write", "flush", "close", "move",       "unload"};

static double Now(void) {
    static LARGE_INTEGER frequency;
    LARGE_INTEGER count;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return (double)count.QuadPart / (double)frequency.QuadPart;
}

static void Fail(const char* what, const char* name) {
    fprintf(stderr, "write_costs: %s %s failed: error %lu\n", what, name, GetLastError());
    exit(1);
}

// The processor time of this thread, user and kernel, in seconds: on a busy machine the wall
// time of a step says more about the other programs than about the step.
static double Cpu(void) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    ULARGE_INTEGER k = {{kernel.dwLowDateTime, kernel.dwHighDateTime}};
    ULARGE_INTEGER u = {{user.dwLowDateTime, user.dwHighDateTime}};
    return (double)(k.QuadPart + u.QuadPart) / 1e7;
}

// The start of a step; End adds the step's wall and processor time to its totals.
typedef struct {
    double wall, cpu;
} Mark;

// The processor time is read outside the wall interval: under Wine GetThreadTimes asks the
// server.
static Mark Begin(void) {
    Mark mark;
    mark.cpu = Cpu();
    mark.wall = Now();
    return mark;
}

static void End(double* totals, int step, Mark mark) {
    totals[step] += Now() - mark.wall;
    totals[STEPS + step] += Cpu() - mark.cpu;
}

static void Print(const char* way, long long size, int files, const double* totals) {
    printf("{\"way\": \"%s\", \"size\": %lld, \"files\": %d", way, size, files);
    double all = 0, cpu = 0;
    for (int i = 0; i < STEPS; ++i) {
        printf(", \"%s\": %.6f, \"%s_cpu\": %.6f", kStepNames[i], totals[i], kStepNames[i], totals[STEPS + i]);
        all += totals[i];
        cpu += totals[STEPS + i];
    }
    printf(", \"total\": %.6f, \"total_cpu\": %.6f}\n", all, cpu);
    fflush(stdout);
}

static HMODULE Load(const char* patch, double* totals) {
    Mark mark = Begin();
    HMODULE module = LoadLibraryExA(patch, NULL, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    End(totals, LOAD, mark);
    if (!module) Fail("LoadLibraryEx", patch);
    return module;
}

// Payload `number` of the patch: its bytes in the mapped image.
static const char* Payload(HMODULE module, int number, DWORD* size, double* totals) {
    char name[32];
    snprintf(name, sizeof name, VP_TEXT(VP_PAYLOAD_PREFIX) "%d", number);
    const char* data = NULL;
    Mark mark = Begin();
    HRSRC info = FindResourceA(module, name, VP_TEXT(VP_PAYLOAD_TYPE));
    if (info) {
        data = (const char*)LockResource(LoadResource(module, info));
        *size = SizeofResource(module, info);
    }
    End(totals, FIND, mark);
    return data;
}

// Reads one byte of every page, so that the write that follows finds the pages mapped.
static void Touch(const char* data, DWORD size, double* totals) {
    volatile char sink = 0;
    Mark mark = Begin();
    for (DWORD at = 0; at < size; at += 4096) sink ^= data[at];
    End(totals, TOUCH, mark);
}

enum Way { INSTALLER, BY_HANDLE, BATCHED, NO_FLUSH, IN_PLACE, WAYS };
static const char* const kWayNames[WAYS] = {"installer", "renamed through its handle", "batched", "no flush",
                                            "in place"};
static const char* const kWayArguments[WAYS] = {"installer", "by-handle", "batched", "no-flush", "in-place"};

static void Attributes(const char* target, double* totals) {
    Mark mark = Begin();  // the installer looks at the target first: a folder? read-only?
    GetFileAttributesA(target);
    GetFileAttributesA(target);
    End(totals, ATTRIBUTES, mark);
}

static HANDLE Create(const char* name, DWORD access, DWORD disposition, double* totals) {
    Mark mark = Begin();
    HANDLE file = CreateFileA(name, access, 0, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
    End(totals, CREATE, mark);
    if (file == INVALID_HANDLE_VALUE) Fail("CreateFile", name);
    return file;
}

static void Write(HANDLE file, const char* name, const char* data, DWORD size, DWORD piece, double* totals) {
    Mark mark = Begin();
    for (DWORD done = 0; done < size;) {
        DWORD written = 0, count = size - done < piece ? size - done : piece;
        if (!WriteFile(file, data + done, count, &written, NULL) || written == 0) Fail("WriteFile", name);
        done += written;
    }
    End(totals, WRITE, mark);
}

static void Flush(HANDLE file, const char* name, double* totals) {
    Mark mark = Begin();
    if (!FlushFileBuffers(file)) Fail("FlushFileBuffers", name);
    End(totals, FLUSH, mark);
}

static void Close(HANDLE file, double* totals) {
    Mark mark = Begin();
    CloseHandle(file);
    End(totals, CLOSE, mark);
}

static void Move(const char* temp, const char* target, double* totals) {
    Mark mark = Begin();
    if (!MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) Fail("MoveFileEx", temp);
    End(totals, MOVE, mark);
}

// The rename that MoveFileEx makes, on the handle that is open already (which needs DELETE access).
static void MoveByHandle(HANDLE file, const char* target, double* totals) {
    union {
        FILE_RENAME_INFO info;
        char bytes[sizeof(FILE_RENAME_INFO) + 2 * MAX_PATH * sizeof(WCHAR)];
    } rename;
    memset(&rename, 0, sizeof rename);
    int length = MultiByteToWideChar(CP_ACP, 0, target, -1, rename.info.FileName, 2 * MAX_PATH) - 1;
    rename.info.ReplaceIfExists = TRUE;
    rename.info.FileNameLength = (DWORD)length * sizeof(WCHAR);
    Mark mark = Begin();
    if (!SetFileInformationByHandle(file, FileRenameInfo, &rename, sizeof rename)) Fail("FileRenameInfo", target);
    End(totals, MOVE, mark);
}

static void TempName(char* temp, size_t size, const char* target) { snprintf(temp, size, "%s.vpnew0", target); }

// Writes one file the way given; INSTALLER is what the installer does: a new temporary file,
// written whole, flushed, closed and moved over the target with MOVEFILE_WRITE_THROUGH.
static void WriteOne(enum Way way, const char* target, const char* data, DWORD size, DWORD piece, double* totals) {
    char temp[MAX_PATH + 16];
    TempName(temp, sizeof temp, target);
    if (way == IN_PLACE) {
        HANDLE file = Create(target, GENERIC_WRITE, CREATE_ALWAYS, totals);
        Write(file, target, data, size, piece, totals);
        Close(file, totals);
        return;
    }
    Attributes(target, totals);
    HANDLE file = Create(temp, GENERIC_WRITE | (way == BY_HANDLE ? DELETE : 0), CREATE_NEW, totals);
    Write(file, temp, data, size, piece, totals);
    if (way != NO_FLUSH) Flush(file, temp, totals);
    if (way == BY_HANDLE) MoveByHandle(file, target, totals);
    Close(file, totals);
    if (way != BY_HANDLE) Move(temp, target, totals);
}

// Payload 0 written in pieces of `piece` bytes, its pages touched first or not.
static int Chunk(const char* patch, const char* dir, DWORD piece, int touch) {
    char target[MAX_PATH];
    snprintf(target, sizeof target, "%s\\payload.bin", dir);
    double totals[2 * STEPS] = {0};
    DWORD size = 0;
    HMODULE module = Load(patch, totals);
    const char* data = Payload(module, 0, &size, totals);
    if (!data) Fail("FindResource", VP_TEXT(VP_PAYLOAD_NAME(0)));
    if (touch) Touch(data, size, totals);
    WriteOne(INSTALLER, target, data, size, piece, totals);
    Mark mark = Begin();
    FreeLibrary(module);
    End(totals, UNLOAD, mark);
    Print(touch ? "installer, pages touched first" : "installer", piece, 1, totals);
    return 0;
}

static void Target(char* target, size_t size, const char* dir, int number) {
    snprintf(target, size, "%s\\f%04d.bin", dir, number);
}

// Every payload of the patch into a file of its own, one way. BATCHED writes every temporary
// file first, then flushes them all, then moves them all.
static int Files(const char* patch, const char* dir, enum Way way) {
    static HANDLE open[10000];
    double totals[2 * STEPS] = {0};
    HMODULE module = Load(patch, totals);
    int files = 0;
    DWORD size = 0;
    char target[MAX_PATH], temp[MAX_PATH + 16];
    for (const char* data; files < 10000 && (data = Payload(module, files, &size, totals)) != NULL; ++files) {
        Target(target, sizeof target, dir, files);
        if (way != BATCHED) {
            WriteOne(way, target, data, size, size, totals);
            continue;
        }
        TempName(temp, sizeof temp, target);
        Attributes(target, totals);
        open[files] = Create(temp, GENERIC_WRITE, CREATE_NEW, totals);
        Write(open[files], temp, data, size, size, totals);
    }
    for (int i = 0; way == BATCHED && i < files; ++i) {
        Flush(open[i], "a temporary file", totals);
        Close(open[i], totals);
    }
    for (int i = 0; way == BATCHED && i < files; ++i) {
        Target(target, sizeof target, dir, i);
        TempName(temp, sizeof temp, target);
        Move(temp, target, totals);
    }
    Mark mark = Begin();
    FreeLibrary(module);
    End(totals, UNLOAD, mark);
    Print(kWayNames[way], size, files, totals);
    return 0;
}

int main(int argc, char** argv) {
    if ((argc == 5 || argc == 6) && strcmp(argv[1], "chunk") == 0) {
        return Chunk(argv[2], argv[3], (DWORD)strtoul(argv[4], NULL, 0), argc == 6 && strcmp(argv[5], "touch") == 0);
    }
    if (argc == 5 && strcmp(argv[1], "files") == 0) {
        for (int way = 0; way < WAYS; ++way) {
            if (strcmp(argv[4], kWayArguments[way]) == 0) return Files(argv[2], argv[3], (enum Way)way);
        }
    }
    fprintf(stderr,
            "usage: write_costs chunk PATCH.exe DIR SIZE [touch]\n"
            "       write_costs files PATCH.exe DIR installer|by-handle|batched|no-flush|in-place\n");
    return 2;
}
