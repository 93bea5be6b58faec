// Entry of the packer on Windows: the wide command line, taken as UTF-8, which is also how the
// packer's paths reach the runtime's file calls.
#include "rtl/FileSystem.h"
#include "rtl/win32/LibrarySearch.h"
#include "rtl/win32/WinApi.h"

#include <string>
#include <vector>

#include "console/Platform.h"
#include "pe/Utf8.h"

int wmain(int argc, wchar_t** argv) {
    RestrictLibrarySearch();
    os::SetPathEncoding(os::PathEncoding::Utf8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]))));
    }
    return RunPacker(args);
}
