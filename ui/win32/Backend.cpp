// The widget layer on real Windows windows. Texts of the product are code page 932 and are
// shown through the wide functions, so they read right whatever the system's ANSI code page;
// the edit box holds a path and is converted with the ANSI code page.
#include "rtl/win32/Handles.h"
#include "rtl/win32/Text.h"
#include "rtl/win32/WinApi.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/Backend.h"

namespace {

constexpr int kFirstControlId = 100;
const wchar_t kFormClass[] = L"velkinPatchForm";

std::wstring ControlText(const TControl& c) {
    return WideText(c.Caption(), dynamic_cast<const TEdit*>(&c) ? CP_ACP : kProductCodePage);
}

COLORREF ToColorRef(unsigned colour) {
    if (colour & 0x80000000u) return GetSysColor(static_cast<int>(colour & 0xFF));
    return static_cast<COLORREF>(colour);
}

int CALLBACK FoundFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FaceInstalled(const std::wstring& face, BYTE charset) {
    if (face.empty() || face.size() >= LF_FACESIZE) return false;
    LOGFONTW lf{};
    lf.lfCharSet = charset;
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    const ScopedWindowDc screen = GetWindowDc(nullptr);
    EnumFontFamiliesExW(screen.Get().dc, &lf, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// The layout's face when it is installed, else the first installed Japanese face we know,
// else whatever the system gives for the character set.
std::wstring FindFace(const std::wstring& wanted, BYTE charset) {
    if (FaceInstalled(wanted, charset)) return wanted;
    for (const wchar_t* face :
         {L"MS PGothic", L"IPAPGothic", L"IPAGothic", L"MS UI Gothic", L"Meiryo UI", L"VL PGothic", L"Takao PGothic"}) {
        if (FaceInstalled(face, charset)) return face;
    }
    return std::wstring();
}

// FindFace once per face and character set: every control of the window names the same one,
// and each look asks the system for its fonts.
std::wstring ResolveFace(const TFont& font) {
    static std::map<std::pair<std::string, int>, std::wstring> found;
    const auto key = std::make_pair(font.Name, font.Charset);
    auto it = found.find(key);
    if (it == found.end()) {
        it = found.emplace(key, FindFace(WideText(font.Name, kProductCodePage), static_cast<BYTE>(font.Charset))).first;
    }
    return it->second;
}

ScopedGdiObject<HFONT> MakeFont(const TFont& font) {
    LOGFONTW lf{};
    lf.lfHeight = font.Height;
    lf.lfWeight = FW_NORMAL;
    lf.lfUnderline = font.Underline ? TRUE : FALSE;
    lf.lfCharSet = static_cast<BYTE>(font.Charset);
    lf.lfQuality = DEFAULT_QUALITY;
    std::wstring face = ResolveFace(font);
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    return ScopedGdiObject<HFONT>(CreateFontIndirectW(&lf));
}

POINT ClientPoint(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The common controls are loaded by name at run time, not imported: the manifest's activation
// context picks their version, and the library search has been restricted by then.
void InitCommonControls() {
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    if (!controls) return;
    using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init =
        reinterpret_cast<InitFunction>(reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
    if (!init) return;
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES};
    init(&icc);
}

void RegisterFormClass() {
    static bool registered = false;
    if (registered) return;
    InitCommonControls();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = FormProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, L"MAINICON");
    wc.hCursor = nullptr;  // set by WM_SETCURSOR
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    RegisterClassExW(&wc);
    registered = true;
}

// The progress on a window's taskbar button, through the taskbar's own interface; a system
// without one (before Windows 7, or no taskbar) shows nothing.
class TaskbarProgress {
public:
    explicit TaskbarProgress(HWND hwnd) : hwnd_(hwnd) {
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                    list_.PutVoid())) ||
            !list_ || FAILED(list_->HrInit())) {
            list_.Reset();
        }
    }
    TaskbarProgress(const TaskbarProgress&) = delete;
    TaskbarProgress& operator=(const TaskbarProgress&) = delete;
    ~TaskbarProgress() {
        if (list_) list_->SetProgressState(hwnd_, TBPF_NOPROGRESS);
    }

    void Show(std::uint64_t done, std::uint64_t total) {
        if (!list_) return;
        if (total == 0) {
            list_->SetProgressState(hwnd_, TBPF_NOPROGRESS);
            return;
        }
        list_->SetProgressValue(hwnd_, done, total);
    }

private:
    HWND hwnd_;
    ComApartment apartment_;  // the interface goes before the apartment does
    ComPtr<ITaskbarList3> list_;
};

HCURSOR SystemCursor(WORD id) { return LoadCursorW(nullptr, MAKEINTRESOURCEW(id)); }
constexpr WORD kArrow = 32512, kWait = 32514, kHand = 32649;  // IDC_ARROW, IDC_WAIT, IDC_HAND

}  // namespace

namespace ui_backend {

// The form's window and its child windows, reached from the window handle; it owns the window
// and the fonts of the form's controls.
class FormWindow {
public:
    explicit FormWindow(TForm& form) : form_(form) {}
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;
    // The window goes first, while the fonts that its controls show still exist.
    ~FormWindow() { window_.Reset(); }

    static FormWindow* Of(HWND hwnd) { return reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

    // Raises Exception when a window cannot be created; what was made is destroyed with the object.
    void Create();
    HWND Hwnd() const { return window_.Get(); }
    // The child window of a windowed control; null when it has none.
    HWND ChildOf(const TControl& control) const;
    // The window procedure of the form's window `hwnd` (which is gone from the object already
    // while the object destroys it).
    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HFONT FontOf(const TControl& control);
    // The device context of the paint under way, null outside painting.
    HDC PaintDc() const { return paintDc_; }
    void SetBusy(bool busy);
    void ShowProgress(std::uint64_t done, std::uint64_t total) {
        if (taskbar_) taskbar_->Show(done, total);
    }

private:
    struct Child {
        TControl* control;
        HWND hwnd;
        int id;
    };
    TControl* ControlById(int id) const;
    void Paint(HWND hwnd);
    // The cursor that the window shows under the mouse: the hand over a link, the wait cursor
    // while the form is busy, the arrow elsewhere.
    void ShowCursor();

    TForm& form_;
    std::map<const TControl*, ScopedGdiObject<HFONT>> fonts_;
    std::vector<Child> children_;
    HDC paintDc_ = nullptr;
    TLabel* pressed_ = nullptr;
    bool busy_ = false;
    std::unique_ptr<TaskbarProgress> taskbar_;
    ScopedWindow window_;
};

void FormWindow::ShowCursor() {
    if (busy_) {
        SetCursor(SystemCursor(kWait));
        return;
    }
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(window_.Get(), &p);
    TLabel* l = form_.LabelAt(p.x, p.y);
    SetCursor(SystemCursor(l && l->Cursor == crHandPoint ? kHand : kArrow));
}

void FormWindow::SetBusy(bool busy) {
    busy_ = busy;
    if (busy && window_) {
        taskbar_ = std::make_unique<TaskbarProgress>(window_.Get());
    } else {
        taskbar_.reset();
    }
    ShowCursor();
}

void FormWindowDeleter::operator()(FormWindow* window) const { delete window; }

}  // namespace ui_backend

namespace {

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ui_backend::FormWindow* window = ui_backend::FormWindow::Of(hwnd);
    if (!window) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return window->Handle(hwnd, msg, wParam, lParam);
}

}  // namespace

namespace ui_backend {

void FormWindow::Create() {
    RegisterFormClass();
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (form_.BorderStyle == bsSizeable) style |= WS_THICKFRAME;
    if (form_.BorderIcons.SystemMenu) style |= WS_SYSMENU;
    if (form_.BorderIcons.Minimize) style |= WS_MINIMIZEBOX;
    if (form_.BorderIcons.Maximize) style |= WS_MAXIMIZEBOX;
    const DWORD exStyle = WS_EX_CONTROLPARENT;
    RECT r{0, 0, form_.ClientWidth, form_.ClientHeight};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    int width = r.right - r.left, height = r.bottom - r.top;
    int x = form_.Left, y = form_.Top;
    if (form_.Position == poScreenCenter) {
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    }
    window_.Reset(CreateWindowExW(exStyle, kFormClass, ControlText(form_).c_str(), style, x, y, width, height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!window_) throw Exception("the main window cannot be created");
    const HWND hwnd = window_.Get();
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    // Child windows in tab order, so that Tab walks them as the layout says.
    std::multimap<int, TControl*> byTab;
    for (TControl* c : form_.Controls) {
        if (c->Windowed()) byTab.emplace(c->TabOrder < 0 ? 1 << 20 : c->TabOrder, c);
    }
    int nextId = kFirstControlId;
    for (auto& [tab, c] : byTab) {
        const wchar_t* cls = L"BUTTON";
        DWORD cs = WS_CHILD | WS_VISIBLE | (c->TabOrder >= 0 ? WS_TABSTOP : 0);
        DWORD cx = 0;
        if (auto* e = dynamic_cast<TEdit*>(c)) {
            cls = L"EDIT";
            cs |= ES_AUTOHSCROLL | (e->ReadOnly ? ES_READONLY : 0);
            cx = WS_EX_CLIENTEDGE;
        } else {
            cs |= BS_PUSHBUTTON;
        }
        if (!c->Enabled()) cs |= WS_DISABLED;
        const int id = nextId++;
        HWND child =
            CreateWindowExW(cx, cls, ControlText(*c).c_str(), cs, c->Left, c->Top, c->Width, c->Height, hwnd,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
        if (!child) throw Exception("a control of the main window cannot be created: " + c->Name);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(*c)), FALSE);
        children_.push_back({c, child, id});
    }
}

HWND FormWindow::ChildOf(const TControl& control) const {
    for (const Child& child : children_) {
        if (child.control == &control) return child.hwnd;
    }
    return nullptr;
}

TControl* FormWindow::ControlById(int id) const {
    for (const Child& child : children_) {
        if (child.id == id) return child.control;
    }
    return nullptr;
}

HFONT FormWindow::FontOf(const TControl& control) {
    auto& slot = fonts_[&control];
    if (!slot) slot = MakeFont(control.Font);
    return slot.Get();
}

void FormWindow::Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // Transparent labels: only their text, over the picture.
    SetBkMode(dc, TRANSPARENT);
    paintDc_ = dc;
    RunGuarded([&] { form_.Paint(); });
    paintDc_ = nullptr;
    EndPaint(hwnd, &ps);
}

LRESULT FormWindow::Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT: Paint(hwnd); return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT: {
            TControl* c = ControlById(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            if (!c || !dynamic_cast<TEdit*>(c)) break;
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, ToColorRef(c->Font.Color));
            SetBkColor(dc, ToColorRef(c->Color));
            if (c->Color & 0x80000000u) return reinterpret_cast<LRESULT>(GetSysColorBrush(c->Color & 0xFF));
            break;
        }
        case WM_COMMAND: {
            if (HIWORD(wParam) != BN_CLICKED) break;
            int id = LOWORD(wParam);
            TControl* c = id == IDOK ? ControlById(GetDlgCtrlID(GetFocus())) : ControlById(id);
            if (auto* b = dynamic_cast<TButton*>(c)) {
                if (b->Enabled()) RunGuarded([&] { b->Click(); });
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            POINT p = ClientPoint(lParam);
            pressed_ = form_.LabelAt(p.x, p.y);
            SetCapture(hwnd);
            return 0;
        }
        case WM_LBUTTONUP: {
            ReleaseCapture();
            POINT p = ClientPoint(lParam);
            TLabel* pressed = pressed_;
            pressed_ = nullptr;
            if (pressed && form_.LabelAt(p.x, p.y) == pressed) RunGuarded([&] { pressed->Click(); });
            return 0;
        }
        case WM_SETCURSOR: {
            if (reinterpret_cast<HWND>(wParam) != hwnd || LOWORD(lParam) != HTCLIENT) break;
            ShowCursor();
            return TRUE;
        }
        case WM_DESTROY: {
            // The system destroys the window (closed by the user, or with this object): from now
            // on the object shows nothing.
            children_.clear();
            (void)window_.Release();
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (Application && Application->MainForm() == &form_) PostQuitMessage(0);
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

FormWindowPtr CreateFormWindow(TForm& form) {
    FormWindowPtr window(new FormWindow(form));
    window->Create();
    return window;
}

void* WindowHandle(const FormWindow& window) { return window.Hwnd(); }

void RunMessageLoop(FormWindow& window) {
    HWND hwnd = window.Hwnd();
    if (!hwnd) return;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    if (first) SetFocus(first);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        HWND main = window.Hwnd();
        if (main && IsDialogMessageW(main, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void SetBusy(FormWindow& window, bool busy) { window.SetBusy(busy); }

void ShowProgress(FormWindow& window, std::uint64_t done, std::uint64_t total) { window.ShowProgress(done, total); }

void Close(FormWindow& window) {
    if (window.Hwnd()) PostMessageW(window.Hwnd(), WM_CLOSE, 0, 0);
}

void UpdateText(FormWindow& window, TControl& control) {
    if (!window.Hwnd()) return;
    if (HWND shown = dynamic_cast<TForm*>(&control) ? window.Hwnd() : window.ChildOf(control)) {
        SetWindowTextW(shown, ControlText(control).c_str());
        return;
    }
    if (control.Windowed()) return;
    RECT r{control.Left, control.Top, control.Left + control.Width, control.Top + control.Height};
    InvalidateRect(window.Hwnd(), &r, TRUE);
}

void UpdateEnabled(FormWindow& window, TControl& control) {
    HWND shown = dynamic_cast<TForm*>(&control) ? window.Hwnd() : window.ChildOf(control);
    if (shown) EnableWindow(shown, control.Enabled() ? TRUE : FALSE);
}

void DrawBitmap(FormWindow& window, int x, int y, const TBitmap& picture) {
    HDC dc = window.PaintDc();
    if (!dc || picture.Empty()) return;
    const BitmapLayout& layout = picture.Layout();
    const auto* info = reinterpret_cast<const BITMAPINFO*>(picture.Image() + layout.infoOffset);
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(layout.width), static_cast<DWORD>(layout.height), 0, 0, 0,
                      static_cast<UINT>(layout.height), picture.Image() + layout.bitsOffset, info, DIB_RGB_COLORS);
}

void DrawLabel(FormWindow& window, const TLabel& label) {
    HDC dc = window.PaintDc();
    if (!dc) return;
    const std::wstring text = ControlText(label);
    const ScopedSelection font = SelectInto(dc, window.FontOf(label));
    SetTextColor(dc, ToColorRef(label.Font.Color));
    RECT r{label.Left, label.Top, label.Left + label.Width, label.Top + label.Height};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP);
}

bool MeasureText(FormWindow& window, const TLabel& label, int& width, int& height) {
    const ScopedWindowDc windowDc = GetWindowDc(window.Hwnd());
    if (!windowDc) return false;
    const HDC dc = windowDc.Get().dc;
    const std::wstring text = ControlText(label);
    const ScopedSelection font = SelectInto(dc, window.FontOf(label));
    SIZE size{};
    TEXTMETRICW tm{};
    bool ok = GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size) && GetTextMetricsW(dc, &tm);
    if (!ok) return false;
    width = size.cx;
    height = tm.tmHeight;
    return true;
}

void ShowMessageBox(TForm* owner, const std::string& text, const std::string& caption, MessageIcon icon) {
    HWND hwnd = owner ? static_cast<HWND>(owner->WindowHandle()) : nullptr;
    UINT type = MB_OK | (icon == MessageIcon::Error ? MB_ICONERROR : 0);
    MessageBoxW(hwnd, WideText(text, kProductCodePage).c_str(), WideText(caption, kProductCodePage).c_str(), type);
}

}  // namespace ui_backend
