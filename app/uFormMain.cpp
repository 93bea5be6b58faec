// The main window: start-up from the patch package, painting, the patch run and the link to
// the folder chooser.
#include "app/uFormMain.h"

#include <algorithm>

#include "app/FolderChooser.h"
#include "app/Texts.h"
#include "lib/SteamLocator.h"
#include "lib/Tqmfile.h"
#include "package/Format.h"
#include "package/PatchPackage.h"
#include "package/PatchRun.h"
#include "package/PatchSettings.h"
#include "package/Ttinycnf.h"
#include "rtl/Debug.h"
#include "rtl/SysUtils.h"
#include "ui/Layout.h"

TFormMain* FormMain = nullptr;

TFormMain::TFormMain() {
    auto bind = [this](void (TFormMain::*handler)(TObject*)) {
        return [this, handler](TObject* sender) { (this->*handler)(sender); };
    };
    const HandlerTable handlers = {
        {"actStartExecute", bind(&TFormMain::actStartExecute)},
        {"actCancelExecute", bind(&TFormMain::actCancelExecute)},
        {"actChangePathExecute", bind(&TFormMain::actChangePathExecute)},
        {"FormDestroy", bind(&TFormMain::FormDestroy)},
        {"FormPaint", bind(&TFormMain::FormPaint)},
        {"FormCreate", bind(&TFormMain::FormCreate)},
        {"lblChangePathClick", bind(&TFormMain::lblChangePathClick)},
    };
    LoadFormLayout(*this, "TFORMMAIN", handlers);
    edtTargetDir = LayoutComponent<TEdit>(*this, "edtTargetDir");
    btnStart = LayoutComponent<TButton>(*this, "btnStart");
    lblTargetDir = LayoutComponent<TLabel>(*this, "lblTargetDir");
    ActionList = LayoutComponent<TActionList>(*this, "ActionList");
    btnCancel = LayoutComponent<TButton>(*this, "btnCancel");
    Label1 = LayoutComponent<TLabel>(*this, "Label1");
    lblChangePath = LayoutComponent<TLabel>(*this, "lblChangePath");
    Label3 = LayoutComponent<TLabel>(*this, "Label3");
    actStart = LayoutComponent<TAction>(*this, "actStart");
    actCancel = LayoutComponent<TAction>(*this, "actCancel");
    actChangePath = LayoutComponent<TAction>(*this, "actChangePath");
    CreateHandle();
}

TFormMain::~TFormMain() {
    if (FormMain == this) FormMain = nullptr;
}

// An error of start-up ends it where it arose; what was read until then stays, what start-up
// holds for itself is released, and then the error is shown. The window opens all the same.
void TFormMain::FormCreate(TObject*) {
    if (const std::optional<Exception> error = StartUp()) Application->ShowException(*error);
}

std::optional<Exception> TFormMain::StartUp() {
    background = std::make_unique<TBitmap>();
    std::unique_ptr<TResourceStream> stream = OpenBackground();
    if (!stream) return EResNotFound(format::kBackgroundName);
    if (!background->LoadFromStream(*stream)) return EInvalidGraphic();
    stream = OpenScript();  // the picture's stream goes as the script's takes its place
    if (!stream) return EResNotFound(format::kScriptName);
    auto lines = std::make_unique<TStringList>();
    lines->LoadFromStream(*stream);
    auto cnf = std::make_unique<TTinyCnf>(*lines);
    const PatchSettings settings = ReadPatchSettings(*cnf);

    if (settings.caption) SetCaption(*settings.caption);
    if (settings.gameTitle) gameTitle = *settings.gameTitle;
    patchType = settings.PatchTypeNumber();
    if (settings.linkPath) {
        std::optional<Exception> error;
        if (!DetectTargetDirectory(*settings.linkPath, settings.steamAppId.value_or(""), error)) {
            if (error) return error;
            // The player can still name the folder: Start waits until one is chosen, so that
            // nothing is written into the folder the program was started from by accident.
            awaitingFolder = true;
            actStart->SetEnabled(false);
        }
    }

    outFiles = std::make_unique<TStringList>();
    if (!settings.outFiles) {
        if (patchType == format::kPatchTypeWrites) ShowMessage(texts::kOutFilesMissing);
        return std::nullopt;
    }
    for (const std::string& item : *settings.outFiles) outFiles->Add(item);
    return std::nullopt;
}

bool TFormMain::DetectTargetDirectory(const std::string& linkPath, const std::string& steamAppId,
                                      std::optional<Exception>& error) {
    auto locator = std::make_unique<TqmFile>();
    std::string foundPath;
    std::uint32_t diagnostics = 0;
    char targetPath[os::kMaxPath] = {};
    os::FindData findData{};
    std::string steamFolder;
    if (locator->FindProgramShortcut(linkPath, foundPath, diagnostics, error)) {
        if (locator->ResolveShortcut(foundPath.c_str(), targetPath, findData)) {
            edtTargetDir->SetText(IncludeTrailingPathDelimiter(ExtractFilePath(targetPath)));
            return true;
        }
        // Steam puts Internet shortcuts, not shell links, into the Start menu.
        if (FindSteamShortcutFolder(foundPath, steamFolder)) {
            edtTargetDir->SetText(steamFolder);
            return true;
        }
    }
    if (error) return false;
    // A copy that Steam installed without Start-menu entries, by the app id of the script.
    if (!steamAppId.empty() && FindSteamAppFolder(steamAppId, steamFolder)) {
        edtTargetDir->SetText(steamFolder);
        return true;
    }
    ShowMessage(texts::kShortcutMissingBefore + linkPath + texts::kShortcutMissingAfter);
    return false;
}

void TFormMain::FormPaint(TObject*) {
    if (background) Canvas.Draw(0, 0, *background);
}

void TFormMain::FormDestroy(TObject*) {}

void TFormMain::actCancelExecute(TObject*) { Close(); }

void TFormMain::lblChangePathClick(TObject*) { actChangePath->Execute(); }

void TFormMain::actChangePathExecute(TObject*) {
    const std::string title = StringReplace(texts::kChooserTitle, "%s", gameTitle, 0);
    const std::string initial = edtTargetDir->Text();  // stays valid while the dialog runs
    const std::string chosen = BrowseForFolder(WindowHandle(), nullptr, title.c_str(), initial.c_str());
    if (chosen.empty()) return;
    edtTargetDir->SetText(IncludeTrailingPathDelimiter(chosen));
    if (awaitingFolder) {
        awaitingFolder = false;
        actStart->SetEnabled(true);
    }
}

void TFormMain::actStartExecute(TObject*) {
    actStart->SetEnabled(false);
    actCancel->SetEnabled(false);
    switch (patchType) {
        case 0: ApplyPatchType0(); break;
        case format::kPatchTypeWrites: ApplyPatchType1(); break;
        default: break;
    }
    actCancel->SetEnabled(true);
}

void TFormMain::ApplyPatchType0() {}

namespace {

// The signs of work while the payloads are written: the wait cursor, and the bytes written of
// all the run's payloads on the taskbar button, shown whenever another thousandth is done. Both
// go when the writing ends, however it ends, before the run's message.
class WorkSigns {
public:
    WorkSigns(TForm& form, std::uint64_t total) : form_(form), total_(total) {
        form_.SetBusy(true);
        form_.ShowProgress(0, total_);
    }
    WorkSigns(const WorkSigns&) = delete;
    WorkSigns& operator=(const WorkSigns&) = delete;
    ~WorkSigns() {
        form_.ShowProgress(0, 0);
        form_.SetBusy(false);
    }

    void Written(std::size_t bytes) {
        done_ = std::min(done_ + bytes, total_);
        const std::uint64_t step = total_ ? done_ * 1000 / total_ : 1000;
        if (step == shownStep_) return;
        shownStep_ = step;
        form_.ShowProgress(done_, total_);
    }

private:
    TForm& form_;
    const std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::uint64_t shownStep_ = 0;
};

}  // namespace

namespace {

// The player's message for a file that the run cannot write.
std::string CannotWriteMessage(const RunOutcome& outcome) {
    const char* reason = texts::kNoFolder;
    switch (outcome.obstacle) {
        case WriteObstacle::kFolder: reason = texts::kFolderInTheWay; break;
        case WriteObstacle::kReadOnly: reason = texts::kReadOnly; break;
        case WriteObstacle::kInUse: reason = texts::kInUse; break;
        case WriteObstacle::kNoFolder:
        case WriteObstacle::kNone: break;
    }
    return outcome.path + texts::kCannotWriteAfterPath + reason;
}

// The player's message for a game folder that is not an edition the patch accepts.
std::string WrongEditionMessage(const RunOutcome& outcome) {
    switch (outcome.edition) {
        case EditionFault::kMissing: return outcome.path + texts::kGameFileMissing;
        case EditionFault::kUnreadable: return outcome.path + texts::kGameFileUnreadable;
        case EditionFault::kOtherVersion:
        case EditionFault::kNone: break;
    }
    return outcome.path + texts::kGameFileOtherVersion;
}

// What the window shows for each decision of a run: its message, and the buttons after it. Start
// is offered again where nothing was written and the player can mend the cause (close the game,
// choose the right folder); Cancel reads "finished" where the game now holds the patch.
struct ShownOutcome {
    RunDecision decision;
    std::string (*message)(const RunOutcome&);
    bool startAgain;
    bool finished;
};
const ShownOutcome kShownOutcomes[] = {
    {RunDecision::kWritten, [](const RunOutcome&) { return std::string(texts::kPatchSucceeded); }, false, true},
    {RunDecision::kAlreadyApplied, [](const RunOutcome&) { return std::string(texts::kPatchAlreadyApplied); }, false,
     true},
    {RunDecision::kDamaged, [](const RunOutcome&) { return std::string(texts::kPatchDamaged); }, false, false},
    {RunDecision::kCannotWrite, CannotWriteMessage, true, false},
    {RunDecision::kWrongEdition, WrongEditionMessage, true, false},
    {RunDecision::kFailed, [](const RunOutcome&) { return std::string(texts::kPatchFailed); }, false, false},
    {RunDecision::kRestored, [](const RunOutcome&) { return std::string(texts::kPatchUndone); }, false, true},
    {RunDecision::kChanged, [](const RunOutcome& o) { return o.path + texts::kChangedAfterPatch; }, false, false},
};

}  // namespace

void TFormMain::ApplyPatchType1() {
    RunOutcome outcome;
    if (!outFiles) {
        outcome = RunFailedBeforeItems("the out-file list was not loaded");
    } else {
        PatchRun run(edtTargetDir->Text(), outFiles->Items());
        {
            WorkSigns progress(*this, run.WorkBytes());
            outcome = run.Run(false, [&progress](std::size_t bytes) { progress.Written(bytes); });
        }
        // An applied patch that carries the way back asks whether to undo it; No changes nothing.
        if (outcome.decision == RunDecision::kAlreadyApplied && outcome.wayBack) {
            os::DebugLine(outcome.Describe());
            if (!AskYesNo(std::string(texts::kPatchAlreadyApplied) + "\n" + texts::kAskUndo)) {
                actCancel->SetCaption(texts::kCancelAfterSuccess);
                return;
            }
            WorkSigns progress(*this, run.WorkBytes(true));
            outcome = run.Undo(false, [&progress](std::size_t bytes) { progress.Written(bytes); });
        }
    }
    if (outcome.decision != RunDecision::kWritten) os::DebugLine(outcome.Describe());
    for (const ShownOutcome& shown : kShownOutcomes) {
        if (shown.decision != outcome.decision) continue;
        ShowMessage(shown.message(outcome));
        if (shown.finished) actCancel->SetCaption(texts::kCancelAfterSuccess);
        if (shown.startAgain) actStart->SetEnabled(true);
    }
}

int RunProgram() {
    TApplication application;
    Application->Initialize();
    Application->Title = texts::kApplicationTitle;
    Application->IconName = format::kIconName;
    Application->CreateForm(FormMain);
    Application->Run();
    return 0;
}
