// The Windows program entry.
#include "app/uFormMain.h"
#include "rtl/win32/LibrarySearch.h"
#include "rtl/win32/WinApi.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Comes first, before the application or any window is created.
    RestrictLibrarySearch();
    // The exit status is RunProgram's, which always returns 0.
    return RunProgram();
}
