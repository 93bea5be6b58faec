// A small file read whole, over the runtime's file calls.
#include "rtl/SmallFile.h"

#include "rtl/FileSystem.h"

bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& bytes) {
    os::ScopedFile file;
    std::uint64_t size = 0;
    if (!os::FsOpenRead(path, *file.Put(), size) || size > limit) return false;
    std::string data(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t got = os::FsRead(file.Get(), data.data() + done, data.size() - done);
        if (got == 0) break;  // the file shrank while it was read
        done += got;
    }
    data.resize(done);
    bytes = std::move(data);
    return true;
}
