// The in-memory shell of the native build, behind the runtime's shell tasks.
#include "rtl/fake/FakeShell.h"

#include <iconv.h>

#include <cstring>

#include "rtl/SysUtils.h"
#include "rtl/fake/FakeFiles.h"

namespace fake {

const std::string Shell::kShortcutMagic = "[fake shortcut]\n";

Shell& Shell::Get() {
    static Shell shell;
    return shell;
}

void Shell::Reset() { *this = Shell(); }

void Shell::SetFolder(int csidl, std::string path) { folders_[csidl] = Folder{true, std::move(path)}; }
void Shell::SetFolderWithoutPath(int csidl) { folders_[csidl] = Folder{false, std::string()}; }
void Shell::RemoveFolder(int csidl) { folders_.erase(csidl); }

// Logs each request, found or not, before the lookup.
const Shell::Folder* Shell::FindFolder(int csidl) {
    folderRequests_.push_back(csidl);
    auto it = folders_.find(csidl);
    return it == folders_.end() ? nullptr : &it->second;
}

// An existing name, matched without regard to case, keeps its spelling and gets the new value.
void Shell::SetVariable(const std::string& name, std::string value) {
    for (auto& [known, text] : variables_) {
        if (FoldCompareText(known, name) != 0) continue;
        text = std::move(value);
        return;
    }
    variables_.emplace_back(name, std::move(value));
}

std::string Shell::ShortcutFile(const std::string& target) { return kShortcutMagic + target; }

// %NAME% of a known variable is replaced; anything else, a lone % included, stays as it is.
std::string Shell::Expand(const std::string& text) const {
    std::string out;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t open = text.find('%', p);
        // Example: with A set to 1, 50%%A% first finds the empty name between the first two %,
        // writes 50% and resumes at the second %, which then opens %A% and gives 50%1.
        std::size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        // With no closing %, the loop stops and the rest is appended unchanged below.
        if (close == std::string::npos) break;
        out.append(text, p, open - p);
        const std::string name = text.substr(open + 1, close - open - 1);
        const std::string* value = nullptr;
        for (const auto& [known, v] : variables_) {
            if (!name.empty() && FoldCompareText(known, name) == 0) value = &v;
        }
        if (value) {
            out += *value;
            p = close + 1;
        } else {
            out += '%';
            // An unknown name emits only the opening % and restarts at the next byte, so its
            // closing % can open the next reference.
            p = open + 1;
        }
    }
    out.append(text, p, std::string::npos);
    return out;
}

}  // namespace fake

namespace os {

// The shell gives paths in buffers of 260 bytes, terminator included.
bool SpecialFolderPath(int csidl, std::string& path) {
    const fake::Shell::Folder* folder = fake::Shell::Get().FindFolder(csidl);
    // kMaxPath counts the terminator, so a path of 259 bytes is returned and one of 260 refused; a
    // folder without a path also fails.
    if (!folder || !folder->hasPath || folder->path.size() >= kMaxPath) return false;
    path = folder->path;
    return true;
}

bool ExpandEnvironmentText(const std::string& text, std::string& expanded) {
    const fake::Shell& shell = fake::Shell::Get();
    if (shell.expandFails) return false;
    expanded = shell.Expand(text);
    return true;
}

// As on Windows: the path must fit 260 wide characters with its terminator (one byte is one
// character here), and the target 260 bytes.
bool ReadShellLink(const std::string& shortcutPath, ShortcutTarget& target) {
    // A shortcut path of 259 bytes passes and one of 260 fails.
    if (shortcutPath.size() + 1 > kMaxPath) return false;
    const auto bytes = fake::FileSystem::Get().Read(shortcutPath);
    const std::string& magic = fake::Shell::kShortcutMagic;
    // Only files made by ShortcutFile load as links; the bytes after the prefix are the target.
    if (!bytes || bytes->rfind(magic, 0) != 0) return false;
    const std::string path = bytes->substr(magic.size());
    if (path.empty() || path.size() >= kMaxPath) return false;
    target.path = path;
    target.findData = FindData{};
    target.findData.fileAttributes = 0x20;
    // The name is the part after the last delimiter; FindData{} zeroes the buffer and strncpy
    // copies at most one byte less than its size, so it stays terminated.
    const std::string name = path.substr(ExtractFilePath(path).size());
    std::strncpy(target.findData.fileName, name.c_str(), sizeof target.findData.fileName - 1);
    return true;
}

// The in-memory machine is a Japanese system: its ANSI code page is 932.
bool Utf8ToAnsi(const std::string& utf8, std::string& ansi) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Each UTF-8 character of one to four bytes becomes at most two CP932 bytes, so twice the
    // input size is enough.
    std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // A character with no CP932 form makes iconv return -1, and any input left unconverted also
    // fails.
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    // Trims the buffer to the bytes iconv wrote.
    out.resize(out.size() - outLeft);
    ansi = std::move(out);
    return true;
}

bool RunningUnderWine() { return fake::Shell::Get().underWine; }

}  // namespace os
