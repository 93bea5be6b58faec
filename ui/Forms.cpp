// The widget layer's objects; the windows behind them come from the backend.
#include "ui/Forms.h"

#include "rtl/Ascii.h"
#include "ui/Backend.h"

TApplication* Application = nullptr;

namespace {

// The backend window that shows the control (the form's own, or its form's); null while there is none.
ui_backend::FormWindow* WindowShowing(TControl& control) {
    TForm* form = dynamic_cast<TForm*>(&control);
    if (!form) form = control.Form();
    return form ? form->Window() : nullptr;
}
}  // namespace

TComponent::~TComponent() { DestroyComponents(); }

void TComponent::DestroyComponents() {
    while (!components_.empty()) components_.pop_back();
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    for (const auto& c : components_) {
        if (SameTextAscii(c->Name, name)) return c.get();
    }
    return nullptr;
}

void TAction::SetCaption(const std::string& caption) {
    caption_ = caption;
    Changed();
}

void TAction::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Changed();
}

bool TAction::Execute() {
    if (!enabled_ || !OnExecute) return false;
    OnExecute(this);
    return true;
}

void TAction::Changed() {
    for (TControl* c : clients_) c->ActionChanged();
}

void TControl::SetCaption(const std::string& caption) {
    caption_ = caption;
    if (auto* window = WindowShowing(*this)) ui_backend::UpdateText(*window, *this);
}

void TControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (auto* window = WindowShowing(*this)) ui_backend::UpdateEnabled(*window, *this);
}

void TControl::SetAction(TAction* action) {
    action_ = action;
    if (action) {
        action->AddClient(this);
        ActionChanged();
    }
}

void TControl::ActionChanged() {
    if (!action_) return;
    SetCaption(action_->Caption());
    SetEnabled(action_->Enabled());
}

TForm* TControl::Form() const {
    for (TComponent* c = Owner(); c; c = c->Owner()) {
        if (auto* form = dynamic_cast<TForm*>(c)) return form;
    }
    return nullptr;
}

void TLabel::Click() {
    if (OnClick) OnClick(this);
}

void TButton::Click() {
    if (Action()) {
        Action()->Execute();
        return;
    }
    if (OnClick) OnClick(this);
}

void TCanvas::Draw(int x, int y, const TBitmap& picture) {
    if (picture.Empty() || !form_.Window()) return;
    ui_backend::DrawBitmap(*form_.Window(), x, y, picture);
}

void TCanvas::DrawLabel(const TLabel& label) {
    if (form_.Window()) ui_backend::DrawLabel(*form_.Window(), label);
}

TForm::TForm() { Color = clBtnFace; }

// The window goes first, while the controls that its window procedure looks at still exist.
TForm::~TForm() { window_.reset(); }

std::vector<TLabel*> TForm::Labels() const {
    std::vector<TLabel*> labels;
    for (TControl* c : Controls) {
        if (auto* l = dynamic_cast<TLabel*>(c)) labels.push_back(l);
    }
    return labels;
}

void TForm::CreateHandle() {
    window_ = ui_backend::CreateFormWindow(*this);
    AutoSizeLabels();
}

void TForm::AfterConstruction() {
    if (OnCreate) OnCreate(this);
}

void TForm::Close() {
    if (window_) ui_backend::Close(*window_);
}

void TForm::SetBusy(bool busy) {
    if (window_) ui_backend::SetBusy(*window_, busy);
}

void TForm::ShowProgress(std::uint64_t done, std::uint64_t total) {
    if (window_) ui_backend::ShowProgress(*window_, done, total);
}

void* TForm::WindowHandle() const { return window_ ? ui_backend::WindowHandle(*window_) : nullptr; }

void TForm::Paint() {
    if (OnPaint) OnPaint(this);
    // Labels have no background of their own: only their text, over the picture.
    for (TLabel* l : Labels()) Canvas.DrawLabel(*l);
}

TLabel* TForm::LabelAt(int x, int y) const {
    // The topmost label wins: the last one in layout order.
    auto labels = Labels();
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        TLabel* l = *it;
        if (x >= l->Left && x < l->Left + l->Width && y >= l->Top && y < l->Top + l->Height) return l;
    }
    return nullptr;
}

void TForm::AutoSizeLabels() {
    if (!window_) return;
    for (TLabel* l : Labels()) {
        int w = 0, h = 0;
        if (ui_backend::MeasureText(*window_, *l, w, h)) {
            l->Width = w;
            l->Height = h;
        }
    }
}

namespace {

// While an application object exists, a fatal error is shown in its error display and ends the
// program with 0, as an error that reaches the program entry does. An error while that is shown
// (no memory left for the box) ends it at once.
void ShowFatalError(const Exception& error) {
    static bool showing = false;
    if (!showing && Application) {
        showing = true;
        Application->ShowException(error);
        showing = false;
    }
    ui_backend::EndProgram(0);
}

}  // namespace

TApplication::TApplication() : previousFatalHandler_(SetFatalErrorHandler(ShowFatalError)) { Application = this; }

TApplication::~TApplication() {
    if (mainForm_ && mainForm_->OnDestroy) mainForm_->OnDestroy(mainForm_);
    mainForm_ = nullptr;
    DestroyComponents();
    if (Application == this) Application = nullptr;
    SetFatalErrorHandler(previousFatalHandler_);
}

void TApplication::Initialize() {}

void TApplication::Run() {
    if (mainForm_ && mainForm_->Window()) ui_backend::RunMessageLoop(*mainForm_->Window());
}

void TApplication::ShowException(const Exception& error) {
    ui_backend::ShowMessageBox(mainForm_, ErrorDisplayText(error.Message()), Title, MessageIcon::Error);
}

void ShowMessage(const std::string& text) {
    TForm* owner = Application ? Application->MainForm() : nullptr;
    ui_backend::ShowMessageBox(owner, text, Application ? Application->Title : std::string(), MessageIcon::None);
}

bool AskYesNo(const std::string& text) {
    TForm* owner = Application ? Application->MainForm() : nullptr;
    return ui_backend::AskYesNo(owner, text, Application ? Application->Title : std::string());
}
