// The main window: layout, start-up, painting, closing.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "FormFixture.h"

namespace {

using Items = std::vector<std::string>;

TEST_F(FormTest, TheSampleScript) {
    TFormMain& form = Start(SampleScript());
    EXPECT_EQ(form.Caption(), kSampleCaption);
    EXPECT_EQ(form.GameTitle(), "Sorvane");
    EXPECT_EQ(form.PatchType(), 1);
    ASSERT_NE(form.OutFiles(), nullptr);
    EXPECT_EQ(form.OutFiles()->Items(), Items{"sov_patch.xp3"});
    EXPECT_EQ(form.Background()->Width(), 600);
    EXPECT_TRUE(screen().messages.empty());
}

TEST_F(FormTest, TheLayout) {
    TFormMain& form = Start(SampleScript());
    EXPECT_EQ(form.ClientWidth, 600);
    EXPECT_EQ(form.ClientHeight, 300);
    EXPECT_EQ(form.BorderStyle, bsSingle);
    EXPECT_TRUE(form.BorderIcons.SystemMenu);
    EXPECT_TRUE(form.BorderIcons.Minimize);
    EXPECT_FALSE(form.BorderIcons.Maximize);
    EXPECT_EQ(form.Position, poScreenCenter);
    EXPECT_EQ(form.Color, clBtnFace);
    EXPECT_EQ(form.Font.Name, "\x82\x6C\x82\x72 \x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E");  // ＭＳ Ｐゴシック
    EXPECT_EQ(form.Font.Height, -12);
    EXPECT_EQ(form.Font.Charset, 128);

    const struct {
        TControl* control;
        int left, top, width, height, tabOrder;
        std::string text;
    } controls[] = {
        {form.lblTargetDir, 8, 240, 105, 12, -1,
         "\x8F\x43\x90\xB3\x91\xCE\x8F\xDB\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83\x8A"},  // 修正対象ディレクトリ
        {form.edtTargetDir, 8, 256, 473, 20, 2, "C:\\Games\\Sorvane\\"},
        {form.Label1, 8, 280, 291, 12, -1,
         // ↑このパスが自動検索されましたが、間違っている場合は
         "\x81\xAA\x82\xB1\x82\xCC\x83\x70\x83\x58\x82\xAA\x8E\xA9\x93\xAE\x8C\x9F\x8D\xF5\x82\xB3\x82\xEA\x82\xDC"
         "\x82\xB5\x82\xBD\x82\xAA\x81\x41\x8A\xD4\x88\xE1\x82\xC1\x82\xC4\x82\xA2\x82\xE9\x8F\xEA\x8D\x87\x82\xCD"},
        {form.lblChangePath, 304, 280, 20, 12, -1, "\x82\xB1\x82\xB1"},  // ここ
        {form.Label3, 328, 280, 124, 12, -1,
         // を押して変更してください
         "\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x95\xCF\x8D\x58\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2"},
        {form.btnStart, 488, 240, 107, 25, 0, kStartCaption},
        {form.btnCancel, 488, 272, 107, 25, 1, kCancelCaption},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.control->Name);
        EXPECT_EQ(c.control->Left, c.left);
        EXPECT_EQ(c.control->Top, c.top);
        EXPECT_EQ(c.control->Width, c.width);
        EXPECT_EQ(c.control->Height, c.height);
        EXPECT_EQ(c.control->TabOrder, c.tabOrder);
        EXPECT_EQ(c.control->Caption(), c.text);
    }
    EXPECT_TRUE(form.edtTargetDir->ReadOnly);
    EXPECT_EQ(form.edtTargetDir->Color, clInfoBk);
    EXPECT_EQ(form.lblChangePath->Cursor, crHandPoint);
    EXPECT_EQ(form.lblChangePath->Font.Color, clBlue);
    EXPECT_TRUE(form.lblChangePath->Font.Underline);
    EXPECT_EQ(form.lblChangePath->Font.Name, form.Font.Name);
    EXPECT_FALSE(form.Label1->Font.Underline);
    EXPECT_EQ(form.btnStart->Action(), form.actStart);
    EXPECT_EQ(form.btnCancel->Action(), form.actCancel);
    EXPECT_EQ(
        form.actChangePath->Caption(),
        // 修正対象ディレクトリの指定(&T)
        "\x8F\x43\x90\xB3\x91\xCE\x8F\xDB\x83\x66\x83\x42\x83\x8C\x83\x4E\x83\x67\x83\x8A\x82\xCC\x8E\x77\x92\xE8(&T)");
    for (TAction* a : {form.actStart, form.actCancel, form.actChangePath}) EXPECT_TRUE(a->Enabled());
}

TEST_F(FormTest, ButtonsFollowTheirActionsAtOnce) {
    TFormMain& form = Start(SampleScript());
    form.actStart->SetEnabled(false);
    EXPECT_FALSE(form.btnStart->Enabled());
    form.actCancel->SetCaption("x");
    EXPECT_EQ(form.btnCancel->Caption(), "x");
}

struct CaptionCase {
    const char* what;
    std::string script, caption;
    friend void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.what; }
};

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
    EXPECT_EQ(Start(GetParam().script + "%OutFiles\r\n%%\r\n").PatchType(), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchTypeTest, testing::ValuesIn(kPatchTypeCases), NameByWhat());

TEST_F(FormTest, WithoutGameTitleAndLinkPath) {
    TFormMain& form = Start("*PatchType\r\n1\r\n%OutFiles\r\n\ta\r\n%%\r\n");
    EXPECT_EQ(form.GameTitle(), "");
    EXPECT_EQ(form.edtTargetDir->Text(), "");
    ASSERT_NE(form.OutFiles(), nullptr);
    EXPECT_TRUE(screen().messages.empty());
}

TEST_F(FormTest, MissingOutFilesIsReportedForTypeOneOnly) {
    TFormMain& form = Start("*PatchType\r\n1\r\n");
    ASSERT_EQ(screen().messages.size(), 1u);
    EXPECT_EQ(screen().messages[0].text, texts::kOutFilesMissing);
    EXPECT_EQ(screen().messages[0].caption, "velkinPatch");
    EXPECT_EQ(screen().messages[0].icon, MessageIcon::None);
    ASSERT_NE(form.OutFiles(), nullptr);
    EXPECT_EQ(form.OutFiles()->Count(), 0);
}

class OtherTypeWithoutOutFilesTest : public FormTest, public testing::WithParamInterface<const char*> {};

TEST_P(OtherTypeWithoutOutFilesTest, SaysNothing) {
    Start(GetParam());
    EXPECT_TRUE(screen().messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, OtherTypeWithoutOutFilesTest,
                         testing::Values("*PatchType\r\n0\r\n", "*PatchType\r\n2\r\n", "*Caption\r\nx\r\n"));

TEST_F(FormTest, BlankOutFileLinesAreKept) {
    TFormMain& form = Start("*PatchType\r\n1\r\n%OutFiles\r\n\ta.dat\r\n\r\n\tc.dat\r\n%%\r\n");
    EXPECT_EQ(form.OutFiles()->Items(), (Items{"a.dat", "", "c.dat"}));
}

TEST_F(FormTest, MissingBackgroundEndsStartUpBeforeTheScript) {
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
    resources().Set("RESOURCE_BACKGROUND", "BMP", "not a picture");
    TFormMain& form = Start(SampleScript());
    ASSERT_EQ(screen().messages.size(), 1u);
    EXPECT_EQ(screen().messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(WasLookedUp("TEXT/RESOURCE_SCRIPT"));
    EXPECT_EQ(form.OutFiles(), nullptr);
}

TEST_F(FormTest, AZeroByteBackgroundIsAnEmptyPicture) {
    resources().Set("RESOURCE_BACKGROUND", "BMP", "");
    TFormMain& form = Start(SampleScript());
    EXPECT_TRUE(screen().messages.empty());
    EXPECT_TRUE(form.Background()->Empty());
    EXPECT_EQ(form.Caption(), kSampleCaption);
}

TEST_F(FormTest, MissingScriptKeepsThePicture) {
    TFormMain& form = Start();
    ASSERT_EQ(screen().messages.size(), 1u);
    EXPECT_EQ(screen().messages[0].text.rfind("RESOURCE_SCRIPT ", 0), 0u);
    EXPECT_EQ(form.Background()->Width(), 600);
    EXPECT_EQ(form.Caption(), "FormMain");
    EXPECT_EQ(form.OutFiles(), nullptr);
}

TEST_F(FormTest, PaintDrawsThePictureAtTheCornerAtItsOwnSize) {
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
    form.Paint();
    ASSERT_EQ(screen().drawings.size(), 1u);
    const Items labels = {form.lblTargetDir->Caption(), form.Label1->Caption(), form.lblChangePath->Caption(),
                          form.Label3->Caption()};
    EXPECT_EQ(screen().labelTexts, labels);

    // An error while the picture is drawn is shown, and the labels are drawn all the same.
    screen().labelTexts.clear();
    form.OnPaint = [](TObject*) { throw Exception("no picture"); };
    form.Paint();
    ASSERT_EQ(screen().messages.size(), 1u);
    EXPECT_EQ(screen().messages[0].text, "no picture.");
    EXPECT_EQ(screen().messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(screen().labelTexts, labels);
}

TEST_F(FormTest, CancelClosesTheWindow) {
    TFormMain& form = Start(SampleScript());
    form.btnCancel->Click();
    EXPECT_EQ(screen().closedForms, 1);
}

TEST_F(FormTest, OnlyTheLinkWordRunsTheChangePathAction) {
    TFormMain& form = Start(SampleScript());
    int runs = 0;
    form.actChangePath->OnExecute = [&](TObject*) { ++runs; };
    if (TLabel* l = form.LabelAt(310, 285)) l->Click();
    EXPECT_EQ(runs, 1);
    for (auto [x, y] : {std::pair{20, 285}, std::pair{400, 285}, std::pair{20, 245}}) {
        TLabel* l = form.LabelAt(x, y);
        ASSERT_NE(l, nullptr);
        l->Click();
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(form.LabelAt(310, 270), nullptr);
}

TEST_F(FormTest, AMissingLayoutIsAnErrorNotACrash) {
    resources().Remove("TFORMMAIN", "#10");
    resources().Set("RESOURCE_SCRIPT", "TEXT", SampleScript());
    app = std::make_unique<TApplication>();
    EXPECT_THROW(app->CreateForm(FormMain), EResNotFound);
}

// Errors that are not the runtime's own, raised while start-up reads the script.
struct StartUpError {
    const char* what;
    std::exception_ptr error;
    std::string shown;  // what the error display says
};

class StartUpErrorTest : public FormTest, public ::testing::WithParamInterface<StartUpError> {
protected:
    void SetUp() override {
        FormTest::SetUp();
        resources().Set("RESOURCE_SCRIPT", "TEXT", SampleScript());
        resources().FailWith("RESOURCE_SCRIPT", "TEXT", GetParam().error);
    }
    void ExpectTheErrorDisplay() const {
        ASSERT_EQ(screen().messages.size(), 1u);
        EXPECT_EQ(screen().messages[0].text, GetParam().shown);
        EXPECT_EQ(screen().messages[0].caption, "velkinPatch");
        EXPECT_EQ(screen().messages[0].icon, MessageIcon::Error);
    }
};

TEST_P(StartUpErrorTest, EndsStartUpWhereItAroseAndTheWindowOpensInThatState) {
    TFormMain& form = Start();
    ExpectTheErrorDisplay();
    EXPECT_EQ(form.Background()->Width(), 600);
    EXPECT_EQ(form.Caption(), "FormMain");
    EXPECT_EQ(form.PatchType(), 0);
    EXPECT_EQ(form.OutFiles(), nullptr);
}

TEST_P(StartUpErrorTest, TheProgramShowsItAndRunsItsWindow) {
    EXPECT_EQ(RunProgram(), 0);
    ExpectTheErrorDisplay();
    EXPECT_EQ(screen().shownForms, 1);
}

INSTANTIATE_TEST_SUITE_P(
    NotTheRuntimesOwn, StartUpErrorTest,
    ::testing::Values(
        // メモリが不足しています.
        StartUpError{"OutOfMemory", std::make_exception_ptr(std::bad_alloc()),
                     "\x83\x81\x83\x82\x83\x8A\x82\xAA\x95\x73\x91\xAB\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7."},
        // 予期しないエラーが発生しました.
        StartUpError{"LibraryError", std::make_exception_ptr(std::length_error("basic_string::_M_create")),
                     "\x97\x5C\x8A\xFA\x82\xB5\x82\xC8\x82\xA2\x83\x47\x83\x89\x81\x5B\x82\xAA\x94\xAD\x90\xB6"
                     "\x82\xB5\x82\xDC\x82\xB5\x82\xBD."},
        StartUpError{"NoErrorClassAtAll", std::make_exception_ptr(42),
                     "\x97\x5C\x8A\xFA\x82\xB5\x82\xC8\x82\xA2\x83\x47\x83\x89\x81\x5B\x82\xAA\x94\xAD\x90\xB6"
                     "\x82\xB5\x82\xDC\x82\xB5\x82\xBD."}),
    [](const ::testing::TestParamInfo<StartUpError>& info) { return std::string(info.param.what); });

}  // namespace
