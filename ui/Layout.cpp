// Parsing a text form description and building a form from it.
#include "ui/Layout.h"

#include <cctype>
#include <span>

#include "rtl/Resources.h"
#include "rtl/SysUtils.h"

namespace {

[[noreturn]] void Fail(int line, const std::string& what) {
    throw Exception("layout line " + IntToStr(line) + ": " + what);
}

class Parser {
public:
    explicit Parser(const std::string& text) { lines_.SetText(text); }

    LayoutObject Parse() {
        SkipBlank();
        if (index_ >= lines_.Count()) Fail(1, "the layout is empty");
        LayoutObject root = ParseObject();
        SkipBlank();
        if (index_ < lines_.Count()) Fail(index_ + 1, "text after the last `end`");
        return root;
    }

private:
    void SkipBlank() {
        while (index_ < lines_.Count() && Trim(lines_[index_]).empty()) ++index_;
    }

    static bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

    // Deeper than any form nests: refused before the recursion can exhaust the stack.
    static constexpr int kMaxDepth = 32;

    LayoutObject ParseObject(int depth = 1) {
        const int line = index_ + 1;
        if (depth > kMaxDepth) Fail(line, "objects nested more than " + IntToStr(kMaxDepth) + " deep");
        std::string head = Trim(lines_[index_++]);
        if (head.rfind("object ", 0) != 0) Fail(line, "expected `object Name: Class`");
        std::string rest = Trim(head.substr(7));
        auto colon = rest.find(':');
        if (colon == std::string::npos) Fail(line, "expected `object Name: Class`");
        LayoutObject obj;
        obj.line = line;
        obj.name = Trim(rest.substr(0, colon));
        obj.className = Trim(rest.substr(colon + 1));
        if (obj.name.empty() || obj.className.empty()) Fail(line, "an object needs a name and a class");
        for (;;) {
            SkipBlank();
            if (index_ >= lines_.Count()) Fail(line, "object " + obj.name + " has no `end`");
            std::string t = Trim(lines_[index_]);
            if (t == "end") {
                ++index_;
                return obj;
            }
            if (t.rfind("object ", 0) == 0) {
                obj.children.push_back(ParseObject(depth + 1));
                continue;
            }
            ParseProperty(t, index_ + 1, obj);
            ++index_;
        }
    }

    static void ParseProperty(const std::string& t, int line, LayoutObject& obj) {
        auto eq = t.find('=');
        if (eq == std::string::npos) Fail(line, "expected `Name = value`");
        std::string name = Trim(t.substr(0, eq));
        if (name.empty()) Fail(line, "a property needs a name");
        for (char c : name) {
            if (!IsIdentChar(c)) Fail(line, "bad property name `" + name + "`");
        }
        obj.properties.emplace_back(name, ParseValue(Trim(t.substr(eq + 1)), line));
    }

    static LayoutValue ParseValue(const std::string& v, int line) {
        LayoutValue value;
        if (v.empty()) Fail(line, "a property needs a value");
        if (v[0] == '\'' || v[0] == '#') {
            value.kind = LayoutValue::String;
            std::size_t p = 0;
            while (p < v.size()) {
                if (v[p] == '\'') {
                    ++p;
                    for (;;) {
                        if (p >= v.size()) Fail(line, "unterminated string");
                        if (v[p] == '\'') {
                            if (p + 1 < v.size() && v[p + 1] == '\'') {
                                value.text += '\'';
                                p += 2;
                                continue;
                            }
                            ++p;
                            break;
                        }
                        value.text += v[p++];
                    }
                } else if (v[p] == '#') {
                    std::size_t q = ++p;
                    while (p < v.size() && std::isdigit(static_cast<unsigned char>(v[p]))) ++p;
                    if (q == p || p - q > 3) Fail(line, "bad #byte in a string");
                    int b = std::stoi(v.substr(q, p - q));
                    if (b > 255) Fail(line, "bad #byte in a string");
                    value.text += static_cast<char>(b);
                } else {
                    Fail(line, "unexpected text after a string");
                }
            }
            return value;
        }
        if (v[0] == '[') {
            value.kind = LayoutValue::Set;
            if (v.back() != ']') Fail(line, "unterminated set");
            std::string inner = v.substr(1, v.size() - 2);
            std::size_t start = 0;
            while (start <= inner.size()) {
                auto comma = inner.find(',', start);
                std::string item =
                    Trim(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (!item.empty()) value.items.push_back(item);
                else if (!Trim(inner).empty()) Fail(line, "empty set item");
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            return value;
        }
        if (v[0] == '-' || std::isdigit(static_cast<unsigned char>(v[0]))) {
            value.kind = LayoutValue::Integer;
            std::size_t p = v[0] == '-' ? 1 : 0;
            if (p >= v.size() || v.size() - p > 10) Fail(line, "bad number `" + v + "`");
            for (std::size_t q = p; q < v.size(); ++q) {
                if (!std::isdigit(static_cast<unsigned char>(v[q]))) Fail(line, "bad number `" + v + "`");
            }
            value.integer = std::stoll(v);
            return value;
        }
        for (char c : v) {
            if (!IsIdentChar(c)) Fail(line, "bad value `" + v + "`");
        }
        value.kind = LayoutValue::Identifier;
        value.text = v;
        return value;
    }

    TStringList lines_;
    int index_ = 0;
};

// What the build binds by name: the handlers of event properties, and the actions that controls
// name, bound once every component exists.
struct Binding {
    struct PendingAction {
        TControl* control;
        std::string action;
        int line;
    };
    const HandlerTable& handlers;
    std::vector<PendingAction> pending;
};

// A name of the layout and the value it stands for.
template <class T>
struct Named {
    const char* name;
    T value;
};

// The names that the layout's identifiers and sets may take, one table per kind.
const Named<unsigned> kColours[] = {
    {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}, {"clInfoBk", clInfoBk}, {"clWindow", clWindow},
    {"clBlue", clBlue},       {"clBlack", 0x000000},          {"clWhite", 0xFFFFFF},
};
const Named<int> kCharsets[] = {{"SHIFTJIS_CHARSET", 128}, {"DEFAULT_CHARSET", 1}};
const Named<TCursor> kCursors[] = {{"crHandPoint", crHandPoint}, {"crDefault", crDefault}};
const Named<TBorderStyle> kBorderStyles[] = {{"bsSingle", bsSingle}, {"bsSizeable", bsSizeable}};
const Named<TPosition> kPositions[] = {{"poScreenCenter", poScreenCenter}, {"poDesigned", poDesigned}};
const Named<bool TBorderIcons::*> kBorderIcons[] = {{"biSystemMenu", &TBorderIcons::SystemMenu},
                                                    {"biMinimize", &TBorderIcons::Minimize},
                                                    {"biMaximize", &TBorderIcons::Maximize}};
const Named<bool TFont::*> kFontStyles[] = {{"fsUnderline", &TFont::Underline}};

template <class T, std::size_t N>
const T* FindNamed(const Named<T> (&names)[N], const std::string& name) {
    for (const auto& entry : names) {
        if (name == entry.name) return &entry.value;
    }
    return nullptr;
}

// One property of a layout object as a setter reads it; a value of the wrong kind fails with
// the object's line.
class Property {
public:
    Property(const LayoutObject& obj, const std::string& name, const LayoutValue& value, Binding& binding)
        : obj_(obj), name_(name), value_(value), binding_(binding) {}

    const std::string& Name() const { return name_; }
    bool IsInteger() const { return value_.kind == LayoutValue::Integer; }

    int Int() const {
        if (value_.kind != LayoutValue::Integer || value_.integer < -100000 || value_.integer > 100000) {
            FailNamed(" needs a number");
        }
        return static_cast<int>(value_.integer);
    }
    const std::string& Str() const {
        if (value_.kind != LayoutValue::String) FailNamed(" needs a string");
        return value_.text;
    }
    const std::string& Ident() const {
        if (value_.kind != LayoutValue::Identifier) FailNamed(" needs a name");
        return value_.text;
    }
    bool Bool() const {
        const std::string& id = Ident();
        if (id == "True") return true;
        if (id == "False") return false;
        FailNamed(" needs True or False");
    }
    unsigned Colour() const {
        if (value_.kind == LayoutValue::Integer && value_.integer >= 0 && value_.integer <= 0xFFFFFF) {
            return static_cast<unsigned>(value_.integer);
        }
        const unsigned* colour = FindNamed(kColours, Ident());
        if (!colour) FailNamed(": unknown colour " + value_.text);
        return *colour;
    }
    // The value of the identifier in a table of names; "unknown <what> <identifier>" otherwise.
    template <class T, std::size_t N>
    T OneOf(const Named<T> (&names)[N], const char* what) const {
        const std::string& id = Ident();
        const T* value = FindNamed(names, id);
        if (!value) Fail(std::string("unknown ") + what + " " + id);
        return *value;
    }
    // A set of flags: every flag of the table is cleared, then those the set names are raised.
    template <class Owner, std::size_t N>
    void Flags(Owner& owner, const Named<bool Owner::*> (&names)[N], const char* what) const {
        if (value_.kind != LayoutValue::Set) Fail(name_ + " needs a set");
        for (const auto& entry : names) owner.*entry.value = false;
        for (const auto& item : value_.items) {
            bool Owner::*const* flag = FindNamed(names, item);
            if (!flag) Fail(std::string("unknown ") + what + " " + item);
            owner.** flag = true;
        }
    }
    TNotifyEvent Handler() const {
        auto it = binding_.handlers.find(Ident());
        if (it == binding_.handlers.end()) FailNamed(": no handler " + value_.text);
        return it->second;
    }
    // The control takes the named action once every component of the form exists.
    void BindAction(TControl& control) const { binding_.pending.push_back({&control, Ident(), obj_.line}); }

    [[noreturn]] void Unknown() const { Fail(obj_.name + ": unknown property " + name_); }
    [[noreturn]] void Fail(const std::string& what) const { ::Fail(obj_.line, what); }

private:
    [[noreturn]] void FailNamed(const std::string& what) const { Fail(obj_.name + "." + name_ + what); }

    const LayoutObject& obj_;
    const std::string& name_;
    const LayoutValue& value_;
    Binding& binding_;
};

// The properties that one component class adds to those it inherits, by name.
template <class T>
struct PropertyRule {
    const char* name;
    void (*set)(T& target, const Property& p);
};

// Sets the property when the table has it; false when it does not.
template <class T>
bool Apply(std::span<const PropertyRule<T>> rules, T& target, const Property& p) {
    for (const auto& rule : rules) {
        if (p.Name() != rule.name) continue;
        rule.set(target, p);
        return true;
    }
    return false;
}

const PropertyRule<TFont> kFontProperties[] = {
    {"Font.Name", [](TFont& f, const Property& p) { f.Name = p.Str(); }},
    {"Font.Height", [](TFont& f, const Property& p) { f.Height = p.Int(); }},
    {"Font.Charset",
     [](TFont& f, const Property& p) { f.Charset = p.IsInteger() ? p.Int() : p.OneOf(kCharsets, "character set"); }},
    {"Font.Color", [](TFont& f, const Property& p) { f.Color = p.Colour(); }},
    {"Font.Style", [](TFont& f, const Property& p) { p.Flags(f, kFontStyles, "font style"); }},
};

const PropertyRule<TControl> kControlProperties[] = {
    {"Left", [](TControl& c, const Property& p) { c.Left = p.Int(); }},
    {"Top", [](TControl& c, const Property& p) { c.Top = p.Int(); }},
    {"Width", [](TControl& c, const Property& p) { c.Width = p.Int(); }},
    {"Height", [](TControl& c, const Property& p) { c.Height = p.Int(); }},
    {"TabOrder", [](TControl& c, const Property& p) { c.TabOrder = p.Int(); }},
    {"Caption", [](TControl& c, const Property& p) { c.SetCaption(p.Str()); }},
    {"Color", [](TControl& c, const Property& p) { c.Color = p.Colour(); }},
    {"ParentFont", [](TControl&, const Property& p) { p.Bool(); }},
    {"OnClick", [](TControl& c, const Property& p) { c.OnClick = p.Handler(); }},
    {"Action", [](TControl& c, const Property& p) { p.BindAction(c); }},
    {"Cursor", [](TControl& c, const Property& p) { c.Cursor = p.OneOf(kCursors, "cursor"); }},
};

const PropertyRule<TLabel> kLabelProperties[] = {
    {"Transparent", [](TLabel& l, const Property& p) { l.Transparent = p.Bool(); }},
};

const PropertyRule<TEdit> kEditProperties[] = {
    {"ReadOnly", [](TEdit& e, const Property& p) { e.ReadOnly = p.Bool(); }},
    {"Text", [](TEdit& e, const Property& p) { e.SetText(p.Str()); }},
};

const PropertyRule<TAction> kActionProperties[] = {
    {"Caption", [](TAction& a, const Property& p) { a.SetCaption(p.Str()); }},
    {"OnExecute", [](TAction& a, const Property& p) { a.OnExecute = p.Handler(); }},
};

const PropertyRule<TForm> kFormProperties[] = {
    {"Caption", [](TForm& f, const Property& p) { f.SetCaption(p.Str()); }},
    {"ClientWidth", [](TForm& f, const Property& p) { f.ClientWidth = p.Int(); }},
    {"ClientHeight", [](TForm& f, const Property& p) { f.ClientHeight = p.Int(); }},
    {"Left", [](TForm& f, const Property& p) { f.Left = p.Int(); }},
    {"Top", [](TForm& f, const Property& p) { f.Top = p.Int(); }},
    {"Color", [](TForm& f, const Property& p) { f.Color = p.Colour(); }},
    {"PixelsPerInch", [](TForm&, const Property& p) { p.Int(); }},
    {"TextHeight", [](TForm&, const Property& p) { p.Int(); }},
    {"OnCreate", [](TForm& f, const Property& p) { f.OnCreate = p.Handler(); }},
    {"OnDestroy", [](TForm& f, const Property& p) { f.OnDestroy = p.Handler(); }},
    {"OnPaint", [](TForm& f, const Property& p) { f.OnPaint = p.Handler(); }},
    {"BorderStyle", [](TForm& f, const Property& p) { f.BorderStyle = p.OneOf(kBorderStyles, "border style"); }},
    {"Position", [](TForm& f, const Property& p) { f.Position = p.OneOf(kPositions, "position"); }},
    {"BorderIcons", [](TForm& f, const Property& p) { p.Flags(f.BorderIcons, kBorderIcons, "border icon"); }},
};

// Calls `set` with each property of the object.
template <class F>
void EachProperty(const LayoutObject& obj, Binding& binding, F set) {
    for (const auto& [name, value] : obj.properties) set(Property(obj, name, value, binding));
}

template <class T>
T* NewComponent(TForm& form, const LayoutObject& obj) {
    if (form.FindComponent(obj.name)) Fail(obj.line, "a second component named " + obj.name);
    T* c = form.Adopt(std::make_unique<T>());
    c->Name = obj.name;
    return c;
}

// What a control of the class is before its properties: the form's font, and its own colour.
void SetDefaults(TControl&) {}
void SetDefaults(TEdit& e) { e.Color = clWindow; }

// A control of class T: its own properties, then those of every control, then the font's.
template <class T>
TControl* MakeControl(TForm& form, const LayoutObject& obj, Binding& binding, std::span<const PropertyRule<T>> own) {
    T* c = NewComponent<T>(form, obj);
    c->Font = form.Font;
    SetDefaults(*c);
    EachProperty(obj, binding, [&](const Property& p) {
        if (!Apply(own, *c, p) && !Apply<TControl>(kControlProperties, *c, p) &&
            !Apply<TFont>(kFontProperties, c->Font, p)) {
            p.Unknown();
        }
    });
    return c;
}

struct ControlClass {
    const char* name;
    TControl* (*make)(TForm& form, const LayoutObject& obj, Binding& binding);
};
const ControlClass kControlClasses[] = {
    {"TLabel",
     [](TForm& f, const LayoutObject& o, Binding& b) { return MakeControl<TLabel>(f, o, b, kLabelProperties); }},
    {"TEdit", [](TForm& f, const LayoutObject& o, Binding& b) { return MakeControl<TEdit>(f, o, b, kEditProperties); }},
    {"TButton", [](TForm& f, const LayoutObject& o, Binding& b) { return MakeControl<TButton>(f, o, b, {}); }},
};

// An action list and its actions, which are components of the form as well.
void BuildActionList(TForm& form, const LayoutObject& obj, Binding& binding) {
    NewComponent<TActionList>(form, obj);
    EachProperty(obj, binding, [](const Property& p) { p.Unknown(); });
    for (const auto& child : obj.children) {
        if (child.className != "TAction") Fail(child.line, "an action list holds only actions");
        if (!child.children.empty()) Fail(child.line, "an action holds no components");
        TAction* a = NewComponent<TAction>(form, child);
        EachProperty(child, binding, [&](const Property& p) {
            if (!Apply<TAction>(kActionProperties, *a, p)) p.Unknown();
        });
    }
}

void BuildComponent(TForm& form, const LayoutObject& obj, Binding& binding) {
    if (obj.className == "TActionList") return BuildActionList(form, obj, binding);
    if (!obj.children.empty()) Fail(obj.line, obj.name + " holds no components");
    for (const ControlClass& cls : kControlClasses) {
        if (obj.className != cls.name) continue;
        form.Controls.push_back(cls.make(form, obj, binding));
        return;
    }
    Fail(obj.line, "unknown component class " + obj.className);
}

}  // namespace

LayoutObject ParseLayout(const std::string& text) { return Parser(text).Parse(); }

void BuildForm(TForm& form, const std::string& text, const HandlerTable& handlers) {
    LayoutObject root = ParseLayout(text);
    form.Name = root.name;
    Binding binding{handlers, {}};
    EachProperty(root, binding, [&](const Property& p) {
        if (!Apply<TForm>(kFormProperties, form, p) && !Apply<TFont>(kFontProperties, form.Font, p)) p.Unknown();
    });
    if (form.ClientWidth <= 0 || form.ClientHeight <= 0) Fail(root.line, "the form needs a client size");
    for (const auto& child : root.children) BuildComponent(form, child, binding);
    for (const auto& pa : binding.pending) {
        auto* action = dynamic_cast<TAction*>(form.FindComponent(pa.action));
        if (!action) Fail(pa.line, "no action named " + pa.action);
        pa.control->SetAction(action);
    }
}

void LoadFormLayout(TForm& form, const std::string& resourceName, const HandlerTable& handlers) {
    TResourceStream stream(HInstance(), resourceName, "#10");  // RT_RCDATA
    BuildForm(form, std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Size()), handlers);
}
