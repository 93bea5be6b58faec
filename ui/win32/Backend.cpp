// The widget layer on real Windows windows. Texts of the product are code page 932 and are
// shown through the wide functions, so they read right whatever the system's ANSI code page;
// the edit box holds a path and is converted with the ANSI code page. The layout gives every size
// in pixels at 96 DPI; the window, its controls, their fonts and the picture are scaled from
// there to the window's DPI, and follow it when the window moves to a screen of another DPI.
#include "rtl/win32/Handles.h"
#include "rtl/win32/Text.h"
#include "rtl/win32/WinApi.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/Backend.h"

namespace {

constexpr int kFirstControlId = 100;
const wchar_t kFormClass[] = L"velkinPatchForm";

// The DPI at which the layout gives its sizes.
constexpr int kLayoutDpi = 96;
// Messages of newer systems (Windows 8.1 and 10), missing from older headers.
constexpr UINT kDpiChanged = 0x02E0, kGetDpiScaledSize = 0x02E4;

// A layout size at a DPI, rounded as MulDiv rounds (halves away from zero).
int Scaled(int value, int dpi) { return dpi == kLayoutDpi ? value : MulDiv(value, dpi, kLayoutDpi); }

// The DPI functions of newer systems, resolved at run time: the installer also runs where
// user32 lacks them, and imports nothing that an old system does not have.
struct DpiFunctions {
    UINT(WINAPI* dpiForWindow)(HWND) = nullptr;                                   // Windows 10 1607
    UINT(WINAPI* dpiForSystem)() = nullptr;                                       // Windows 10 1607
    BOOL(WINAPI* adjustForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;        // Windows 10 1607
};

template <class Function>
void Resolve(HMODULE library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

const DpiFunctions& Dpi() {
    static const DpiFunctions functions = [] {
        DpiFunctions f;
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        if (!user32) return f;
        Resolve(user32, "GetDpiForWindow", f.dpiForWindow);
        Resolve(user32, "GetDpiForSystem", f.dpiForSystem);
        Resolve(user32, "AdjustWindowRectExForDpi", f.adjustForDpi);
        return f;
    }();
    return functions;
}

// The screen's DPI as the process sees it: the system DPI (the primary screen's at log-on),
// 96 where the system scales the process as a bitmap.
int SystemDpi() {
    if (Dpi().dpiForSystem) return static_cast<int>(Dpi().dpiForSystem());
    const ScopedWindowDc screen = GetWindowDc(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen.Get().dc, LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : kLayoutDpi;
}

// The DPI of the screen that a window is on; the system DPI where the system knows no other.
int WindowDpi(HWND hwnd) {
    const int dpi = Dpi().dpiForWindow ? static_cast<int>(Dpi().dpiForWindow(hwnd)) : 0;
    return dpi > 0 ? dpi : SystemDpi();
}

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

// The font at a DPI: the layout's height (pixels at 96 DPI) scaled.
ScopedGdiObject<HFONT> MakeFont(const TFont& font, int dpi) {
    LOGFONTW lf{};
    lf.lfHeight = Scaled(font.Height, dpi);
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

// 32-bit pixels (blue, green, red, unused) in rows from the top, as a DIB section holds them.
struct Pixels {
    std::uint32_t* data = nullptr;
    int width = 0, height = 0;
};

// A DIB section of 32-bit pixels; holds nothing when the system gives none.
ScopedGdiObject<HBITMAP> MakePixels(HDC dc, int width, int height, Pixels& pixels) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    ScopedGdiObject<HBITMAP> bitmap(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap && bits) pixels = Pixels{static_cast<std::uint32_t*>(bits), width, height};
    return bits ? std::move(bitmap) : ScopedGdiObject<HBITMAP>();
}

// Fills `to` with `from` scaled to its size, each pixel weighted from the four source pixels
// around its centre. The system's own smoothing stretch is not done everywhere (Wine draws it
// as a plain stretch), so the same picture is drawn alike on every system.
void ScaleBilinear(const Pixels& from, const Pixels& to) {
    if (from.width <= 0 || from.height <= 0) return;
    // Source positions of the target's pixel centres, in 1/256 of a pixel, clamped to the edges.
    const auto positions = [](int fromSize, int toSize) {
        std::vector<std::pair<int, std::uint32_t>> at(static_cast<size_t>(toSize));  // first pixel, weight of the next
        for (int i = 0; i < toSize; ++i) {
            const long long p = ((2LL * i + 1) * fromSize * 256) / (2LL * toSize) - 128;
            const long long clamped = p < 0 ? 0 : p > (fromSize - 1) * 256LL ? (fromSize - 1) * 256LL : p;
            int first = static_cast<int>(clamped >> 8);
            auto weight = static_cast<std::uint32_t>(clamped & 0xFF);
            if (first >= fromSize - 1) first = fromSize - 1, weight = 0;
            at[static_cast<size_t>(i)] = {first, weight};
        }
        return at;
    };
    const auto xs = positions(from.width, to.width), ys = positions(from.height, to.height);
    // Two of the pixel's bytes at a time, each in a 16-bit lane: blue and red, then green.
    const auto mix = [](std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
        const std::uint32_t keep = 256 - weight;
        const std::uint32_t blueRed = ((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight + 0x800080u) >> 8;
        const std::uint32_t green = ((a & 0xFF00u) * keep + (b & 0xFF00u) * weight + 0x8000u) >> 8;
        return (blueRed & 0xFF00FFu) | (green & 0xFF00u);
    };
    for (int y = 0; y < to.height; ++y) {
        const auto [row, wy] = ys[static_cast<size_t>(y)];
        const std::uint32_t* upper = from.data + static_cast<size_t>(row) * static_cast<size_t>(from.width);
        const std::uint32_t* lower = wy ? upper + from.width : upper;
        std::uint32_t* out = to.data + static_cast<size_t>(y) * static_cast<size_t>(to.width);
        for (int x = 0; x < to.width; ++x) {
            const auto [column, wx] = xs[static_cast<size_t>(x)];
            const int next = wx ? column + 1 : column;
            out[x] = mix(mix(upper[column], upper[next], wx), mix(lower[column], lower[next], wx), wy);
        }
    }
}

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
    // The control's font at the window's DPI.
    HFONT FontOf(const TControl& control);
    // The window's DPI, to which the layout's sizes are scaled.
    int DpiNow() const { return dpi_; }
    // Where the control lies in the client area, in pixels at the window's DPI.
    RECT Bounds(const TControl& control) const;
    // Draws the picture scaled to a size, smoothed, from a copy made once per picture and size;
    // false when the copy cannot be made.
    bool DrawScaledPicture(HDC dc, int x, int y, SIZE size, const TBitmap& picture);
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
    // The label under a client point (pixels), the topmost one where labels overlap; null when none is.
    TLabel* LabelUnder(POINT p) const;
    // Sizes and places the window's controls and fonts for a DPI; the window itself is sized by the caller.
    void ApplyDpi(int dpi);
    // The outer size of the window whose client area is the layout's at a DPI.
    SIZE WindowSize(int dpi) const;
    // Where the window of that outer size opens: centred on the screen, or the layout's place.
    POINT Origin(SIZE size) const;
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
    int dpi_ = kLayoutDpi;
    DWORD style_ = 0, exStyle_ = 0;
    // The picture scaled for the window's DPI, and what it was made from.
    ScopedGdiObject<HBITMAP> scaledPicture_;
    const unsigned char* scaledFrom_ = nullptr;
    SIZE scaledSize_{};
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

}  // namespace ui_backend

namespace {

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The object comes with the window's creation, so that it sees the messages sent while the
    // window is being created.
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    ui_backend::FormWindow* window = ui_backend::FormWindow::Of(hwnd);
    if (!window) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return window->Handle(hwnd, msg, wParam, lParam);
}

}  // namespace

namespace ui_backend {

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
    if (!window_) throw Exception("the main window cannot be created");
    const HWND hwnd = window_.Get();
    if (const int dpi = WindowDpi(hwnd); dpi != dpi_) {
        dpi_ = dpi;
        size = WindowSize(dpi_);
        at = Origin(size);
        SetWindowPos(hwnd, nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }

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
        const RECT r = Bounds(*c);
        HWND child = CreateWindowExW(cx, cls, ControlText(*c).c_str(), cs, r.left, r.top, r.right - r.left,
                                     r.bottom - r.top, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     GetModuleHandleW(nullptr), nullptr);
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
    if (!slot) slot = MakeFont(control.Font, dpi_);
    return slot.Get();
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

bool FormWindow::DrawScaledPicture(HDC dc, int x, int y, SIZE size, const TBitmap& picture) {
    const ScopedMemoryDc memory(CreateCompatibleDC(dc));
    if (!memory) return false;
    if (!scaledPicture_ || scaledFrom_ != picture.Image() || scaledSize_.cx != size.cx || scaledSize_.cy != size.cy) {
        scaledPicture_.Reset();
        const BitmapLayout& layout = picture.Layout();
        // The picture as 32-bit pixels first (the system reads every format it has), then scaled.
        Pixels source;
        ScopedGdiObject<HBITMAP> copy = MakePixels(dc, layout.width, layout.height, source);
        Pixels target;
        ScopedGdiObject<HBITMAP> scaled = MakePixels(dc, size.cx, size.cy, target);
        if (!copy || !scaled) return false;
        {
            const ScopedSelection selected = SelectInto(memory.Get(), copy.Get());
            if (!SetDIBitsToDevice(memory.Get(), 0, 0, static_cast<DWORD>(layout.width),
                                   static_cast<DWORD>(layout.height), 0, 0, 0, static_cast<UINT>(layout.height),
                                   picture.Image() + layout.bitsOffset,
                                   reinterpret_cast<const BITMAPINFO*>(picture.Image() + layout.infoOffset),
                                   DIB_RGB_COLORS)) {
                return false;
            }
        }
        GdiFlush();
        ScaleBilinear(source, target);
        scaledPicture_ = std::move(scaled);
        scaledFrom_ = picture.Image();
        scaledSize_ = size;
    }
    const ScopedSelection selected = SelectInto(memory.Get(), scaledPicture_.Get());
    return BitBlt(dc, x, y, size.cx, size.cy, memory.Get(), 0, 0, SRCCOPY) != FALSE;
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
            pressed_ = LabelUnder(ClientPoint(lParam));
            SetCapture(hwnd);
            return 0;
        }
        case WM_LBUTTONUP: {
            ReleaseCapture();
            TLabel* pressed = pressed_;
            pressed_ = nullptr;
            if (pressed && LabelUnder(ClientPoint(lParam)) == pressed) RunGuarded([&] { pressed->Click(); });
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
    const RECT r = window.Bounds(control);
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
    const BYTE* bits = picture.Image() + layout.bitsOffset;
    const int dpi = window.DpiNow();
    if (dpi == kLayoutDpi) {
        SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(layout.width), static_cast<DWORD>(layout.height), 0, 0, 0,
                          static_cast<UINT>(layout.height), bits, info, DIB_RGB_COLORS);
        return;
    }
    // Scaled like the layout, and smoothed.
    const int left = Scaled(x, dpi), top = Scaled(y, dpi);
    const SIZE size{Scaled(x + layout.width, dpi) - left, Scaled(y + layout.height, dpi) - top};
    if (window.DrawScaledPicture(dc, left, top, size, picture)) return;
    StretchDIBits(dc, left, top, size.cx, size.cy, 0, 0, layout.width, layout.height, bits, info, DIB_RGB_COLORS,
                  SRCCOPY);
}

void DrawLabel(FormWindow& window, const TLabel& label) {
    HDC dc = window.PaintDc();
    if (!dc) return;
    const std::wstring text = ControlText(label);
    const ScopedSelection font = SelectInto(dc, window.FontOf(label));
    SetTextColor(dc, ToColorRef(label.Font.Color));
    RECT r = window.Bounds(label);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP);
}

bool MeasureText(FormWindow& window, const TLabel& label, int& width, int& height) {
    const ScopedWindowDc windowDc = GetWindowDc(window.Hwnd());
    if (!windowDc) return false;
    const HDC dc = windowDc.Get().dc;
    const std::wstring text = ControlText(label);
    // Measured in the layout's font: a label's size is kept in layout pixels, like its place,
    // and scaled with them.
    ScopedGdiObject<HFONT> layoutFont;
    if (window.DpiNow() != kLayoutDpi) layoutFont = MakeFont(label.Font, kLayoutDpi);
    const ScopedSelection font = SelectInto(dc, layoutFont ? layoutFont.Get() : window.FontOf(label));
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
