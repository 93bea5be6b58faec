// libFuzzer target for the window layout: the text form description parsed, written back and
// parsed again to the same objects, and a form built from it on the headless widgets through its
// compact form; an input that starts with the compact form's mark is read as a compact form, as
// the installer reads its layout resource.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "tests/support/ThrownMessage.h"
#include "ui/LayoutForm.h"
#include "ui/LayoutText.h"

namespace {

// The main window's handlers, by the names its layout gives them.
HandlerTable Handlers() {
    HandlerTable handlers;
    for (const char* name : {"actStartExecute", "actCancelExecute", "actChangePathExecute", "FormDestroy", "FormPaint",
                             "FormCreate", "lblChangePathClick"}) {
        handlers.emplace_back(name, [](TObject*) {});
    }
    return handlers;
}

// A string value in the layout's own notation: quoted runs, and #n for the bytes a line
// cannot hold.
std::string WriteString(const std::string& text) {
    std::string out;
    bool open = false;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20) {
            if (open) out += '\'';
            open = false;
            out += '#' + std::to_string(b);
            continue;
        }
        if (!open) out += '\'';
        open = true;
        out += c == '\'' ? "''" : std::string(1, c);
    }
    if (open) out += '\'';
    return out.empty() ? "''" : out;
}

std::string WriteValue(const LayoutValue& v) {
    switch (v.kind) {
        case LayoutValue::Integer: return std::to_string(v.integer);
        case LayoutValue::String: return WriteString(v.text);
        case LayoutValue::Identifier: return v.text;
        case LayoutValue::Set: break;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < v.items.size(); ++i) out += (i ? "," : "") + v.items[i];
    return out + "]";
}

std::string WriteObject(const LayoutObject& obj) {
    std::string out = "object " + obj.name + ":" + obj.className + "\n";
    for (const auto& [name, value] : obj.properties) out += name + "=" + WriteValue(value) + "\n";
    for (const LayoutObject& child : obj.children) out += WriteObject(child);
    return out + "end\n";
}

bool SameValue(const LayoutValue& a, const LayoutValue& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case LayoutValue::Integer: return a.integer == b.integer;
        case LayoutValue::Set: return a.items == b.items;
        default: return a.text == b.text;
    }
}

bool SameObject(const LayoutObject& a, const LayoutObject& b) {
    if (a.name != b.name || a.className != b.className || a.properties.size() != b.properties.size() ||
        a.children.size() != b.children.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.properties.size(); ++i) {
        if (a.properties[i].first != b.properties[i].first) return false;
        if (!SameValue(a.properties[i].second, b.properties[i].second)) return false;
    }
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!SameObject(a.children[i], b.children[i])) return false;
    }
    return true;
}

// Objects come in the order of their lines, each after its parent.
void CheckLines(const LayoutObject& obj, int lineCount) {
    Expect(!obj.name.empty() && !obj.className.empty(), "an object without a name or a class");
    Expect(obj.line >= 1 && obj.line <= lineCount, "an object's line lies outside the text");
    int previous = obj.line;
    for (const LayoutObject& child : obj.children) {
        Expect(child.line > previous, "objects out of the order of their lines");
        CheckLines(child, lineCount);
        previous = child.line;
    }
}

// Errors say "layout line N: ..." with a line of the text (line 1 for an empty text).
void CheckError(const Exception& e, int lineCount) {
    const std::string& m = e.Message();
    const std::string prefix = "layout line ";
    Expect(m.compare(0, prefix.size(), prefix) == 0, "an error that does not name its line");
    const int line = std::atoi(m.c_str() + prefix.size());
    Expect(line >= 1 && line <= std::max(1, lineCount), "an error names a line outside the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const HandlerTable handlers = Handlers();
    // A layout the window cannot be built from is a fatal error of the installer; here it comes
    // back as the runtime's Exception.
    static const FatalErrorsThrow fatalErrorsThrow;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.starts_with(std::string_view(layout_form::kMark, sizeof layout_form::kMark))) {
        // Damage is the runtime's (fatal) Exception and nothing else.
        TForm form;
        try {
            LoadLayout(form, text, handlers);
        } catch (const Exception&) {
        }
        return 0;
    }
    TStringList lines;
    lines.SetText(text);

    bool parsed = false;
    try {
        const LayoutObject root = ParseLayout(text);
        parsed = true;
        CheckLines(root, lines.Count());
        const std::string written = WriteObject(root);
        LayoutObject again;
        try {
            again = ParseLayout(written);
        } catch (const Exception&) {
            Expect(false, "the layout written back does not parse");
        }
        Expect(SameObject(root, again), "the layout written back parses to other objects");
    } catch (const Exception& e) {
        CheckError(e, lines.Count());
    }

    TForm form;
    try {
        BuildForm(form, text, handlers);
    } catch (const Exception& e) {
        CheckError(e, lines.Count());
        return 0;
    }
    Expect(parsed, "a form was built from a layout that does not parse");
    Expect(form.ClientWidth > 0 && form.ClientHeight > 0, "a form without a client size");
    for (TControl* control : form.Controls) {
        Expect(form.FindComponent(control->Name) == control, "a control the form cannot find by its name");
        if (TAction* action = control->Action()) {
            Expect(form.FindComponent(action->Name) == action, "a control bound to an action of no form");
            Expect(control->Caption() == action->Caption(), "a control does not show its action's caption");
        }
    }
    return 0;
}
