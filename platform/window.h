// Windows, child controls, messages and the message loop.
//
// The program above this layer is written as window procedures that receive
// numbered messages.  Both backends (the Qt one and the headless one) turn
// their input into these messages and call the procedures on the window
// thread.
//
// Threads: every call here is the window thread's, except PostMessage,
// PostOpenFiles and WindowCanvasGuard, which any thread may use.  A thread
// that posts or draws has ended before PlatformShutdown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics.h"
#include "platform/types.h"

// Message numbers.
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
// The wheel: wparam's low word the mouse keys, its high word the signed
// turn (WHEEL_DELTA per notch, forward positive); lparam the pointer in
// client coordinates.
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr int32_t WHEEL_DELTA = 120;
// A key pressed while the window or one of its controls other than an edit
// box has the focus: wparam the key (VK_* or 'A'..'Z'), lparam its KEYMOD_* bits.
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_DROPFILES = 0x0233;
// The program's own messages are numbered from here.
constexpr uint32_t WM_APP = 0x8000;

// Notification codes carried in the high word of WM_COMMAND's word parameter.
constexpr uint16_t BN_CLICKED = 0;
constexpr uint16_t LBN_SELCHANGE = 1;

// Mouse-key bits of the pointer messages' word parameter.
constexpr uintptr_t MK_LBUTTON = 0x0001;
constexpr uintptr_t MK_SHIFT = 0x0004;

// The pointer messages carry x in the low and y in the high 16 bits.
constexpr intptr_t MakePointParam(int32_t x, int32_t y) {
    return static_cast<intptr_t>(MakeWord(static_cast<uint16_t>(x), static_cast<uint16_t>(y)));
}

using WindowProc = intptr_t (*)(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam);

enum class ControlClass { Button, Static, Edit, ListBox };

// Control styles.
constexpr uint32_t CTL_VISIBLE = 0x0001;
constexpr uint32_t CTL_SUNKEN = 0x0002;      // client-edge frame
constexpr uint32_t CTL_CHECKBOX = 0x0004;    // BUTTON: auto check box instead of push button
constexpr uint32_t CTL_MULTILINE = 0x0008;   // EDIT
constexpr uint32_t CTL_AUTOHSCROLL = 0x0010; // EDIT
constexpr uint32_t CTL_VSCROLL = 0x0020;     // LISTBOX
constexpr uint32_t CTL_SORTED = 0x0040;      // LISTBOX: sorted without regard to case
constexpr uint32_t CTL_NOTIFY = 0x0080;      // LISTBOX: sends LBN_SELCHANGE

struct TopLevelDesc {
    const char* className = "";
    const char* title = "";
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool visible = false;
    bool acceptsDrops = false;
    Color background = Rgb(240, 240, 240);
    bool programIcon = false; // the program's own icon instead of the desktop's default
    WindowProc proc = nullptr;
};

// Makes a top-level window; its procedure receives WM_CREATE before this returns.
WindowId CreateTopLevelWindow(const TopLevelDesc& desc);
WindowId CreateControl(WindowId parent, ControlClass cls, int32_t id, std::string_view caption,
                       int32_t x, int32_t y, int32_t width, int32_t height, uint32_t style);
// Sends WM_DESTROY to a top-level window, then removes it with its children.
void DestroyWindow(WindowId window);

WindowId GetDlgItem(WindowId parent, int32_t id);
int32_t GetDlgCtrlID(WindowId control);
WindowId GetParent(WindowId control);
std::vector<WindowId> ChildWindows(WindowId parent); // in creation order
ControlClass GetControlClass(WindowId control);
uint32_t GetControlStyle(WindowId control);
std::string GetWindowClassName(WindowId window); // "BUTTON", "STATIC", "EDIT", "LISTBOX" or the top-level class

void SetWindowText(WindowId window, std::string_view text);
std::string GetWindowText(WindowId window);
void SetControlFont(WindowId control, FontId font);
void EnableWindow(WindowId window, bool enable);
bool IsWindowEnabled(WindowId window);
// show = SW_SHOWNORMAL, !show = SW_HIDE.  A top-level window receives WM_SHOWWINDOW first.
void ShowWindow(WindowId window, bool show);
bool IsWindowVisible(WindowId window);

// Top-level windows: screen coordinates of the outer frame.  Controls: client
// coordinates of their parent.
Rect GetWindowRect(WindowId window);
Rect GetClientRect(WindowId window); // (0, 0, width, height) of the client area
void MoveWindow(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
enum class ZOrder { Top, Topmost, NoTopmost };
void SetWindowZOrder(WindowId window, ZOrder order);
bool IsWindowTopmost(WindowId window);

// Schedules one WM_PAINT for the window (repeated calls before it runs merge).
void InvalidateWindow(WindowId window);
// For a long command that runs inside its handler: runs the window's pending
// WM_PAINT now, and puts its canvas on the screen now.
void PaintPendingNow(WindowId window);
void ShowCanvasNow(WindowId window);

// The window's persistent canvas, client-sized.  Drawing "on the window"
// draws here; the backend shows it on the next repaint.  Window thread
// only: for WM_PAINT handlers (which order themselves with any other
// drawing thread by a lock of their own) and for looking; drawing anywhere
// else holds a WindowCanvasGuard.
Surface& WindowCanvas(WindowId window);

// The canvas held for drawing, from any thread: locked, and its window's
// record kept, until the guard goes; then the screen is updated.  A window
// destroyed meanwhile goes when the guard does, so a destroy never waits
// for a drawing thread; one already gone gives an empty canvas.  The lock is
// not recursive: while a thread holds a guard it takes no other and does
// not paint (PaintPendingNow, ShowCanvasNow).
struct WindowRecord;
class WindowCanvasGuard {
public:
    explicit WindowCanvasGuard(WindowId window);
    ~WindowCanvasGuard();
    WindowCanvasGuard(const WindowCanvasGuard&) = delete;
    WindowCanvasGuard& operator=(const WindowCanvasGuard&) = delete;
    Surface& Canvas() { return *canvas_; }

private:
    std::shared_ptr<WindowRecord> record_;
    Surface none_;
    Surface* canvas_ = &none_;
};

// Buttons.
bool ButtonGetCheck(WindowId button);
void ButtonSetCheck(WindowId button, bool checked);

// List boxes.  A sorted list inserts without regard to case; duplicates stay.
void ListBoxReset(WindowId list);
int32_t ListBoxAdd(WindowId list, std::string_view text); // index of the new entry
// Adds the texts as ListBoxAdd would one after another, in one go: a long
// list is sorted once instead of shifted at every entry.
void ListBoxAddAll(WindowId list, const std::vector<std::string>& texts);
int32_t ListBoxCount(WindowId list);
std::string ListBoxText(WindowId list, int32_t index);    // "" for a bad index
int32_t ListBoxCurSel(WindowId list);                     // -1 when nothing is selected
void ListBoxSetCurSel(WindowId list, int32_t index);      // -1 clears; sends no notification
// Selects the first entry that begins with prefix (case-insensitive), searching
// from the entry after `after` to the end and then from the start; returns its
// index or -1 (the selection is then unchanged).
int32_t ListBoxSelectString(WindowId list, int32_t after, std::string_view prefix);
void ListBoxDelete(WindowId list, int32_t index);

// Messages.
intptr_t SendMessage(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void PostMessage(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t DefWindowProc(WindowId window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Runs until PostQuitMessage; returns its exit code.
int RunMessageLoop();
void PostQuitMessage(int exitCode);

// A second thread of the program; it talks to the window thread by posting.
// While one runs, the headless loop waits for what it posts instead of ending.
// Null when no thread could be had.
struct ProgramThread;
ProgramThread* CreateThread(void (*routine)());
// Waits for the thread's end and frees it; thread is null afterwards.
void JoinThread(ProgramThread*& thread);

// Timers: WM_TIMER with the identifier in wparam every period ms.
void SetTimer(WindowId window, uint32_t id, uint32_t periodMs);
void KillTimer(WindowId window, uint32_t id);

// Keyboard focus: the control that receives the keys the user types.
void SetFocus(WindowId control);

// Pointer.
void SetCapture(WindowId window);
void ReleaseCapture();
Point GetCursorPos(); // screen coordinates
Point ClientToScreen(WindowId window, Point p);
void SetWaitCursor(WindowId window, bool wait); // class cursor and current cursor

// Dropped files (WM_DROPFILES carries the DropId in wparam).
std::vector<std::string> DragQueryFiles(DropId drop);
Point DragQueryPoint(DropId drop); // client coordinates of the window dropped on
void DragFinish(DropId drop);
// Files opened from outside the window (command line, a later start, a file
// manager's "open with") arrive as WM_DROPFILES at a point on no control.
// Any thread may post them.
constexpr Point kNoDropPoint{-1, -1};
void PostOpenFiles(WindowId window, const std::vector<std::string>& paths);
// A later start hands its files to the holder of the single-instance lock
// `name` (false when no one took them); the holder, once it accepts, posts
// each handed batch to `window` until PlatformShutdown.
bool HandFilesToInstance(std::string_view name, const std::vector<std::string>& paths);
void AcceptHandedFiles(std::string_view name, WindowId window);

// Keys.
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_SPACE = 0x20;
constexpr uint32_t VK_PRIOR = 0x21; // Page Up
constexpr uint32_t VK_NEXT = 0x22;  // Page Down
constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_UP = 0x26;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DOWN = 0x28;
constexpr uint32_t VK_DELETE = 0x2E;
constexpr uint32_t VK_F1 = 0x70;
constexpr uint32_t KEYMOD_SHIFT = 1;
constexpr uint32_t KEYMOD_CTRL = 2;

// Message boxes.
constexpr uint32_t MB_OK = 0x0000;
constexpr uint32_t MB_OKCANCEL = 0x0001;
constexpr uint32_t MB_YESNO = 0x0004;
constexpr uint32_t MB_ICONERROR = 0x0010;
constexpr uint32_t MB_ICONQUESTION = 0x0020;
constexpr uint32_t MB_ICONWARNING = 0x0030;
constexpr uint32_t MB_ICONINFORMATION = 0x0040;
constexpr uint32_t MB_TOPMOST = 0x40000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
// Modal; owner may be 0.  Returns the button pressed.
int MessageBox(WindowId owner, std::string_view text, std::string_view caption, uint32_t flags);

// Popup menus.
struct MenuItem {
    std::string text; // "&" marks the mnemonic
    int32_t command = 0;
    bool ticked = false;
    bool disabled = false;
    bool separator = false;
};
// Shows the menu at the screen point, vertically centred on it, and returns
// the chosen command, or 0 when the menu was closed without a choice.
int32_t TrackPopupMenu(WindowId owner, const std::vector<MenuItem>& items, Point screen);
