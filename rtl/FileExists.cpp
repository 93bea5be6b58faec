// FileExists over the system's file calls (kept apart so that tools without files link).
#include "rtl/FileSystem.h"
#include "rtl/SysUtils.h"

bool FileExists(const AnsiString& path) {
    const os::FileInfo info = os::FsStat(path);
    return info.exists && !info.directory;
}
