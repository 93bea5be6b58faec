// The main window: layout, start-up, painting, closing.
#include <gtest/gtest.h>

#include <algorithm>

#include "FormFixture.h"
#include "package/Format.h"

namespace {

using Items = std::vector<std::string>;

// Drives the main window through the test fixture: each test seeds the fake resources, starts the
// form with a script text, then checks what the script filled in, where the controls sit, what a
// paint pass draws and which messages the fake screen records. Parameterized suites run one body
// over tables of script texts for the caption and patch type, and over fatal errors raised either
// during start-up or from a handler. Other tests remove or replace the background, the script or
// the layout resource, which exposes the order of start-up: the picture is read before the script,
// and a failure there means the script is never looked up.
TEST_F(FormTest, TheSampleScript) {
    TFormMain& form = Start(SampleScript());
    EXPECT_EQ(form.Caption(), kSampleCaption);
    EXPECT_EQ(form.GameTitle(), "Sorvane");
    EXPECT_EQ(form.PatchType(), 1);
    // ASSERT rather than EXPECT, because the next line dereferences the list.
    ASSERT_NE(form.OutFiles(), nullptr);
    EXPECT_EQ(form.OutFiles()->Items(), Items{"sov_patch.xp3"});
    EXPECT_EQ(form.Background()->Width(), 600);
    // The sample script is complete, so start-up shows no message at all.
    EXPECT_TRUE(screen().messages.empty());
}

// What the layout must give, whatever its exact pixels (the end-to-end tests look at those on
// screen): the window the package's picture is made for, every control inside it, no two
// windowed controls on top of each other, the sentence with its link word read left to right on
// one line, and a tab order that visits every windowed control once.
TEST_F(FormTest, TheLayoutFitsThePackageAndReadsInOrder) {
    // An empty script still starts the window, so the layout is checked without any value the
    // script could set.
    TFormMain& form = Start("");
    EXPECT_EQ(form.ClientWidth, format::kWindowWidth);
    EXPECT_EQ(form.ClientHeight, format::kWindowHeight);
    EXPECT_EQ(form.Caption(), format::kDefaultCaption);
    EXPECT_EQ(form.BorderStyle, bsSingle);  // fixed size: the picture fills the client area
    EXPECT_FALSE(form.BorderIcons.Maximize);

    // Labels are left out of the overlap and tab checks, since the link word sits on the same line
    // as the two labels around it.
    const std::vector<TControl*> windowed = {form.edtTargetDir, form.btnStart, form.btnCancel};
    std::vector<int> tabOrders;
    // Every control, labels included, must lie wholly inside the client area; the casts give the
    // initializer list a single element type.
    for (TControl* c : {static_cast<TControl*>(form.lblTargetDir), static_cast<TControl*>(form.edtTargetDir),
                        static_cast<TControl*>(form.Label1), static_cast<TControl*>(form.lblChangePath),
                        static_cast<TControl*>(form.Label3), static_cast<TControl*>(form.btnStart),
                        static_cast<TControl*>(form.btnCancel)}) {
        SCOPED_TRACE(c->Name);
        EXPECT_GE(c->Left, 0);
        EXPECT_GE(c->Top, 0);
        EXPECT_LE(c->Left + c->Width, form.ClientWidth);
        EXPECT_LE(c->Top + c->Height, form.ClientHeight);
        // Every control except the edit box must carry a caption; the edit box may be empty, as it
        // is with this empty script.
        EXPECT_FALSE(c->Caption().empty() && c != form.edtTargetDir);
    }
    // Each unordered pair is tested once because j starts past i. Two rectangles are apart when
    // one lies wholly left of, right of, above or below the other, so edges that only touch still
    // count as apart: a box at Left 10 with Width 80 and another at Left 90 pass, since 10+80 <=
    // 90.
    for (std::size_t i = 0; i < windowed.size(); ++i) {
        tabOrders.push_back(windowed[i]->TabOrder);
        for (std::size_t j = i + 1; j < windowed.size(); ++j) {
            const TControl& a = *windowed[i];
            const TControl& b = *windowed[j];
            const bool apart = a.Left + a.Width <= b.Left || b.Left + b.Width <= a.Left ||
                               a.Top + a.Height <= b.Top || b.Top + b.Height <= a.Top;
            EXPECT_TRUE(apart) << a.Name << " overlaps " << b.Name;
        }
    }
    // Sorting makes the check independent of which control holds which number; only the set 0, 1,
    // 2 matters here, and the line after pins Start to 0.
    std::sort(tabOrders.begin(), tabOrders.end());
    EXPECT_EQ(tabOrders, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(form.btnStart->TabOrder, 0);  // Enter and the first Tab go to Start

    // Equal Top values and left-to-right extents that do not overlap keep the three parts of the
    // sentence on one line in reading order.
    EXPECT_EQ(form.Label1->Top, form.lblChangePath->Top);
    EXPECT_EQ(form.Label3->Top, form.lblChangePath->Top);
    EXPECT_LE(form.Label1->Left + form.Label1->Width, form.lblChangePath->Left);
    EXPECT_LE(form.lblChangePath->Left + form.lblChangePath->Width, form.Label3->Left);
    // The hand cursor marks the middle label as the clickable link.
    EXPECT_EQ(form.lblChangePath->Cursor, crHandPoint);
    EXPECT_TRUE(form.edtTargetDir->ReadOnly);
    // The buttons take their enabled state and caption from these actions, and the next test
    // checks that later changes reach them too.
    EXPECT_EQ(form.btnStart->Action(), form.actStart);
    EXPECT_EQ(form.btnCancel->Action(), form.actCancel);
    EXPECT_EQ(form.btnStart->Caption(), kStartCaption);
    EXPECT_EQ(form.btnCancel->Caption(), kCancelCaption);
    for (TAction* a : {form.actStart, form.actCancel, form.actChangePath}) EXPECT_TRUE(a->Enabled());
}

// A change to an action after start-up must show on its button straight away, with no repaint or
// update call in between.
TEST_F(FormTest, ButtonsFollowTheirActionsAtOnce) {
    TFormMain& form = Start(SampleScript());
    form.actStart->SetEnabled(false);
    EXPECT_FALSE(form.btnStart->Enabled());
    form.actCancel->SetCaption("x");
    EXPECT_EQ(form.btnCancel->Caption(), "x");
}

// One row of the caption table; PrintTo makes gtest print the what text instead of the struct's
// raw bytes.
struct CaptionCase {
    const char* what;
    std::string script, caption;
    friend void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.what; }
};

// A key begins with an asterisk and its value is on the next line. With no key the layout's
// caption FormMain stays; a key on the last line or followed by an empty line gives an empty
// caption; the key matches regardless of letter case, and the tab before the value is not kept.
const CaptionCase kCaptionCases[] = {
    {"no caption key", "*GameTitle\r\n\tg\r\n", "FormMain"},
    {"the key on the last line", "*GameTitle\r\n\tg\r\n*Caption", ""},
    {"an empty value", "*Caption\r\n\r\n", ""},
    {"the key in small letters", "*caption\r\n\tHello\r\n", "Hello"},
};

class CaptionTest : public FormTest, public testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTest, ComesFromTheScript) { EXPECT_EQ(Start(GetParam().script).Caption(), GetParam().caption); }

INSTANTIATE_TEST_SUITE_P(Cases, CaptionTest, testing::ValuesIn(kCaptionCases), NameByWhat());

struct PatchTypeCase {
    const char* what;
    std::string script;
    int type;
    friend void PrintTo(const PatchTypeCase& c, std::ostream* os) { *os << c.what; }
};

// Hexadecimal is accepted with $ or 0x, so $10 gives 16 and 0x1F gives 31; a minus sign is kept
// and blanks around the number are ignored. A value that is missing, empty, not a number or past
// 32 bits gives 1, while a script with no PatchType key gives 0.
const PatchTypeCase kPatchTypeCases[] = {
    {"no key", "*Caption\r\nc\r\n", 0},
    {"1", "*PatchType\r\n1\r\n", 1},
    {"not a number", "*PatchType\r\nabc\r\n", 1},
    {"an empty value", "*PatchType\r\n\r\n", 1},
    {"the key on the last line", "*PatchType\r\n", 1},
    {"past 32 bits", "*PatchType\r\n2147483648\r\n", 1},
    {"dollar hexadecimal", "*PatchType\r\n$10\r\n", 16},
    {"0x hexadecimal", "*PatchType\r\n0x1F\r\n", 31},
    {"negative", "*PatchType\r\n-1\r\n", -1},
    {"0 between blanks", "*PatchType\r\n\t 0 \r\n", 0},
};

class PatchTypeTest : public FormTest, public testing::WithParamInterface<PatchTypeCase> {};

TEST_P(PatchTypeTest, ComesFromTheScript) {
    // An empty OutFiles section is appended so that the type-1 cases do not also report a missing
    // list; only the type is checked.
    EXPECT_EQ(Start(GetParam().script + "%OutFiles\r\n%%\r\n").PatchType(), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchTypeTest, testing::ValuesIn(kPatchTypeCases), NameByWhat());

TEST_F(FormTest, WithoutGameTitleAndLinkPath) {
    // Neither a title nor a link path is given: both stay empty strings, and with a list present
    // no message appears.
    TFormMain& form = Start("*PatchType\r\n1\r\n%OutFiles\r\n\ta\r\n%%\r\n");
    EXPECT_EQ(form.GameTitle(), "");
    EXPECT_EQ(form.edtTargetDir->Text(), "");
    ASSERT_NE(form.OutFiles(), nullptr);
    EXPECT_TRUE(screen().messages.empty());
}

TEST_F(FormTest, MissingOutFilesIsReportedForTypeOneOnly) {
    // Type 1 without a %OutFiles section reports it once with no icon, yet the form still ends up
    // with an empty list rather than none.
    TFormMain& form = Start("*PatchType\r\n1\r\n");
    ASSERT_EQ(screen().messages.size(), 1u);
    EXPECT_EQ(screen().messages[0].text, texts::kOutFilesMissing);
    EXPECT_EQ(screen().messages[0].caption, "velkinPatch");
    EXPECT_EQ(screen().messages[0].icon, MessageIcon::None);
    ASSERT_NE(form.OutFiles(), nullptr);
    EXPECT_EQ(form.OutFiles()->Count(), 0);
}

class OtherTypeWithoutOutFilesTest : public FormTest, public testing::WithParamInterface<const char*> {};

// Type 0, type 2 and a script without the key (which gives type 0) need no file list, so starting
// them shows nothing.
TEST_P(OtherTypeWithoutOutFilesTest, SaysNothing) {
    Start(GetParam());
    EXPECT_TRUE(screen().messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, OtherTypeWithoutOutFilesTest,
                         testing::Values("*PatchType\r\n0\r\n", "*PatchType\r\n2\r\n", "*Caption\r\nx\r\n"));

TEST_F(FormTest, BlankOutFileLinesAreKept) {
    // The empty line between the two entries becomes an empty item, so the second file stays at
    // index 2.
    TFormMain& form = Start("*PatchType\r\n1\r\n%OutFiles\r\n\ta.dat\r\n\r\n\tc.dat\r\n%%\r\n");
    EXPECT_EQ(form.OutFiles()->Items(), (Items{"a.dat", "", "c.dat"}));
}

TEST_F(FormTest, MissingBackgroundEndsStartUpBeforeTheScript) {
    // Without the background, start-up stops at its first step: an error with the error icon, no
    // script lookup, caption, type and list still at their initial values, and a paint pass that
    // draws nothing because the picture is empty.
    resources().Remove("RESOURCE_BACKGROUND", "BMP");
    TFormMain& form = Start(SampleScript());
    ASSERT_EQ(screen().messages.size(), 1u);
    // RESOURCE_BACKGROUND リソースが見つかりません.
    EXPECT_EQ(screen().messages[0].text,
              "RESOURCE_BACKGROUND \x83\x8A\x83\x5C\x81\x5B\x83\x58\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC"
              "\x82\xB9\x82\xF1.");
    EXPECT_EQ(screen().messages[0].caption, "velkinPatch");
    EXPECT_EQ(screen().messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(WasLookedUp("TEXT/RESOURCE_SCRIPT"));
    EXPECT_EQ(form.Caption(), "FormMain");
    EXPECT_EQ(form.PatchType(), 0);
    EXPECT_EQ(form.OutFiles(), nullptr);
    EXPECT_TRUE(form.Background()->Empty());
    form.FormPaint(nullptr);
    EXPECT_TRUE(screen().drawings.empty());
}

TEST_F(FormTest, ABrokenBackgroundIsShownAsAnError) {
    // Bytes that are not a bitmap fail like a missing resource: one error message and no script
    // read.
    resources().Set("RESOURCE_BACKGROUND", "BMP", "not a picture");
    TFormMain& form = Start(SampleScript());
    ASSERT_EQ(screen().messages.size(), 1u);
    EXPECT_EQ(screen().messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(WasLookedUp("TEXT/RESOURCE_SCRIPT"));
    EXPECT_EQ(form.OutFiles(), nullptr);
}

TEST_F(FormTest, AZeroByteBackgroundIsAnEmptyPicture) {
    // A resource of zero bytes is accepted as an empty picture rather than an error, so start-up
    // goes on to read the script.
    resources().Set("RESOURCE_BACKGROUND", "BMP", "");
    TFormMain& form = Start(SampleScript());
    EXPECT_TRUE(screen().messages.empty());
    EXPECT_TRUE(form.Background()->Empty());
    EXPECT_EQ(form.Caption(), kSampleCaption);
}

TEST_F(FormTest, MissingScriptKeepsThePicture) {
    // With no argument the script resource is absent. The picture is already loaded when that
    // lookup fails, so it keeps its width of 600, while the fields the script would set keep their
    // initial values.
    TFormMain& form = Start();
    ASSERT_EQ(screen().messages.size(), 1u);
    // rfind from position 0 can match only at index 0, so this tests that the message begins with
    // the resource name.
    EXPECT_EQ(screen().messages[0].text.rfind("RESOURCE_SCRIPT ", 0), 0u);
    EXPECT_EQ(form.Background()->Width(), 600);
    EXPECT_EQ(form.Caption(), "FormMain");
    EXPECT_EQ(form.OutFiles(), nullptr);
}

TEST_F(FormTest, PaintDrawsThePictureAtTheCornerAtItsOwnSize) {
    // A 700 by 100 picture is wider than the window, yet it is drawn at 0,0 at its own size, not
    // scaled to the client area.
    resources().Set("RESOURCE_BACKGROUND", "BMP", MakeBitmap(700, 100));
    TFormMain& form = Start(SampleScript());
    form.FormPaint(nullptr);
    ASSERT_EQ(screen().drawings.size(), 1u);
    EXPECT_EQ(screen().drawings[0].x, 0);
    EXPECT_EQ(screen().drawings[0].y, 0);
    EXPECT_EQ(screen().drawings[0].width, 700);
    EXPECT_EQ(screen().drawings[0].height, 100);
}

TEST_F(FormTest, PaintDrawsThePictureThenTheLabelsOverIt) {
    TFormMain& form = Start(SampleScript());
    // Paint runs the whole pass: the picture is drawn once, then the four labels in layout order,
    // which is why they appear over it.
    form.Paint();
    ASSERT_EQ(screen().drawings.size(), 1u);
    const Items labels = {form.lblTargetDir->Caption(), form.Label1->Caption(), form.lblChangePath->Caption(),
                          form.Label3->Caption()};
    EXPECT_EQ(screen().labelTexts, labels);
}

TEST_F(FormTest, CancelClosesTheWindow) {
    TFormMain& form = Start(SampleScript());
    form.btnCancel->Click();
    EXPECT_EQ(screen().closedForms, 1);
}

TEST_F(FormTest, OnlyTheLinkWordRunsTheChangePathAction) {
    TFormMain& form = Start(SampleScript());
    // Only the label at 310,285 is the link word; the other three points hit the labels before and
    // after it on the same line and a label on the line above, and clicking those must not run the
    // action.
    int runs = 0;
    form.actChangePath->OnExecute = [&](TObject*) { ++runs; };
    // If no label were found here, runs would stay 0 and the check below would fail, rather than
    // the test crashing on null.
    if (TLabel* l = form.LabelAt(310, 285)) l->Click();
    EXPECT_EQ(runs, 1);
    for (auto [x, y] : {std::pair{20, 285}, std::pair{400, 285}, std::pair{20, 245}}) {
        TLabel* l = form.LabelAt(x, y);
        ASSERT_NE(l, nullptr);
        l->Click();
    }
    EXPECT_EQ(runs, 1);
    // 310,270 lies between the lines of text and hits no label.
    EXPECT_EQ(form.LabelAt(310, 270), nullptr);
}

// The errors after which the program cannot go on (rtl/Exceptions.h): the error display shows
// them, and the program ends with 0 without opening its window, as for an error that reaches the
// program entry.
struct FatalError {
    // Names the test case in the instantiation below.
    const char* what;
    Exception error;
    std::string shown;  // what the error display says
};

class FatalErrorTest : public FormTest, public ::testing::WithParamInterface<FatalError> {
protected:
    void ExpectTheErrorDisplay() const {
        ASSERT_EQ(screen().messages.size(), 1u);
        EXPECT_EQ(screen().messages[0].text, GetParam().shown);
        EXPECT_EQ(screen().messages[0].caption, "velkinPatch");
        EXPECT_EQ(screen().messages[0].icon, MessageIcon::Error);
    }
};

// Raised while start-up reads the script (in the installer: memory that ran out, an error of the
// C++ library).
TEST_P(FatalErrorTest, InStartUpItIsShownAndTheProgramEndsWithoutItsWindow) {
    // The script resource exists, but reading it raises the case's exception.
    resources().Set("RESOURCE_SCRIPT", "TEXT", SampleScript());
    resources().FailWith("RESOURCE_SCRIPT", "TEXT", GetParam().error);
    try {
        RunProgram();
        // RunProgram must end by throwing ProgramEnded, so reaching this line means start-up
        // carried on.
        ADD_FAILURE() << "the program went on";
    } catch (const headless::ProgramEnded& ended) {
        EXPECT_EQ(ended.exitCode, 0);
    }
    ExpectTheErrorDisplay();
    // No form was ever shown.
    EXPECT_EQ(screen().shownForms, 0);
}

// Raised in a handler of the open window: the same.
TEST_P(FatalErrorTest, InAHandlerItIsShownAndTheProgramEnds) {
    TFormMain& form = Start(SampleScript());
    // The paint handler raises the error, so a paint pass in the open window reaches the same
    // error display as start-up.
    form.OnPaint = [error = GetParam().error](TObject*) { Fatal(error); };
    EXPECT_THROW(form.Paint(), headless::ProgramEnded);
    ExpectTheErrorDisplay();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FatalErrorTest,
    ::testing::Values(
        // メモリが不足しています.
        FatalError{"OutOfMemory", EOutOfMemory(),
                   "\x83\x81\x83\x82\x83\x8A\x82\xAA\x95\x73\x91\xAB\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7."},
        // 予期しないエラーが発生しました.
        FatalError{"LibraryError", UnexpectedError(),
                   "\x97\x5C\x8A\xFA\x82\xB5\x82\xC8\x82\xA2\x83\x47\x83\x89\x81\x5B\x82\xAA\x94\xAD\x90\xB6"
                   "\x82\xB5\x82\xDC\x82\xB5\x82\xBD."},
        // 範囲チェックエラー.
        FatalError{"RangeError", ERangeError(),
                   "\x94\xCD\x88\xCD\x83\x60\x83\x46\x83\x62\x83\x4E\x83\x47\x83\x89\x81\x5B."}),
    [](const ::testing::TestParamInfo<FatalError>& info) { return std::string(info.param.what); });

// The window cannot be built without its layout: the same as any fatal error.
TEST_F(FormTest, AMissingLayoutIsShownAndTheProgramEndsWithoutItsWindow) {
    // Removing the layout resource makes building the form fail before any window appears; the
    // shown text is the not-found message passed through ErrorDisplayText.
    resources().Remove("TFORMMAIN", "#10");
    resources().Set("RESOURCE_SCRIPT", "TEXT", SampleScript());
    EXPECT_THROW(RunProgram(), headless::ProgramEnded);
    ASSERT_EQ(screen().messages.size(), 1u);
    EXPECT_EQ(screen().messages[0].text, ErrorDisplayText(EResNotFound("TFORMMAIN").Message()));
    EXPECT_EQ(screen().messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(screen().shownForms, 0);
}

}  // namespace
