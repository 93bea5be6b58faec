// The start-up reference of bench/run: a bare Win32 program that opens one window and waits.
// Built with -DVISUAL_STYLES (and bare_window_styles.rc, which asks for the common controls of
// version 6) it also loads the common controls and shows one themed button: what any window
// with the system's visual styles pays at start-up, as the installer's does.
#include <windows.h>
#ifdef VISUAL_STYLES
#include <commctrl.h>
#endif

static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)previous;
    (void)commandLine;
    WNDCLASSA windowClass = {0};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "BareWindow";
    if (!RegisterClassA(&windowClass)) return 1;
    HWND hwnd = CreateWindowA("BareWindow", "bare", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 616, 400, NULL,
                              NULL, instance, NULL);
    if (!hwnd) return 1;
#ifdef VISUAL_STYLES
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
    if (!InitCommonControlsEx(&controls)) return 1;
    if (!CreateWindowA("BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 16, 16, 96, 28, hwnd, NULL, instance,
                       NULL))
        return 1;
#endif
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
