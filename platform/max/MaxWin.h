#pragma once
#include <cstdint>
// Headless window model and the Win32 calls plug-ins make. A window is a host object with
// child controls by id; messages sent or posted to it are recorded.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MaxTypes.h"

namespace host {
class Window;
}
typedef host::Window* HWND;
typedef uint64_t WPARAM;
typedef int64_t LPARAM;
typedef int64_t LRESULT;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef const char* LPCSTR;
typedef void* HDC;
typedef void* HBRUSH;
typedef void* HBITMAP;
typedef void* HICON;
typedef void* HCURSOR;
typedef void* HFONT;
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);
typedef void* (*FARPROC)();

struct POINT {
    LONG x = 0, y = 0;
};
struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
};
struct IPoint2 {
    int x = 0, y = 0;
};

#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))

// Window messages.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_USER = 0x0400;
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;

// Control notifications and messages.
constexpr WORD BN_CLICKED = 0;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD EN_CHANGE = 0x0300;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr LRESULT CB_ERR = -1;
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETSEL = 0x0187;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETSELCOUNT = 0x0190;
constexpr UINT LB_GETSELITEMS = 0x0191;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr LRESULT LB_ERR = -1;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_ID = -12;
constexpr int GWLP_USERDATA = -21;
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;

// Message boxes.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_APPLMODAL = 0x0;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Process priority classes.
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x4000;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;

namespace host {

enum class ControlKind { Window, Dialog, Button, CheckBox, RadioButton, Edit, Static, ComboBox, ListBox, Spinner, ColorSwatch, CustButton, CustEdit, Slider, Custom };
const wchar_t* controlKindName(ControlKind k);

// How a list box selects: several lines (a click selects one, Ctrl adds one, Shift a range), or
// one line, which a click or the program puts in place of the one before.
enum class ListSelection { Extended, Single };

struct ControlTemplate {
    int id;
    ControlKind kind;
    std::wstring text;
    // What the dialog shows as the control's name (its caption or the label beside it).
    std::wstring label = {};
    ListSelection selection = ListSelection::Extended; // list boxes
};

struct Message {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool posted;
};

class CustomControlState;

using MessageHandler = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;

class Window {
public:
    Window(int id, ControlKind kind, Window* parent);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Direct child with that id, null when none.
    Window* child(int id) const;
    Window* addChild(int id, ControlKind kind, const std::wstring& text = {});
    // Messages that reached this window, in order.
    const std::vector<Message>& messages() const { return log; }
    int countMessages(UINT msg) const;

    int id;
    ControlKind kind;
    Window* parent;
    std::vector<std::unique_ptr<Window>> children;
    std::wstring text;
    std::wstring label; // the name the dialog shows for it (template); empty when none
    std::wstring tooltip;
    bool enabled = true;
    bool visible = true;
    // Check state of buttons; selected index of combo and list boxes.
    int check = 0;
    int selection = -1;
    std::vector<std::pair<std::wstring, LPARAM>> items;
    std::vector<char> selected; // list-box selection, by line
    ListSelection listSelection = ListSelection::Extended;
    MessageHandler handler;      // dialog or window procedure
    bool autoCreateChildren = false; // GetDlgItem makes missing controls (no template known)
    int dialogId = 0;
    HINSTANCE hInst = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR dlgUser = 0;
    LONG_PTR msgResult = 0;
    int invalidateCount = 0;
    bool paintPending = false;
    std::vector<Message> log;
    std::unique_ptr<CustomControlState> custom;
    // A window shown on screen: its client size, and what its procedure painted (WM_PAINT),
    // 0xRRGGBB per pixel, row by row, paintedWidth pixels wide.
    int clientWidth = 0;
    int clientHeight = 0;
    std::vector<uint32_t> painted;
    int paintedWidth = 0;
};

// Dialog templates: the controls a dialog id holds, per module.
void registerDialogTemplate(HINSTANCE hInst, int dialogId, std::vector<ControlTemplate> controls);
// String resources of a module. A lookup with a null module searches every module.
void setString(HINSTANCE hInst, int id, const std::wstring& text);
void removeStrings(HINSTANCE hInst);
const MCHAR* stringResource(HINSTANCE hInst, int id);

// Creates a dialog from its template (or empty, making controls on demand), calls the
// handler with WM_INITDIALOG and answers it. Top-level dialogs belong to the host until
// DestroyWindow.
HWND createDialog(HINSTANCE hInst, int dialogId, HWND parent, MessageHandler handler, LPARAM initParam);
// Delivers posted messages and pending paints; answers how many were delivered.
int pumpMessages();
// Every live top-level window.
std::vector<HWND> topLevelWindows();

// What a user does on a dialog: each changes the control and sends the dialog what
// Windows would send. Answer false when the control does not exist or is disabled.
bool clickButton(HWND dlg, int id);
bool selectComboItem(HWND dlg, int id, int index);
// Selects the first line with this text, in a list of several selected lines the first one not
// selected yet; it joins the selection, or replaces it in a single-selection list.
bool selectListItem(HWND dlg, int id, const std::wstring& text);
// Selects the line at index as a click does: a click alone (no Ctrl or Shift), the line in place
// of the selection.
bool selectListLine(HWND dlg, int id, int index);
// The client area of a window: the size set last (a window on screen follows its real size).
void clientSize(HWND h, int& width, int& height);
// Sets it and sends WM_SIZE (SIZE_RESTORED, width and height in the halves of lParam).
void setClientSize(HWND h, int width, int height);
// What a window's procedure painted: width x height pixels, 0xRRGGBB, row by row.
void setPaintedPixels(HWND h, int width, int height, std::vector<uint32_t> pixels);
// Unselects every line of a list box.
bool clearListSelection(HWND dlg, int id);
bool setEditText(HWND dlg, int id, const std::wstring& text);

struct MessageBoxRecord {
    HWND owner;
    std::wstring caption;
    std::wstring text;
    UINT type;
    int answer;
};
// Every message box shown so far, oldest first.
std::vector<MessageBoxRecord> messageBoxes();
// MessageBox for a text the log holds already: without a display the box takes its default
// answer without printing the text a second time.
int loggedMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
void clearMessageBoxes();

} // namespace host

// Win32 calls over the model.
HWND CreateDialogParam(HINSTANCE hInst, int templateId, HWND parent, DLGPROC proc, LPARAM param);
BOOL DestroyWindow(HWND h);
BOOL IsWindow(HWND h);
HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND h);
HWND GetParent(HWND h);
BOOL EnableWindow(HWND h, BOOL enable);
BOOL IsWindowEnabled(HWND h);
BOOL ShowWindow(HWND h, int cmd);
BOOL IsWindowVisible(HWND h);
LRESULT SendMessage(HWND h, UINT msg, WPARAM w, LPARAM l);
BOOL PostMessage(HWND h, UINT msg, WPARAM w, LPARAM l);
LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM w, LPARAM l);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM l);
BOOL SetWindowText(HWND h, LPCWSTR text);
int GetWindowText(HWND h, LPWSTR buf, int max);
int GetWindowTextLength(HWND h);
BOOL SetDlgItemText(HWND dlg, int id, LPCWSTR text);
UINT GetDlgItemText(HWND dlg, int id, LPWSTR buf, int max);
BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
BOOL CheckRadioButton(HWND dlg, int first, int last, int check);
LONG_PTR SetWindowLongPtr(HWND h, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtr(HWND h, int index);
BOOL InvalidateRect(HWND h, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND h);
int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int LoadString(HINSTANCE hInst, UINT id, LPWSTR buf, int max);

// Process and system.
void Sleep(DWORD ms);
HANDLE GetCurrentProcess();
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
DWORD GetPriorityClass(HANDLE process);
int _mkdir(const char* path);
int _wmkdir(const wchar_t* path);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL DisableThreadLibraryCalls(HMODULE module);
DWORD GetTickCount();

struct CRITICAL_SECTION {
    void* impl = nullptr;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
