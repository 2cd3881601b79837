// Inside the windowing layer: the window records that both backends share,
// and the interface through which the common code reaches the backend.
//
// The records are the truth for everything the program set; the real backend
// mirrors them into Qt widgets and writes user input (typed text, ticks,
// list selections) back into them before it sends the matching message.
//
// Threads: the window thread alone creates, changes and destroys records,
// and a pointer from FindWindowRecord is good on that thread until the next
// call that may destroy a window.  Another thread reaches a record only
// through a WindowCanvasGuard, which shares it: `id` and `parent` (set
// before the record enters the table) under the table's lock, the canvas
// under `canvasMutex`, which the window thread takes to resize it.  Other
// threads call the backend only through ScreenUpdateRequested and
// MessagePosted.  Lock order: no canvas is locked while the table's lock
// is held.
#pragma once

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QString>

#include <chrono>
class QWidget;

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"

// The frame that a top-level window has around its client area when the real
// frame is not known (and always in the headless backend).
constexpr int32_t FRAME_SIDE = 8;
constexpr int32_t FRAME_TOP = 31;
constexpr int32_t FRAME_BOTTOM = 8;

struct WindowRecord {
    WindowId id = 0;
    WindowId parent = 0; // 0 for a top-level window
    ControlClass cls = ControlClass::Static;
    std::string className;
    bool programIcon = false;
    int32_t ctlId = 0;
    uint32_t style = 0;
    WindowProc proc = nullptr;
    Color background = 0;
    bool acceptsDrops = false;

    std::string text;
    FontId font = 0;
    bool enabled = true;
    bool visible = false;
    Rect rect;        // top-level: outer frame on screen; control: client coordinates of the parent
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    bool topmost = false;
    bool waitCursor = false;
    bool checked = false;
    std::vector<std::string> entries;
    int32_t curSel = -1;
    bool paintPending = false;
    std::vector<WindowId> children;
    std::map<uint32_t, uint32_t> timers; // id -> period in ms

    std::mutex canvasMutex; // held by whichever thread draws or resizes the canvas
    std::vector<uint32_t> canvasPixels;
    Surface canvas;
};

// Finds a live record; nullptr for 0, destroyed or unknown windows.
WindowRecord* FindWindowRecord(WindowId window);
// The top-level window a window belongs to (itself when top-level).
WindowRecord* TopLevelRecord(WindowId window);
// Resizes the canvas to the client size, keeping the top-left content and
// filling new parts with the window's background.
void ResizeCanvas(WindowRecord& w, int32_t width, int32_t height);
// The canvas of a top-level window sized by the fixed frame model from its
// outer rectangle.
void FitCanvasToFixedFrame(WindowRecord& w);
// Drops every window record (shutdown).
void ClearWindowTable();
void ClearMessageState();
void StopAcceptingHandedFiles();

// Dispatching posted messages from the queue shared by both backends.
struct PostedMessage {
    WindowId window = 0;
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
};
bool PopPostedMessage(PostedMessage& m);
void DispatchPosted(const PostedMessage& m);
// A thread that may post started (+1) or ended (-1).
void PostingThreadsChange(int delta);
// Waits until a message is queued (true), or until `until` has passed or,
// without it, until no thread is left that could post one (false).
bool WaitForPosted(std::optional<std::chrono::steady_clock::time_point> until);
// The answer a test set for message boxes (SetMessageBoxAnswer); 0 when none.
int ScriptedBoxAnswer(const MessageBoxRecord& box);

// Sends WM_PAINT to the window when a paint is pending for it.
void DispatchPendingPaint(WindowRecord& w);

QFont UiFont(FontId font);
// Fills the text room and text size of a native state from the widget.
void MeasureWidgetText(QWidget* widget, NativeWidgetState& out);
// Forgets every font and region (shutdown).
void ClearGraphicsTables();
void ClearFontTable();

// UTF-8 text and rectangles in Qt's terms.
inline QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
inline Rect ToRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

// A read-only image over the surface's pixels, without a copy.
QImage SurfaceImage(const Surface& s);

// Drawing helpers shared by the fills and the text.
// The part of `area` inside the surface and its clip region.
QRegion ClipArea(const Surface& s, const QRegion& area);
void FillArea(Surface& s, const QRegion& clipped, Color c);
// QPainter writes 0xFF into the unused top byte; surfaces keep it 0.
void ClearTopByte(Surface& s, const QRect& area);

// SDL's view of the sound devices (real backend, and headless with SDL sound).
bool SdlAudioReady();
int32_t SdlAudioDeviceCount(bool capture);
bool SdlAudioOutputName(int32_t index, std::string& name);
// "SDL <driver>", or why SDL has none.
std::string SdlAudioDriverName();

// One open wave output device of a backend.  Its calls are the window
// thread's; the device's own thread reads the queued bytes.
class WaveSink {
public:
    virtual ~WaveSink() = default;
    // Queues bytes behind those already queued; they play at once.  The
    // caller keeps them alive until Stop or the sink's end.
    virtual bool Queue(const uint8_t* data, uint32_t size) = 0;
    // Bytes heard so far since the sink was made or stopped.
    virtual uint32_t Heard() = 0;
    // Drops everything queued; Heard starts again from 0.
    virtual void Stop() = 0;
};

// A sink without hardware: the bytes are "heard" at the format's byte rate
// from the first Queue on.
std::unique_ptr<WaveSink> MakeClockWaveSink(const WaveFormat& format);
// SDL output device `device` (SDL's index; 0 is the default when SDL lists
// none); null with the result code when it cannot be opened.
std::unique_ptr<WaveSink> MakeSdlWaveSink(uint32_t device, const WaveFormat& format, uint32_t& result);
// Closes every open wave output device (shutdown): a handle never outlives
// the backend whose sink it holds.
void CloseAllWaveOut();

class UiBackend {
public:
    virtual ~UiBackend() = default;

    virtual void WindowCreated(WindowRecord&) {}
    virtual void WindowDestroyed(WindowRecord&) {}
    virtual void TextChanged(WindowRecord&) {}
    virtual void FontChanged(WindowRecord&) {}
    virtual void EnabledChanged(WindowRecord&) {}
    virtual void VisibleChanged(WindowRecord&) {}
    // The program moved or sized the window; rect holds the new outer rectangle.
    virtual void Moved(WindowRecord& w) = 0;
    virtual Rect OuterRect(WindowRecord& w) = 0;
    virtual Point ClientOrigin(WindowRecord& w) = 0; // screen position of client (0, 0)
    virtual void ZOrderChanged(WindowRecord&, ZOrder) {}
    virtual void CheckChanged(WindowRecord&) {}
    virtual void ListInserted(WindowRecord&, int32_t /*index*/) {}
    virtual void ListDeleted(WindowRecord&, int32_t /*index*/) {}
    virtual void ListReset(WindowRecord&) {}
    virtual void ListRefilled(WindowRecord&) {} // every entry may have changed
    virtual void SelectionChanged(WindowRecord&) {}
    virtual void CursorChanged(WindowRecord&) {}
    virtual void FocusRequested(WindowRecord&) {}
    virtual void TimerSet(WindowRecord&, uint32_t /*id*/) {}
    virtual void TimerKilled(WindowRecord&, uint32_t /*id*/) {}
    virtual void PaintRequested(WindowRecord&) {}
    // Any thread: show the canvas again without a WM_PAINT.
    virtual void ScreenUpdateRequested(WindowId) {}
    virtual void ScreenShowNow(WindowId) {}
    // Any thread: a message was queued.
    virtual void MessagePosted() {}
    virtual void QuitRequested(int) {}

    virtual int RunLoop() = 0;
    virtual void RunFor(uint32_t ms) = 0;
    virtual void Pump() = 0;
    virtual int ShowMessageBox(const MessageBoxRecord& box) = 0;
    virtual int32_t ShowMenu(WindowId owner, const std::vector<MenuItem>& items, Point screen) = 0;
    virtual Point CursorPos() = 0;
    virtual void SetCursorPos(Point) {}
    virtual bool NativeState(WindowRecord& w, NativeWidgetState& out) = 0;
    virtual bool GrabClient(WindowRecord& w, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) = 0;
    virtual bool UserClick(WindowRecord& w) = 0;
    virtual bool UserKey(WindowRecord& top, uint32_t key, uint32_t modifiers) = 0;
    virtual bool UserSelect(WindowRecord& w, int32_t index) = 0;
    virtual void UserMaximize(WindowRecord&) {}

    virtual int32_t ScreenWidth() = 0;
    virtual Rect ScreenWorkArea() = 0;
    virtual bool Desktop(std::string& out) = 0;
    virtual int32_t AudioDevices(bool capture) = 0;
    virtual bool AudioOutputName(int32_t index, std::string& name) = 0;
    // Which sound driver answers the device questions.
    virtual std::string AudioDriver() = 0;
    // Opens output device `device`; null with the result code when it fails.
    virtual std::unique_ptr<WaveSink> OpenWaveSink(uint32_t device, const WaveFormat& format, uint32_t& result) = 0;
};

UiBackend& Ui();
std::unique_ptr<UiBackend> MakeHeadlessBackend(const PlatformOptions& options);
std::unique_ptr<UiBackend> MakeQtBackend();

// Shared by both backends' user actions: what a click on a button sends
// (a check box has toggled already).
void SendClick(WindowRecord& control);
// A user selection change in a list box: updates the record and notifies.
void SendUserSelection(WindowRecord& list, int32_t index);
