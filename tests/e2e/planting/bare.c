/* The barest window program: it imports the window library and returns. What it loads is
   what Wine itself loads into every program. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
    (void)instance, (void)previous, (void)command, (void)show;
    return GetSystemMetrics(SM_CXSCREEN) > 0 ? 0 : 1;
}
