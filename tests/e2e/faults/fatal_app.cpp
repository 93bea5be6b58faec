// A program built as the installer is (without exceptions, with its own C++ runtime failure
// paths) that meets one error after which a program cannot go on, named by its argument:
// "memory" asks for more memory than there is, "library" for an element past a list's end. The
// installer's application object is in place, so the error display shows the error and the
// program ends with 0; it returns 3 if it went on.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "rtl/win32/WinApi.h"
#include "ui/Forms.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    TApplication application;
    application.Title = "velkinPatch";
    if (std::strcmp(commandLine, "memory") == 0) {
        // Half the address space at once: refused at once, without touching a page.
        volatile std::size_t half = SIZE_MAX / 2;
        std::printf("%p\n", ::operator new(half));
    }
    if (std::strcmp(commandLine, "library") == 0) {
        const std::vector<int> none;
        std::printf("%d\n", none.at(1));
    }
    return 3;
}
