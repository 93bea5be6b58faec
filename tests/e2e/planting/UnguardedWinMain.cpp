// The control build of the planting test: the installer's entry without the restricted
// library search, so that the test can show that it sees a planted library run.
#include "app/uFormMain.h"
#include "rtl/win32/WinApi.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunProgram(); }
