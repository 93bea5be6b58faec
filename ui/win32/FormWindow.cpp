// The form's window: its class, its creation with the child windows in tab order, and its
// window procedure.
#include "ui/win32/FormWindow.h"

#include <commctrl.h>

#include "rtl/win32/Text.h"
#include "ui/win32/Fonts.h"

namespace ui_backend {

namespace {

constexpr int kFirstControlId = 100;
const wchar_t kFormClass[] = L"velkinPatchForm";

POINT ClientPoint(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The object comes with the window's creation, so that it sees the messages sent while the
    // window is being created.
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    FormWindow* window = FormWindow::Of(hwnd);
    if (!window) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return window->Handle(hwnd, msg, wParam, lParam);
}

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
    if (Application && !Application->IconName.empty()) wc.hIcon = LoadIconA(wc.hInstance, Application->IconName.c_str());
    wc.hCursor = nullptr;  // set by WM_SETCURSOR
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    RegisterClassExW(&wc);
    registered = true;
}

HCURSOR SystemCursor(WORD id) { return LoadCursorW(nullptr, MAKEINTRESOURCEW(id)); }
constexpr WORD kArrow = 32512, kWait = 32514, kHand = 32649;  // IDC_ARROW, IDC_WAIT, IDC_HAND

}  // namespace

std::wstring ControlText(const TControl& c) {
    return WideText(c.Caption(), dynamic_cast<const TEdit*>(&c) ? CP_ACP : kProductCodePage);
}

COLORREF ToColorRef(unsigned colour) {
    if (colour & 0x80000000u) return GetSysColor(static_cast<int>(colour & 0xFF));
    return static_cast<COLORREF>(colour);
}

void FormWindow::ShowCursor() {
    if (busy_) {
        SetCursor(SystemCursor(kWait));
        return;
    }
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(window_.Get(), &p);
    TLabel* l = LabelUnder(p);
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

void FormWindow::Create() {
    RegisterFormClass();
    style_ = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (form_.BorderStyle == bsSizeable) style_ |= WS_THICKFRAME;
    if (form_.BorderIcons.SystemMenu) style_ |= WS_SYSMENU;
    if (form_.BorderIcons.Minimize) style_ |= WS_MINIMIZEBOX;
    if (form_.BorderIcons.Maximize) style_ |= WS_MAXIMIZEBOX;
    exStyle_ = WS_EX_CONTROLPARENT;
    // Sized for the system DPI first, which is the primary screen's, where a centred window
    // opens; sized again when the window came to lie on a screen of another DPI.
    dpi_ = SystemDpi();
    SIZE size = WindowSize(dpi_);
    POINT at = Origin(size);
    window_.Reset(CreateWindowExW(exStyle_, kFormClass, ControlText(form_).c_str(), style_, at.x, at.y, size.cx,
                                  size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), this));
    if (!window_) Fatal(Exception("the main window cannot be created"));
    const HWND hwnd = window_.Get();
    if (const int dpi = WindowDpi(hwnd); dpi != dpi_) {
        dpi_ = dpi;
        size = WindowSize(dpi_);
        at = Origin(size);
        SetWindowPos(hwnd, nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Child windows in tab order, so that Tab walks them as the layout says (controls of the
    // same tab order, and those without one, in the order of the layout).
    const auto tabKey = [](const TControl* c) { return c->TabOrder < 0 ? 1 << 20 : c->TabOrder; };
    std::vector<TControl*> byTab;
    for (TControl* c : form_.Controls) {
        if (!c->Windowed()) continue;
        auto at = byTab.end();
        while (at != byTab.begin() && tabKey(*(at - 1)) > tabKey(c)) --at;
        byTab.insert(at, c);
    }
    int nextId = kFirstControlId;
    for (TControl* c : byTab) {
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
        const RECT r = Bounds(*c);
        HWND child = CreateWindowExW(cx, cls, ControlText(*c).c_str(), cs, r.left, r.top, r.right - r.left,
                                     r.bottom - r.top, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     GetModuleHandleW(nullptr), nullptr);
        if (!child) Fatal(Exception("a control of the main window cannot be created: " + c->Name));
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
    for (auto& [owner, font] : fonts_) {
        if (owner != &control) continue;
        if (!font) font = MakeFont(control.Font, dpi_);
        return font.Get();
    }
    fonts_.emplace_back(&control, MakeFont(control.Font, dpi_));
    return fonts_.back().second.Get();
}

RECT FormWindow::Bounds(const TControl& control) const {
    const int left = Scaled(control.Left, dpi_), top = Scaled(control.Top, dpi_);
    return RECT{left, top, left + Scaled(control.Width, dpi_), top + Scaled(control.Height, dpi_)};
}

TLabel* FormWindow::LabelUnder(POINT p) const {
    if (dpi_ == kLayoutDpi) return form_.LabelAt(p.x, p.y);
    const auto labels = form_.Labels();
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        const RECT r = Bounds(**it);
        if (PtInRect(&r, p)) return *it;
    }
    return nullptr;
}

SIZE FormWindow::WindowSize(int dpi) const {
    RECT r{0, 0, Scaled(form_.ClientWidth, dpi), Scaled(form_.ClientHeight, dpi)};
    if (Dpi().adjustForDpi) {
        Dpi().adjustForDpi(&r, style_, FALSE, exStyle_, static_cast<UINT>(dpi));
    } else {
        AdjustWindowRectEx(&r, style_, FALSE, exStyle_);
    }
    return SIZE{r.right - r.left, r.bottom - r.top};
}

POINT FormWindow::Origin(SIZE size) const {
    if (form_.Position != poScreenCenter) return POINT{Scaled(form_.Left, dpi_), Scaled(form_.Top, dpi_)};
    return POINT{(GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2, (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2};
}

void FormWindow::ApplyDpi(int dpi) {
    dpi_ = dpi;
    // The controls take their new fonts before the old ones go.
    const auto oldFonts = std::move(fonts_);
    fonts_.clear();
    for (const Child& child : children_) {
        const RECT r = Bounds(*child.control);
        SetWindowPos(child.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(child.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(*child.control)), TRUE);
    }
    InvalidateRect(window_.Get(), nullptr, TRUE);
}

void FormWindow::Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // Transparent labels: only their text, over the picture.
    SetBkMode(dc, TRANSPARENT);
    paintDc_ = dc;
    form_.Paint();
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
                if (b->Enabled()) b->Click();
            }
            return 0;
        }
        case WM_LBUTTONDOWN: {
            pressed_ = LabelUnder(ClientPoint(lParam));
            SetCapture(hwnd);
            return 0;
        }
        case WM_LBUTTONUP: {
            ReleaseCapture();
            TLabel* pressed = pressed_;
            pressed_ = nullptr;
            if (pressed && LabelUnder(ClientPoint(lParam)) == pressed) pressed->Click();
            return 0;
        }
        case WM_SETCURSOR: {
            if (reinterpret_cast<HWND>(wParam) != hwnd || LOWORD(lParam) != HTCLIENT) break;
            ShowCursor();
            return TRUE;
        }
        case kGetDpiScaledSize: {
            // The size for the new DPI is the layout's scaled, not the old size stretched.
            if (!window_ || !Dpi().adjustForDpi) break;
            *reinterpret_cast<SIZE*>(lParam) = WindowSize(LOWORD(wParam));
            return TRUE;
        }
        case kDpiChanged: {
            // Moved to a screen of another DPI (or its DPI changed): the system suggests where
            // the window goes at its new size.
            if (!window_) break;
            ApplyDpi(LOWORD(wParam));
            const RECT* r = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DESTROY: {
            // The system destroys the window (closed by the user, or with this object): from now
            // on the object shows nothing. A window that failed while being created never ran
            // the message loop, and must not end the one that shows its error.
            const bool made = window_.Get() == hwnd;
            children_.clear();
            (void)window_.Release();
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (made && Application && Application->MainForm() == &form_) PostQuitMessage(0);
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace ui_backend
