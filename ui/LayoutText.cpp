// The text form description of a window: parsed, every name resolved and every value checked,
// and written in the compact form that the installer reads. The standard library and header-only
// runtime pieces only: the build compiles this file into its layout compiler for the machine
// it runs on.
#include "ui/LayoutText.h"

#include <cctype>
#include <cstdint>
#include <span>

#include "rtl/Ascii.h"
#include "rtl/Classes.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "ui/LayoutForm.h"

namespace lf = layout_form;

namespace {

// Every error of the parser and the compiler ends here, so each message reads "layout line N:
// what", N being the 1-based line of the text where the object or property in question sits.
[[noreturn]] void Fail(int line, const std::string& what) {
    throw Exception("layout line " + std::to_string(line) + ": " + what);
}

// Reads the text line by line; index_ is the 0-based number of the next unread line, so index_ + 1
// is the line number the messages report.
class Parser {
public:
    explicit Parser(const std::string& text) : lines_(SplitLines(text)) {}

    LayoutObject Parse() {
        SkipBlank();
        if (index_ >= Count()) Fail(1, "the layout is empty");
        LayoutObject root = ParseObject();
        SkipBlank();
        if (index_ < Count()) Fail(index_ + 1, "text after the last `end`");
        return root;
    }

private:
    // Lines holding only what Trim removes are skipped everywhere: between properties as well as
    // around objects.
    void SkipBlank() {
        while (index_ < Count() && Trim(lines_[static_cast<std::size_t>(index_)]).empty()) ++index_;
    }

    // The dot lets dotted property names such as Font.Name pass as one name. The same characters
    // make up identifier values.
    static bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

    // Deeper than any form nests: refused before the recursion can exhaust the stack.
    static constexpr int kMaxDepth = 32;

    // Reads one object from the line index_ points to, taking its properties and nested objects up
    // to and including its `end`, and leaves index_ on the line after it. The root is depth 1, so
    // at most 32 levels are accepted.
    LayoutObject ParseObject(int depth = 1) {
        const int line = index_ + 1;
        if (depth > kMaxDepth) Fail(line, "objects nested more than " + std::to_string(kMaxDepth) + " deep");
        std::string head = Trim(lines_[static_cast<std::size_t>(index_++)]);
        // A prefix test, the space included, which is why seven characters are cut below; `object
        // btnStart: TButton` gives name "btnStart" and class "TButton", with spaces around the
        // colon trimmed.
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
            // A missing `end` is reported at the object's head line, not at the end of the text.
            if (index_ >= Count()) Fail(line, "object " + obj.name + " has no `end`");
            std::string t = Trim(lines_[static_cast<std::size_t>(index_)]);
            if (t == "end") {
                ++index_;
                return obj;
            }
            // A nested `object` line is read recursively, and the loop goes on after the child's
            // `end`; any other non-blank line must be a property.
            if (t.rfind("object ", 0) == 0) {
                obj.children.push_back(ParseObject(depth + 1));
                continue;
            }
            // The property's own line number is passed before index_ moves on, so its errors name
            // that line.
            ParseProperty(t, index_ + 1, obj);
            ++index_;
        }
    }

    // Splits at the first '=', so an '=' inside a string value is kept. The name must be non-empty
    // and made only of identifier characters. Properties keep the order of the text.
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

    // The first character picks the kind: a quote or '#' starts a string, '[' a set, '-' or a
    // digit an integer, anything else an identifier.
    static LayoutValue ParseValue(const std::string& v, int line) {
        LayoutValue value;
        if (v.empty()) Fail(line, "a property needs a value");
        // A string is any run of quoted pieces and #bytes with nothing between them. For example,
        // 'It''s' gives It's, and 'a'#10'b' gives a, a byte of value 10, then b.
        if (v[0] == '\'' || v[0] == '#') {
            value.kind = LayoutValue::String;
            std::size_t p = 0;
            while (p < v.size()) {
                if (v[p] == '\'') {
                    ++p;
                    for (;;) {
                        if (p >= v.size()) Fail(line, "unterminated string");
                        if (v[p] == '\'') {
                            // Two quotes in a row inside a quoted piece stand for one quote; a
                            // single quote closes the piece.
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
                    // One to three digits, checked before stoi so it cannot overflow; values from
                    // 256 to 999 are refused just after.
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
        // The set must close at the line's last character. Items are split at commas and trimmed.
        // "[]" and "[ ]" give an empty set, while an empty item in a non-empty set, as in "[a,,b]"
        // or "[a,]", fails.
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
            // At most ten digits after an optional minus, so stoll cannot overflow. "-" alone,
            // "12a" and eleven digits all fail here. The range that a property accepts is checked
            // later, by Property::Int.
            if (p >= v.size() || v.size() - p > 10) Fail(line, "bad number `" + v + "`");
            for (std::size_t q = p; q < v.size(); ++q) {
                if (!std::isdigit(static_cast<unsigned char>(v[q]))) Fail(line, "bad number `" + v + "`");
            }
            value.integer = std::stoll(v);
            return value;
        }
        // Whatever is left must be made of identifier characters: True, clBlue and handler names
        // all arrive here as identifiers.
        for (char c : v) {
            if (!IsIdentChar(c)) Fail(line, "bad value `" + v + "`");
        }
        value.kind = LayoutValue::Identifier;
        value.text = v;
        return value;
    }

    int Count() const { return static_cast<int>(lines_.size()); }

    std::vector<std::string> lines_;
    int index_ = 0;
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
const Named<int> kCursors[] = {{"crHandPoint", crHandPoint}, {"crDefault", crDefault}};
const Named<int> kBorderStyles[] = {{"bsSingle", bsSingle}, {"bsSizeable", bsSizeable}};
const Named<int> kPositions[] = {{"poScreenCenter", poScreenCenter}, {"poDesigned", poDesigned}};
// The bits are those that the compact form defines, so a set's value is written as it is.
const Named<int> kBorderIcons[] = {
    {"biSystemMenu", lf::kSystemMenu}, {"biMinimize", lf::kMinimize}, {"biMaximize", lf::kMaximize}};
const Named<int> kFontStyles[] = {{"fsUnderline", lf::kUnderline}};

// Compares names exactly, case included, in table order. The pointer returned points into the
// static table; nullptr means the name is not there.
template <class T>
const T* FindNamed(std::span<const Named<T>> names, const std::string& name) {
    for (const auto& entry : names) {
        if (name == entry.name) return &entry.value;
    }
    return nullptr;
}

// One property of a layout object as a rule reads it; a value of the wrong kind fails with the
// object's line.
class Property {
public:
    // Holds references to the object, name and value, not copies. A Property must not outlive the
    // LayoutObject it reads; EachProperty builds one for each call.
    Property(const LayoutObject& obj, const std::string& name, const LayoutValue& value)
        : obj_(obj), name_(name), value_(value) {}

    const std::string& Name() const { return name_; }
    bool IsInteger() const { return value_.kind == LayoutValue::Integer; }

    // Accepts only integers from -100000 to 100000, so the narrowing to int below loses nothing; a
    // value of any other kind fails with the same message.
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
    // Only the identifiers True and False, case included; a quoted 'True' fails as "needs a name".
    bool Bool() const {
        const std::string& id = Ident();
        if (id == "True") return true;
        if (id == "False") return false;
        FailNamed(" needs True or False");
    }
    unsigned Colour() const {
        // An integer from 0 to 0xFFFFFF is the colour itself. Anything else must be a name in
        // kColours, so a negative or larger number fails through Ident with "needs a name".
        if (value_.kind == LayoutValue::Integer && value_.integer >= 0 && value_.integer <= 0xFFFFFF) {
            return static_cast<unsigned>(value_.integer);
        }
        const unsigned* colour = FindNamed<unsigned>(kColours, Ident());
        if (!colour) FailNamed(": unknown colour " + value_.text);
        return *colour;
    }
    // The value of the identifier in a table of names; "unknown <what> <identifier>" otherwise.
    int OneOf(std::span<const Named<int>> names, const char* what) const {
        const std::string& id = Ident();
        const int* value = FindNamed(names, id);
        // The message carries the table's own word, as "unknown cursor crWait", at the object's
        // line.
        if (!value) Fail(std::string("unknown ") + what + " " + id);
        return *value;
    }
    // A set of flags: the bits of those the set names (every other flag of the table is cleared).
    int Flags(std::span<const Named<int>> names, const char* what) const {
        // Every item must be in the table, or the whole property fails. The bits are ORed:
        // [biSystemMenu, biMinimize] gives 1 | 2 = 3, and a repeated item changes nothing.
        if (value_.kind != LayoutValue::Set) Fail(name_ + " needs a set");
        int flags = 0;
        for (const auto& item : value_.items) {
            const int* flag = FindNamed(names, item);
            if (!flag) Fail(std::string("unknown ") + what + " " + item);
            flags |= *flag;
        }
        return flags;
    }

    // Reported at the object's head line, not the property's own line, since a LayoutObject keeps
    // only the former.
    [[noreturn]] void Unknown() const { Fail(obj_.name + ": unknown property " + name_); }
    [[noreturn]] void Fail(const std::string& what) const { ::Fail(obj_.line, what); }

private:
    // Messages read as "Name.Property needs a number".
    [[noreturn]] void FailNamed(const std::string& what) const { Fail(obj_.name + "." + name_ + what); }

    const LayoutObject& obj_;
    const std::string& name_;
    const LayoutValue& value_;
};

// How a property's value is checked and written.
enum class ValueRule {
    // The rule also fixes what is written: Int, Colour and Charset write a four-byte word; String,
    // Handler and Action write a length-prefixed string; Bool, Cursor, FontStyle, BorderStyle,
    // Position and BorderIcons write one byte.
    Int, String, Colour, Bool, Handler, Action, Charset, Cursor, FontStyle, BorderStyle, Position, BorderIcons,
    CheckedBool,  // read and checked, not kept (the form library's own bookkeeping)
    CheckedInt,
};

// A rule whose id is kPropertyCount is never written: it is paired with a Checked value rule, and
// WriteValue returns from those before writing anything.
struct PropertyRule {
    const char* name;
    lf::Property id;
    ValueRule value;
};

// The properties that one component class adds to those it inherits, by name.
const PropertyRule kFontProperties[] = {
    {"Font.Name", lf::kFontName, ValueRule::String},       {"Font.Height", lf::kFontHeight, ValueRule::Int},
    {"Font.Charset", lf::kFontCharset, ValueRule::Charset}, {"Font.Color", lf::kFontColor, ValueRule::Colour},
    {"Font.Style", lf::kFontStyle, ValueRule::FontStyle},
};
// Shared by every class in kControlClasses. Write looks first at a class's own table, then this
// one, then kFontProperties; the first table holding the name wins.
const PropertyRule kControlProperties[] = {
    {"Left", lf::kLeft, ValueRule::Int},
    {"Top", lf::kTop, ValueRule::Int},
    {"Width", lf::kWidth, ValueRule::Int},
    {"Height", lf::kHeight, ValueRule::Int},
    {"TabOrder", lf::kTabOrder, ValueRule::Int},
    {"Caption", lf::kCaption, ValueRule::String},
    {"Color", lf::kColor, ValueRule::Colour},
    {"ParentFont", lf::kPropertyCount, ValueRule::CheckedBool},
    {"OnClick", lf::kOnClick, ValueRule::Handler},
    {"Action", lf::kActionName, ValueRule::Action},
    {"Cursor", lf::kCursor, ValueRule::Cursor},
};
const PropertyRule kLabelProperties[] = {{"Transparent", lf::kTransparent, ValueRule::Bool}};
const PropertyRule kEditProperties[] = {{"ReadOnly", lf::kReadOnly, ValueRule::Bool}, {"Text", lf::kText, ValueRule::String}};
// An action's Caption is written as kActionCaption, not kCaption, because for actions this table
// is the only one searched.
const PropertyRule kActionProperties[] = {
    {"Caption", lf::kActionCaption, ValueRule::String},
    {"OnExecute", lf::kOnExecute, ValueRule::Handler},
};
// Looked up before kFontProperties. A form takes no Width, Height, TabOrder or OnClick, since
// those are only in the control table.
const PropertyRule kFormProperties[] = {
    {"Caption", lf::kCaption, ValueRule::String},
    {"ClientWidth", lf::kClientWidth, ValueRule::Int},
    {"ClientHeight", lf::kClientHeight, ValueRule::Int},
    {"Left", lf::kLeft, ValueRule::Int},
    {"Top", lf::kTop, ValueRule::Int},
    {"Color", lf::kColor, ValueRule::Colour},
    {"PixelsPerInch", lf::kPropertyCount, ValueRule::CheckedInt},
    {"TextHeight", lf::kPropertyCount, ValueRule::CheckedInt},
    {"OnCreate", lf::kOnCreate, ValueRule::Handler},
    {"OnDestroy", lf::kOnDestroy, ValueRule::Handler},
    {"OnPaint", lf::kOnPaint, ValueRule::Handler},
    {"BorderStyle", lf::kBorderStyle, ValueRule::BorderStyle},
    {"Position", lf::kPosition, ValueRule::Position},
    {"BorderIcons", lf::kBorderIcons, ValueRule::BorderIcons},
};

struct ComponentClass {
    const char* name;
    lf::Kind kind;
    std::span<const PropertyRule> own;
};
// TButton adds nothing of its own. TActionList and TAction are not here: Component sends an action
// list to ActionList before this table is searched.
const ComponentClass kControlClasses[] = {
    {"TLabel", lf::kLabel, kLabelProperties},
    {"TEdit", lf::kEdit, kEditProperties},
    {"TButton", lf::kButton, {}},
};

// Writes the compact form, checking what the installer would otherwise find only when it reads it.
class Compiler {
public:
    // Writes the mark, a placeholder record count, the form's record and then each component in
    // the order of the text, and only then patches the count. The form's record is ended before
    // the first child starts, because only one record at a time can have its property count open.
    std::string Compile(const LayoutObject& root) {
        out_.append(lf::kMark, sizeof lf::kMark);
        Word(0);  // the record count, known at the end
        Record(root, lf::kForm);
        EachProperty(root, [&](const Property& p) {
            if (!Write(kFormProperties, p) && !Write(kFontProperties, p)) p.Unknown();
        });
        EndRecord();
        // Checked after every form property is read, so the order of ClientWidth and ClientHeight
        // in the text does not matter; a missing one stays 0 and fails.
        if (clientWidth_ <= 0 || clientHeight_ <= 0) Fail(root.line, "the form needs a client size");
        for (const auto& child : root.children) Component(child);
        // Checked only once all components exist, so a control may name an action declared later
        // in the text. The error carries the line of the control that names it.
        for (const auto& [action, line] : pendingActions_) {
            if (!IsAction(action)) Fail(line, "no action named " + action);
        }
        // Counts the form and every component: a form holding a button and an action list with two
        // actions gives 1 + 4 = 5.
        Patch(sizeof lf::kMark, static_cast<std::uint32_t>(components_.size() + 1));
        return std::move(out_);
    }

private:
    // A component made so far, for the names that must be unique and the actions that controls name.
    struct Made {
        std::string name;
        lf::Kind kind;
    };

    // Only an action list may hold children. Any other object must be one of kControlClasses,
    // matched by its exact class name.
    void Component(const LayoutObject& obj) {
        if (obj.className == "TActionList") return ActionList(obj);
        if (!obj.children.empty()) Fail(obj.line, obj.name + " holds no components");
        for (const ComponentClass& cls : kControlClasses) {
            if (obj.className != cls.name) continue;
            NewComponent(obj, cls.kind);
            EachProperty(obj, [&](const Property& p) {
                if (!Write(cls.own, p) && !Write(kControlProperties, p) && !Write(kFontProperties, p)) p.Unknown();
            });
            EndRecord();
            return;
        }
        Fail(obj.line, "unknown component class " + obj.className);
    }

    // An action list and its actions, which are components of the form as well.
    void ActionList(const LayoutObject& obj) {
        // An action list takes no property at all. Its record is ended before its actions start
        // their own records.
        NewComponent(obj, lf::kActionList);
        EachProperty(obj, [](const Property& p) { p.Unknown(); });
        EndRecord();
        for (const auto& child : obj.children) {
            if (child.className != "TAction") Fail(child.line, "an action list holds only actions");
            if (!child.children.empty()) Fail(child.line, "an action holds no components");
            NewComponent(child, lf::kAction);
            EachProperty(child, [&](const Property& p) {
                if (!Write(kActionProperties, p)) p.Unknown();
            });
            EndRecord();
        }
    }

    // Names are compared with SameTextAscii, so "btnStart" and "BtnStart" collide. The record is
    // begun only after the name passes.
    void NewComponent(const LayoutObject& obj, lf::Kind kind) {
        for (const Made& c : components_) {
            if (SameTextAscii(c.name, obj.name)) Fail(obj.line, "a second component named " + obj.name);
        }
        components_.push_back({obj.name, kind});
        Record(obj, kind);
    }

    // Since names are unique, the first match is the only one. A name held by a component that is
    // not an action gives false, just as an unknown name does.
    bool IsAction(const std::string& name) const {
        for (const Made& c : components_) {
            if (SameTextAscii(c.name, name)) return c.kind == lf::kAction;
        }
        return false;
    }

    // Calls `write` with each property of the object.
    template <class F>
    void EachProperty(const LayoutObject& obj, F write) {
        for (const auto& [name, value] : obj.properties) write(Property(obj, name, value));
    }

    // Writes the property when the table has it; false when it does not.
    bool Write(std::span<const PropertyRule> rules, const Property& p) {
        // The name must match exactly, case included. On a match the value is written, or the
        // check throws, and later tables are not searched.
        for (const auto& rule : rules) {
            if (p.Name() != rule.name) continue;
            WriteValue(rule, p);
            return true;
        }
        return false;
    }

    void WriteValue(const PropertyRule& rule, const Property& p) {
        switch (rule.value) {
            // Checked values are read only for their errors and leave no bytes and no count, so a
            // record's property count matches the properties that follow it.
            case ValueRule::CheckedBool: p.Bool(); return;
            case ValueRule::CheckedInt: p.Int(); return;
            default: break;
        }
        // The count is raised and the id written before the value is checked. A failed check
        // throws, and the output built so far goes with the Compiler.
        ++propertyCount_;
        Byte(rule.id);
        switch (rule.value) {
            case ValueRule::Int: {
                const int value = p.Int();
                // Kept for the client-size check in Compile; if the property is repeated, the
                // later value replaces the earlier one.
                if (rule.id == lf::kClientWidth) clientWidth_ = value;
                if (rule.id == lf::kClientHeight) clientHeight_ = value;
                // A negative number is written as its 32-bit two's-complement pattern, so -5
                // becomes 0xFFFFFFFB.
                return Word(static_cast<std::uint32_t>(value));
            }
            case ValueRule::String: return String(p.Str());
            case ValueRule::Colour: return Word(p.Colour());
            case ValueRule::Bool: return Byte(p.Bool() ? 1 : 0);
            case ValueRule::Handler: return String(p.Ident());
            case ValueRule::Action: {
                // line_ is the head line of the record being written, set by Record, so an unknown
                // action is reported at its control's line.
                pendingActions_.emplace_back(p.Ident(), line_);
                return String(p.Ident());
            }
            case ValueRule::Charset:
                // A character set may be given as a number within Int's range, or as a name from
                // kCharsets.
                return Word(static_cast<std::uint32_t>(p.IsInteger() ? p.Int() : p.OneOf(kCharsets, "character set")));
            case ValueRule::Cursor: return Byte(p.OneOf(kCursors, "cursor"));
            case ValueRule::FontStyle: return Byte(p.Flags(kFontStyles, "font style"));
            case ValueRule::BorderStyle: return Byte(p.OneOf(kBorderStyles, "border style"));
            case ValueRule::Position: return Byte(p.OneOf(kPositions, "position"));
            case ValueRule::BorderIcons: return Byte(p.Flags(kBorderIcons, "border icon"));
            case ValueRule::CheckedBool:
            case ValueRule::CheckedInt: return;
        }
    }

    // Begins a record and leaves its property count as zero at countAt_. EndRecord must come
    // before the next Record, since countAt_ and propertyCount_ hold only one open record.
    void Record(const LayoutObject& obj, lf::Kind kind) {
        Byte(kind);
        line_ = obj.line;
        Word(static_cast<std::uint32_t>(obj.line));
        String(obj.name);
        countAt_ = out_.size();
        Word(0);
        propertyCount_ = 0;
    }
    void EndRecord() { Patch(countAt_, propertyCount_); }

    // Writes the value as four little-endian bytes at the offset. The offset must already lie
    // within out_; Word ensures this by growing it first.
    void Patch(std::size_t at, std::uint32_t value) { Store32(reinterpret_cast<std::uint8_t*>(out_.data() + at), value); }

    // Only the low eight bits are kept, which is enough for the kinds, ids and one-byte values
    // written here.
    void Byte(int value) { out_ += static_cast<char>(value); }
    void Word(std::uint32_t value) {
        out_.resize(out_.size() + 4);
        Patch(out_.size() - 4, value);
    }
    // The length comes first and the bytes follow with no terminator, so a string may hold any
    // byte, zero included.
    void String(const std::string& text) {
        Word(static_cast<std::uint32_t>(text.size()));
        out_ += text;
    }

    std::string out_;
    std::size_t countAt_ = 0;
    std::uint32_t propertyCount_ = 0;
    int line_ = 0;
    int clientWidth_ = 0, clientHeight_ = 0;
    std::vector<Made> components_;
    std::vector<std::pair<std::string, int>> pendingActions_;
};

}  // namespace

LayoutObject ParseLayout(const std::string& text) { return Parser(text).Parse(); }

// A fresh Compiler for each call, since its counters and the list of components made must start
// empty. Parse errors and compile errors both come out as Exception.
std::string CompileLayout(const std::string& text) { return Compiler().Compile(ParseLayout(text)); }
