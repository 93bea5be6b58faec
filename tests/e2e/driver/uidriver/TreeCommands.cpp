// The driver's commands on the folder dialog's tree view, read through memory inside the target.
#include "rtl/win32/WinApi.h"

#include <commctrl.h>

#include <vector>

#include "Commands.h"
#include "Errors.h"
#include "Json.h"
#include "Remote.h"
#include "Windows.h"

namespace uidriver {

namespace {

// A tree view of the target: its messages take pointers, so their items live in the target.
class RemoteTree {
public:
    RemoteTree(Target& target, HWND tree)
        : tree_(tree), memory_(target.Process(), sizeof(TVITEMW) + kTextChars * sizeof(wchar_t), PAGE_READWRITE) {}

    HTREEITEM Next(HTREEITEM item, UINT relation) const {
        return reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
    }

    std::string Text(HTREEITEM item) const {
        auto* remoteText = reinterpret_cast<wchar_t*>(static_cast<char*>(memory_.Address()) + sizeof(TVITEMW));
        TVITEMW query{};
        query.mask = TVIF_TEXT | TVIF_HANDLE;
        query.hItem = item;
        query.pszText = remoteText;
        query.cchTextMax = kTextChars;
        memory_.Write(&query, sizeof query);
        if (!Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(memory_.Address()))) Fail("TVM_GETITEM failed");
        std::wstring buffer(kTextChars, L'\0');
        memory_.Read(buffer.data(), kTextChars * sizeof(wchar_t), sizeof(TVITEMW));
        buffer.resize(wcsnlen(buffer.c_str(), kTextChars));
        return ToUtf8(buffer);
    }

    // The texts from the root down to the item, as JSON strings.
    std::vector<std::string> Chain(HTREEITEM item) const {
        std::vector<std::string> texts;
        for (; item && texts.size() < 64; item = Next(item, TVGN_PARENT))
            texts.insert(texts.begin(), Quote(Text(item)));
        return texts;
    }

    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(tree_, message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result)) {
            Fail("the tree view did not answer");
        }
        return static_cast<LRESULT>(result);
    }

private:
    static constexpr int kTextChars = 520;
    HWND tree_;
    RemoteMemory memory_;
};

std::string TreeJson(const RemoteTree& tree) {
    HTREEITEM selected = tree.Next(nullptr, TVGN_CARET);
    if (!selected) return JsonObject().Raw("selected", "null").Raw("path", "[]").Done();
    return JsonObject().Str("selected", tree.Text(selected)).Raw("path", JsonArray(tree.Chain(selected))).Done();
}

// Wine names drives " (C:)" when they have no volume label: blanks around a text do not count.
bool SameItemText(const std::string& item, const std::string& wanted) {
    auto trim = [](const std::string& text) {
        size_t begin = text.find_first_not_of(' ');
        size_t end = text.find_last_not_of(' ');
        return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
    };
    return item == wanted || trim(item) == trim(wanted);
}

}  // namespace

std::string CmdTree(Target& target, const Args& args) {
    HWND dialog = target.Own(args.At(1));
    RemoteTree tree(target, FindChildOfClass(dialog, "SysTreeView32"));
    return TreeJson(tree);
}

// tree-select <hwnd> <text>...: from the root, expands and selects the item with each text in turn.
std::string CmdTreeSelect(Target& target, const Args& args) {
    HWND dialog = target.Own(args.At(1));
    RemoteTree tree(target, FindChildOfClass(dialog, "SysTreeView32"));
    HTREEITEM item = nullptr;
    for (size_t i = 2; i < args.Size(); ++i) {
        if (item) tree.Send(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
        std::vector<std::string> seen;
        HTREEITEM child = item ? tree.Next(item, TVGN_CHILD) : tree.Next(nullptr, TVGN_ROOT);
        for (; child && seen.size() < 1000; child = tree.Next(child, TVGN_NEXT)) {
            seen.push_back(tree.Text(child));
            if (SameItemText(seen.back(), args.At(i))) break;
        }
        if (!child) {
            std::string list;
            for (const std::string& text : seen) list += (list.empty() ? "" : ", ") + text;
            Fail("no tree item \"" + args.At(i) + "\" at level " + std::to_string(i - 1) + "; there are: " + list);
        }
        item = child;
    }
    if (!item) Fail("tree-select needs at least one item text");
    tree.Send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    return TreeJson(tree);
}

}  // namespace uidriver
