// Reading the compact form of a layout and building a form from it.
#include "ui/Layout.h"

#include <cstdint>

#include "rtl/Exceptions.h"
#include "rtl/LittleEndian.h"
#include "rtl/Resources.h"
#include "rtl/SysUtils.h"
#include "ui/LayoutForm.h"

namespace lf = layout_form;

namespace {

// The window cannot be built from a layout that fails: the program cannot go on.
[[noreturn]] void Damaged() { Fatal(Exception("layout: the compact form is damaged")); }

[[noreturn]] void Fail(std::uint32_t line, const std::string& what) {
    Fatal(Exception("layout line " + IntToStr(static_cast<int>(line)) + ": " + what));
}

// The values of the compact form, in order; anything past its end is damage.
class Reader {
public:
    // Keeps only a view, so the bytes must stay valid for as long as the reader is used; reading
    // starts at offset 0.
    explicit Reader(std::string_view data) : data_(data) {}

    bool AtEnd() const { return at_ == data_.size(); }
    std::uint8_t Byte() {
        Need(1);
        return static_cast<std::uint8_t>(data_[at_++]);
    }
    // The next four bytes as one value through Load32; the position does not need to be aligned.
    std::uint32_t Word() {
        Need(4);
        const std::uint32_t value = Load32(reinterpret_cast<const std::uint8_t*>(data_.data() + at_));
        at_ += 4;
        return value;
    }
    // The word read as a signed int, so a negative font height such as -12 is stored as
    // 0xFFFFFFF4.
    int Int() { return static_cast<int>(Word()); }
    // A byte that must be below `count`.
    std::uint8_t Below(unsigned count) {
        const std::uint8_t value = Byte();
        if (value >= count) Damaged();
        return value;
    }
    // A 32-bit byte count followed by that many bytes; the count is checked against what is left
    // before anything is copied.
    std::string String() {
        const std::uint32_t size = Word();
        Need(size);
        std::string text(data_.substr(at_, size));
        at_ += size;
        return text;
    }

private:
    // Compares against what is left rather than adding `size` to the position, so a huge count
    // cannot wrap; `at_` never passes the end, so the subtraction cannot underflow.
    void Need(std::size_t size) const {
        if (data_.size() - at_ < size) Damaged();
    }

    std::string_view data_;
    std::size_t at_ = 0;
};

// One record of the compact form: a component and where its text stood.
struct Record {
    lf::Kind kind;
    std::uint32_t line;
    std::string name;
};

// What is bound by name: handlers at once, actions once every component exists.
struct Binding {
    // An action may be named before its own record, so these are resolved only after the last
    // record.
    struct PendingAction {
        TControl* control;
        std::string action;
        std::uint32_t line;
    };
    const HandlerTable& handlers;
    std::vector<PendingAction> pending;

    // Linear search for an exact, case-sensitive name; the first entry with that name wins, and a
    // name with no entry is fatal at the record's line.
    TNotifyEvent Handler(const Record& record, const char* property, const std::string& name) const {
        for (const auto& [handlerName, handler] : handlers) {
            if (handlerName == name) return handler;
        }
        Fail(record.line, record.name + "." + property + ": no handler " + name);
    }
};

// The object of the kind that a property needs; a property of another kind is damage.
template <class T>
T& Need(T* object) {
    // A failed dynamic_cast arrives here as null, e.g. ClientWidth set on a button, or OnExecute
    // on a label.
    if (!object) Damaged();
    return *object;
}

// Sets one property of the component from the compact form: the switch finds the field, and the
// value is read once per kind of field.
void SetProperty(TComponent& target, const Record& record, Reader& in, Binding& binding) {
    auto* const control = dynamic_cast<TControl*>(&target);
    auto* const form = dynamic_cast<TForm*>(&target);
    int* number = nullptr;
    unsigned* colour = nullptr;
    TNotifyEvent* event = nullptr;
    const char* eventName = nullptr;
    // The property code comes first. Cases that read their own value return at once; the int,
    // colour and event cases only pick the field, and its value is read after the switch.
    switch (in.Below(lf::kPropertyCount)) {
        case lf::kLeft: number = &Need(control).Left; break;
        case lf::kTop: number = &Need(control).Top; break;
        case lf::kWidth: number = &Need(control).Width; break;
        case lf::kHeight: number = &Need(control).Height; break;
        case lf::kTabOrder: number = &Need(control).TabOrder; break;
        case lf::kFontHeight: number = &Need(control).Font.Height; break;
        case lf::kFontCharset: number = &Need(control).Font.Charset; break;
        case lf::kClientWidth: number = &Need(form).ClientWidth; break;
        case lf::kClientHeight: number = &Need(form).ClientHeight; break;
        case lf::kColor: colour = &Need(control).Color; break;
        case lf::kFontColor: colour = &Need(control).Font.Color; break;
        // The comma operator sets both the field and the name that error messages use.
        case lf::kOnClick: event = &Need(control).OnClick, eventName = "OnClick"; break;
        case lf::kOnCreate: event = &Need(form).OnCreate, eventName = "OnCreate"; break;
        case lf::kOnDestroy: event = &Need(form).OnDestroy, eventName = "OnDestroy"; break;
        case lf::kOnPaint: event = &Need(form).OnPaint, eventName = "OnPaint"; break;
        case lf::kOnExecute: event = &Need(dynamic_cast<TAction*>(&target)).OnExecute, eventName = "OnExecute"; break;
        case lf::kCaption: Need(control).SetCaption(in.String()); return;
        case lf::kText: Need(dynamic_cast<TEdit*>(&target)).SetText(in.String()); return;
        case lf::kActionCaption: Need(dynamic_cast<TAction*>(&target)).SetCaption(in.String()); return;
        case lf::kFontName: Need(control).Font.Name = in.String(); return;
        case lf::kActionName: {
            TControl& bound = Need(control);
            binding.pending.push_back({&bound, in.String(), record.line});
            return;
        }
        case lf::kCursor: Need(control).Cursor = static_cast<TCursor>(in.Below(2)); return;
        case lf::kFontStyle: Need(control).Font.Underline = in.Below(2) & lf::kUnderline; return;
        case lf::kBorderStyle: Need(form).BorderStyle = static_cast<TBorderStyle>(in.Below(2)); return;
        case lf::kPosition: Need(form).Position = static_cast<TPosition>(in.Below(2)); return;
        case lf::kBorderIcons: {
            // Three flag bits, so any value up to 7 is accepted.
            const std::uint8_t icons = in.Below(8);
            Need(form).BorderIcons = {(icons & lf::kSystemMenu) != 0, (icons & lf::kMinimize) != 0,
                                      (icons & lf::kMaximize) != 0};
            return;
        }
        case lf::kTransparent: Need(dynamic_cast<TLabel*>(&target)).Transparent = in.Below(2) != 0; return;
        case lf::kReadOnly: Need(dynamic_cast<TEdit*>(&target)).ReadOnly = in.Below(2) != 0; return;
        default: Damaged();
    }
    // At most one of these pointers is set, so each property consumes exactly one value.
    if (number) *number = in.Int();
    if (colour) *colour = in.Word();
    if (event) *event = binding.Handler(record, eventName, in.String());
}

void SetProperties(TComponent& target, const Record& record, Reader& in, Binding& binding) {
    // A count of 0 leaves every default in place.
    for (std::uint32_t count = in.Word(); count > 0; --count) SetProperty(target, record, in, binding);
}

// A component of the form, made before its properties are set: a control takes the form's
// font, an edit box its own colour.
std::unique_ptr<TComponent> NewComponent(lf::Kind kind, const TForm& form) {
    // The form kind falls to the default and is damage: a form is only ever the root record.
    std::unique_ptr<TControl> control;
    switch (kind) {
        case lf::kActionList: return std::make_unique<TActionList>();
        case lf::kAction: return std::make_unique<TAction>();
        case lf::kLabel: control = std::make_unique<TLabel>(); break;
        case lf::kButton: control = std::make_unique<TButton>(); break;
        case lf::kEdit: control = std::make_unique<TEdit>(); break;
        default: Damaged();
    }
    // Copied once: the root's properties are all set before any child exists, so its font settings
    // reach every control, but a control's own font properties set later override the copy.
    control->Font = form.Font;
    // An edit box's default colour; a Color property in its record still replaces it.
    if (kind == lf::kEdit) control->Color = clWindow;
    return control;
}

}  // namespace

void LoadLayout(TForm& form, std::string_view compact, const HandlerTable& handlers) {
    // Input shorter than the mark yields a shorter substring, so the comparison fails and the
    // layout is damage.
    if (compact.substr(0, sizeof lf::kMark) != std::string_view(lf::kMark, sizeof lf::kMark)) Damaged();
    Reader in(compact.substr(sizeof lf::kMark));
    Binding binding{handlers, {}};
    bool root = true;
    // The first record must be the form and no later one may be; `root` tracks which case applies.
    for (std::uint32_t count = in.Word(); count > 0; --count) {
        const auto kind = static_cast<lf::Kind>(in.Below(lf::kKindCount));
        if ((kind == lf::kForm) != root) Damaged();
        // Braced initialisation evaluates left to right, so the kind, line and name are read in
        // their stored order.
        Record record{kind, in.Word(), in.String()};
        TComponent* target = &form;
        if (root) {
            form.Name = record.name;
        } else {
            // FindComponent ignores ASCII case, so "Btn" after "btn" is fatal; the form itself is
            // not among its components, so a child may share its name.
            if (form.FindComponent(record.name)) Fail(record.line, "a second component named " + record.name);
            target = form.Adopt(NewComponent(kind, form));
            target->Name = record.name;
            if (auto* control = dynamic_cast<TControl*>(target)) form.Controls.push_back(control);
        }
        SetProperties(*target, record, in, binding);
        // Checked after the root's properties, so a form without a positive client size is damage.
        if (root && (form.ClientWidth <= 0 || form.ClientHeight <= 0)) Damaged();
        root = false;
    }
    // `root` still true means there were no records; bytes left after the last record are damage
    // too.
    if (root || !in.AtEnd()) Damaged();
    for (const auto& pa : binding.pending) {
        // Lookup ignores ASCII case; a name that belongs to a component other than an action fails
        // the same way as one that is absent.
        auto* action = dynamic_cast<TAction*>(form.FindComponent(pa.action));
        if (!action) Fail(pa.line, "no action named " + pa.action);
        pa.control->SetAction(action);
    }
}

void LoadFormLayout(TForm& form, const std::string& resourceName, const HandlerTable& handlers) {
    // The stream is held until the function returns, which keeps the bytes that LoadLayout reads
    // valid; every string it stores is a copy.
    const auto stream = TResourceStream::Open(HInstance(), resourceName, "#10");  // RT_RCDATA
    if (!stream) Fatal(EResNotFound(resourceName));
    LoadLayout(form, std::string_view(reinterpret_cast<const char*>(stream->Memory()), stream->Size()), handlers);
}

void MissingLayoutComponent(std::string_view name) {
    Fatal(Exception("layout: component " + std::string(name) + " of the expected kind is missing"));
}
