// Building a form from a text form description, through the compact form that the installer reads.
#include "ui/LayoutText.h"

#include <gtest/gtest.h>

#include "tests/support/ThrownMessage.h"

namespace {

// Checks the layout reader, which builds a form from indented object blocks: properties are set by
// name, buttons are bound to actions by name, and event names are looked up in a handler table the
// caller passes in. BuildForm reads the text directly, ParseLayout only parses it, and
// CompileLayout produces a compact form that LoadLayout reads. Each failure must be an Exception
// whose message names a line and the fault. This form has a caption with a doubled quote and a #10
// byte, and a button bound to an action declared after it.
const char* const kSmall =
    "object F: TForm\n"
    "  ClientWidth = 100\n"
    "  ClientHeight = 50\n"
    "  Caption = 'It''s'#10'two'\n"
    "  OnCreate = Made\n"
    "  object l: TLabel\n"
    "    Caption = 'x'\n"
    "  end\n"
    "  object b: TButton\n"
    "    Action = a\n"
    "    TabOrder = 0\n"
    "  end\n"
    "  object list: TActionList\n"
    "    object a: TAction\n"
    "      Caption = 'Go'\n"
    "    end\n"
    "  end\n"
    "end\n";

TEST(Layout, BuildsComponentsAndBindsThem) {
    const FatalErrorsThrow fatalErrorsThrow;  // what the installer cannot build the window from
    TForm form;
    int made = 0;
    // The table maps the name Made to a lambda; OnCreate = Made binds it, and it runs only when
    // OnCreate is called below.
    BuildForm(form, kSmall, {{"Made", [&](TObject*) { ++made; }}});
    EXPECT_EQ(form.Name, "F");
    // Two quotes inside a string stand for one quote, and #10 adds a newline byte joined to the
    // next quoted part.
    EXPECT_EQ(form.Caption(), "It's\ntwo");
    EXPECT_EQ(form.ClientWidth, 100);
    // Only the label and the button are controls; the action list and its action are components
    // but not controls.
    ASSERT_EQ(form.Controls.size(), 2u);
    auto* b = LayoutComponent<TButton>(form, "b");
    // The button's own block sets no caption, so Go comes from the bound action.
    EXPECT_EQ(b->Caption(), "Go");
    EXPECT_EQ(b->Action(), LayoutComponent<TAction>(form, "a"));
    form.OnCreate(&form);
    EXPECT_EQ(made, 1);
    // Asking for b as an edit throws, since the lookup checks the class as well as the name.
    EXPECT_THROW(LayoutComponent<TEdit>(form, "b"), Exception);
}

TEST(Layout, MalformedTextIsAClearError) {
    const FatalErrorsThrow fatalErrorsThrow;  // what the installer cannot build the window from
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "layout line 1: the layout is empty"},
        {"thing\n", "layout line 1: expected `object Name: Class`"},
        {"object F TForm\nend\n", "layout line 1: expected `object Name: Class`"},
        {"object F: TForm\n  ClientWidth = 1\n", "layout line 1: object F has no `end`"},
        {"object F: TForm\n  ClientWidth 1\nend\n", "layout line 2: expected `Name = value`"},
        {"object F: TForm\n  Caption = 'open\nend\n", "layout line 2: unterminated string"},
        {"object F: TForm\n  Caption = #999\nend\n", "layout line 2: bad #byte in a string"},
        {"object F: TForm\n  ClientWidth = 12x\nend\n", "layout line 2: bad number `12x`"},
        {"object F: TForm\n  Colour = 1\nend\n", "layout line 1: F: unknown property Colour"},
        {"object F: TForm\n  ClientWidth = 'wide'\nend\n", "layout line 1: F.ClientWidth needs a number"},
        {"object F: TForm\n  Caption = 'x'\nend\n", "layout line 1: the form needs a client size"},
        {"object F: TForm\n  ClientWidth = 1\n  ClientHeight = 1\n  OnCreate = Nope\nend\n",
         "layout line 1: F.OnCreate: no handler Nope"},
        {"object F: TForm\n  ClientWidth = 1\n  ClientHeight = 1\n  object x: TMemo\n  end\nend\n",
         "layout line 4: unknown component class TMemo"},
        {"object F: TForm\n  ClientWidth = 1\n  ClientHeight = 1\n  object b: TButton\n    Action = a\n  end\nend\n",
         "layout line 4: no action named a"},
        {"object F: TForm\n  ClientWidth = 1\n  ClientHeight = 1\n  object b: TButton\n  end\n  object b: TLabel\n  end\nend\n",
         "layout line 6: a second component named b"},
        {"object F: TForm\nend\nend\n", "layout line 3: text after the last `end`"},
        {"object F: TForm\n  BorderIcons = [biSystemMenu,]\nend\n", "layout line 2: empty set item"},
    };
    // Each case builds into a new form, so every message comes from one build alone.
    for (const auto& c : cases) {
        TForm form;
        EXPECT_EQ(ThrownMessage<Exception>([&] { BuildForm(form, c.text, {}); }), c.message) << c.text;
    }
}

TEST(Layout, EveryPropertyRuleNamesWhatIsWrong) {
    const FatalErrorsThrow fatalErrorsThrow;  // what the installer cannot build the window from
    const std::string head = "object F: TForm\n  ClientWidth = 1\n  ClientHeight = 1\n";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"object F: TForm\n  Font.Charset = KOREAN_CHARSET\nend\n",
         "layout line 1: unknown character set KOREAN_CHARSET"},
        {"object F: TForm\n  Font.Charset = 'x'\nend\n", "layout line 1: F.Font.Charset needs a name"},
        {"object F: TForm\n  Font.Style = fsBold\nend\n", "layout line 1: Font.Style needs a set"},
        {"object F: TForm\n  Font.Style = [fsBold]\nend\n", "layout line 1: unknown font style fsBold"},
        {"object F: TForm\n  Font.Height = 'big'\nend\n", "layout line 1: F.Font.Height needs a number"},
        {"object F: TForm\n  Font.Name = Arial\nend\n", "layout line 1: F.Font.Name needs a string"},
        {"object F: TForm\n  Color = clPink\nend\n", "layout line 1: F.Color: unknown colour clPink"},
        {"object F: TForm\n  Color = 'red'\nend\n", "layout line 1: F.Color needs a name"},
        {"object F: TForm\n  Color = 16777216\nend\n", "layout line 1: F.Color needs a name"},
        {"object F: TForm\n  BorderStyle = bsNone\nend\n", "layout line 1: unknown border style bsNone"},
        {"object F: TForm\n  Position = poDefault\nend\n", "layout line 1: unknown position poDefault"},
        {"object F: TForm\n  BorderIcons = biHelp\nend\n", "layout line 1: BorderIcons needs a set"},
        {"object F: TForm\n  BorderIcons = [biHelp]\nend\n", "layout line 1: unknown border icon biHelp"},
        {"object F: TForm\n  OnPaint = 'x'\nend\n", "layout line 1: F.OnPaint needs a name"},
        {"object F: TForm\n  TabOrder = 1\nend\n", "layout line 1: F: unknown property TabOrder"},
        {"object F: TForm\n  ClientWidth = 100001\nend\n", "layout line 1: F.ClientWidth needs a number"},
        {head + "  object l: TLabel\n    Transparent = Maybe\n  end\nend\n",
         "layout line 4: l.Transparent needs True or False"},
        {head + "  object l: TLabel\n    Cursor = crCross\n  end\nend\n", "layout line 4: unknown cursor crCross"},
        {head + "  object l: TLabel\n    ReadOnly = True\n  end\nend\n", "layout line 4: l: unknown property ReadOnly"},
        {head + "  object l: TLabel\n    ParentFont = 1\n  end\nend\n", "layout line 4: l.ParentFont needs a name"},
        {head + "  object e: TEdit\n    Text = x\n  end\nend\n", "layout line 4: e.Text needs a string"},
        {head + "  object e: TEdit\n    Transparent = True\n  end\nend\n",
         "layout line 4: e: unknown property Transparent"},
        {head + "  object b: TButton\n    OnClick = Nope\n  end\nend\n", "layout line 4: b.OnClick: no handler Nope"},
        {head + "  object b: TButton\n    Font.Color = clNavy\n  end\nend\n",
         "layout line 4: b.Font.Color: unknown colour clNavy"},
        {head + "  object b: TButton\n    object c: TButton\n    end\n  end\nend\n",
         "layout line 4: b holds no components"},
        {head + "  object x: TMemo\n    object c: TButton\n    end\n  end\nend\n",
         "layout line 4: x holds no components"},
        {head + "  object list: TActionList\n    Images = x\n  end\nend\n",
         "layout line 4: list: unknown property Images"},
        {head + "  object list: TActionList\n    object b: TButton\n    end\n  end\nend\n",
         "layout line 5: an action list holds only actions"},
        {head +
             "  object list: TActionList\n    object a: TAction\n      object b: TButton\n      end\n    end\n  end\nend\n",
         "layout line 5: an action holds no components"},
        {head + "  object list: TActionList\n    object a: TAction\n      Enabled = False\n    end\n  end\nend\n",
         "layout line 5: a: unknown property Enabled"},
        {head + "  object list: TActionList\n    object a: TAction\n      OnExecute = Nope\n    end\n  end\nend\n",
         "layout line 5: a.OnExecute: no handler Nope"},
        {head +
             "  object list: TActionList\n    object a: TAction\n    end\n    object a: TAction\n    end\n  end\nend\n",
         "layout line 7: a second component named a"},
    };
    for (const auto& c : cases) {
        TForm form;
        EXPECT_EQ(ThrownMessage<Exception>([&] { BuildForm(form, c.text, {}); }), c.message) << c.text;
    }
}

TEST(Layout, NestingDeeperThanAnyFormIsAClearErrorNotACrash) {
    // Opens depth objects, all named o, and then closes them all.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "object o: TPanel\n";
        for (int i = 0; i < depth; ++i) text += "end\n";
        return text;
    };
    // 32 levels are the most the parser accepts.
    EXPECT_NO_THROW(ParseLayout(nested(32)));
    for (int depth : {33, 100000}) {
        try {
            ParseLayout(nested(depth));
            ADD_FAILURE() << "accepted " << depth << " levels";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "layout line 33: objects nested more than 32 deep");
        }
    }
}

// The installer reads only the compact form: a damaged one is a clear error, never a crash, at
// every length it could have been cut to and with every byte changed in turn.
TEST(Layout, DamagedCompactFormIsAClearError) {
    const FatalErrorsThrow fatalErrorsThrow;  // what the installer cannot build the window from
    // Compiled once and then loaded, cut short and altered below.
    const std::string compact = CompileLayout(kSmall);
    const HandlerTable handlers = {{"Made", [](TObject*) {}}};
    {
        TForm form;
        // The undamaged compact form loads the same two controls as the text does.
        LoadLayout(form, compact, handlers);
        EXPECT_EQ(form.Controls.size(), 2u);
    }
    // Every proper prefix, from zero bytes up to one byte short, must give the single damaged-form
    // message; the full size is not in the loop because it loaded above.
    for (std::size_t size = 0; size < compact.size(); ++size) {
        TForm form;
        EXPECT_EQ(ThrownMessage<Exception>([&] { LoadLayout(form, compact.substr(0, size), handlers); }),
                  "layout: the compact form is damaged")
            << size;
    }
    // Each byte in turn is set to 0xFF; the load may succeed or throw an Exception, and the test
    // fails only if something else escapes or the process crashes.
    for (std::size_t at = 0; at < compact.size(); ++at) {
        std::string changed = compact;
        changed[at] = static_cast<char>(0xFF);
        TForm form;
        try {
            LoadLayout(form, changed, handlers);
        } catch (const Exception&) {
        }
    }
}

// Handlers are the program's, so they are bound, and missing ones found, when the form is read.
TEST(Layout, HandlerMissingWhenReadIsNamedWithItsLine) {
    const FatalErrorsThrow fatalErrorsThrow;  // what the installer cannot build the window from
    // The compact form keeps handler names as text and LoadLayout binds them, so a table without
    // Made fails with the line of the form object in the same shape BuildForm reports.
    const std::string compact = CompileLayout(kSmall);
    TForm form;
    EXPECT_EQ(ThrownMessage<Exception>([&] { LoadLayout(form, compact, {{"Other", [](TObject*) {}}}); }),
              "layout line 1: F.OnCreate: no handler Made");
}

}  // namespace
