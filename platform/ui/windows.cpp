// The window table: top-level windows and their controls, as records that
// both backends share (see ui_internal.h).
#include <algorithm>
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace {

// Other threads reach the canvases through the table, so lookups lock; a
// record is shared so that a canvas guard keeps it alive past its removal.
std::mutex gTableMutex;
// Ordered by id, and ids only count up from 1, so a walk over the table meets windows in the order
// they were created.
std::map<WindowId, std::shared_ptr<WindowRecord>> gWindows;
// Zero is never handed out: it means "no window" in results, and as a record's parent it marks a
// top-level window.
WindowId gNextWindow = 1;

const char* ControlClassName(ControlClass cls) {
    switch (cls) {
    case ControlClass::Button: return "BUTTON";
    case ControlClass::Static: return "STATIC";
    case ControlClass::Edit: return "EDIT";
    case ControlClass::ListBox: return "LISTBOX";
    }
    return "";
}

// The parent is set before the record is in the table: a canvas guard on
// another thread walks it.
WindowRecord& AddRecord(WindowId parent) {
    std::lock_guard lock(gTableMutex);
    auto rec = std::make_shared<WindowRecord>();
    rec->id = gNextWindow++;
    rec->parent = parent;
    // Taken before the move leaves rec null. The record itself lives on the heap, so the reference
    // holds until the table and any canvas guard have let go.
    WindowRecord& ref = *rec;
    gWindows[ref.id] = std::move(rec);
    return ref;
}

// A thread that holds the canvas keeps the record until it lets go.
void RemoveRecord(WindowId id) {
    std::lock_guard lock(gTableMutex);
    gWindows.erase(id);
}

// The top-level record a window belongs to, shared with the caller.
std::shared_ptr<WindowRecord> PinTopLevelRecord(WindowId window) {
    // One lock covers the whole climb, so no record on the path can go between two steps. The map
    // is searched directly because FindWindowRecord would lock the same mutex again. A missing
    // ancestor ends the climb with null.
    std::lock_guard lock(gTableMutex);
    for (auto it = gWindows.find(window); it != gWindows.end(); it = gWindows.find(it->second->parent)) {
        if (it->second->parent == 0) return it->second;
    }
    return nullptr;
}

// The pointer is compared as well as the id, so the answer is about this very record.
bool InTable(const WindowRecord& w) {
    std::lock_guard lock(gTableMutex);
    auto it = gWindows.find(w.id);
    return it != gWindows.end() && it->second.get() == &w;
}

// The lookup behind the list box calls: null for an unknown id, a top-level window or another
// class of control, which those calls turn into a no-op or an empty result.
WindowRecord* ListRecord(WindowId list) {
    WindowRecord* w = FindWindowRecord(list);
    if (!w || w->parent == 0 || w->cls != ControlClass::ListBox) return nullptr;
    return w;
}

int CompareNoCase(const std::string& a, std::string_view b) {
    return QString::compare(ToQString(a), ToQString(b), Qt::CaseInsensitive);
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return ToQString(text).startsWith(ToQString(prefix), Qt::CaseInsensitive);
}

// Sorted lists put a new entry after every entry that does not sort after it,
// so duplicates keep their order of arrival.
int32_t SortedInsertIndex(const WindowRecord& list, std::string_view text) {
    // Finds the first entry that sorts after text, which needs the entries to be in order already.
    // With "a", "B", "c" and the text "b", that entry is "c", so the index is 2, behind the equal
    // "B".
    auto at = std::upper_bound(list.entries.begin(), list.entries.end(), text,
                               [](std::string_view t, const std::string& e) { return CompareNoCase(e, t) > 0; });
    return static_cast<int32_t>(at - list.entries.begin());
}

// The entries in sorted order, equal ones in the order they stand now: what
// adding them one by one with SortedInsertIndex gives.  Each text becomes a
// QString once instead of at every comparison.
void SortEntries(WindowRecord& list) {
    std::vector<QString> keys;
    keys.reserve(list.entries.size());
    for (const std::string& e : list.entries) keys.push_back(ToQString(e));
    // The sort moves old indexes, not strings, so that the selection can be followed. Entries "b",
    // "A", "a" give the order 1, 2, 0; a selection at 0 is found again at k = 2.
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto less = [&keys](size_t a, size_t b) { return QString::compare(keys[a], keys[b], Qt::CaseInsensitive) < 0; };
    // A list file that the program wrote is in order already.
    if (std::is_sorted(order.begin(), order.end(), less)) return;
    // Has to be stable, or entries that differ only in case could swap places.
    std::stable_sort(order.begin(), order.end(), less);
    std::vector<std::string> sorted;
    sorted.reserve(order.size());
    // Stays -1 when nothing was selected, as no old index equals -1.
    int32_t sel = -1;
    for (size_t k = 0; k < order.size(); ++k) {
        if (static_cast<int32_t>(order[k]) == list.curSel) sel = static_cast<int32_t>(k);
        sorted.push_back(std::move(list.entries[order[k]]));
    }
    list.entries = std::move(sorted);
    list.curSel = sel;
}

} // namespace

// The lock ends with the call, so the bare pointer is good only until the record is removed. That
// suits the window thread, which looks again after each message that may have destroyed the
// window; a drawing thread pins the record instead.
WindowRecord* FindWindowRecord(WindowId window) {
    std::lock_guard lock(gTableMutex);
    auto it = gWindows.find(window);
    return it == gWindows.end() ? nullptr : it->second.get();
}

WindowRecord* TopLevelRecord(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    while (w && w->parent != 0) w = FindWindowRecord(w->parent);
    return w;
}

// Sets the client size and fits the canvas to it. The part common to both sizes keeps its pixels,
// anchored at the top left, and new area gets the background colour. Negative sizes count as 0.
void ResizeCanvas(WindowRecord& w, int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // A guard on another thread may be drawing into the pixels replaced below, so this waits for
    // it. The thread that holds the guard must not get here itself.
    std::lock_guard lock(w.canvasMutex);
    w.clientWidth = width;
    w.clientHeight = height;
    if (width == w.canvas.width && height == w.canvas.height) return;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), w.background);
    int32_t keepW = std::min(width, w.canvas.width);
    int32_t keepH = std::min(height, w.canvas.height);
    for (int32_t y = 0; y < keepH; ++y) {
        // Old and new rows differ in length, so they are copied one by one. From 4x3 to 6x2, two
        // rows of 4 pixels are kept, and row 1 goes from offset 4 to offset 6.
        std::memcpy(&pixels[static_cast<size_t>(y) * width], &w.canvasPixels[static_cast<size_t>(y) * w.canvas.width],
                    static_cast<size_t>(keepW) * 4);
    }
    w.canvasPixels = std::move(pixels);
    w.canvas.width = width;
    w.canvas.height = height;
    // The move has replaced the storage, so the surface must point at the new one; an empty canvas
    // has a null pointer.
    w.canvas.pixels = w.canvasPixels.empty() ? nullptr : w.canvasPixels.data();
}

// Derives the client size from the outer rectangle by taking off the fixed frame; a window smaller
// than its frame ends up with an empty canvas.
void FitCanvasToFixedFrame(WindowRecord& w) {
    ResizeCanvas(w, w.rect.right - w.rect.left - 2 * FRAME_SIDE, w.rect.bottom - w.rect.top - FRAME_TOP - FRAME_BOTTOM);
}

// Drops the records without WM_DESTROY and without telling the backend. The id counter runs on, so
// an old id does not come to name a new window.
void ClearWindowTable() {
    std::lock_guard lock(gTableMutex);
    gWindows.clear();
}

WindowId CreateTopLevelWindow(const TopLevelDesc& desc) {
    WindowRecord& w = AddRecord(0);
    w.className = desc.className;
    w.text = desc.title;
    w.proc = desc.proc;
    // Set before the canvas is made, which is filled with this colour; only the low 24 bits are
    // kept.
    w.background = desc.background & 0xFFFFFF;
    w.acceptsDrops = desc.acceptsDrops;
    w.programIcon = desc.programIcon;
    w.rect = {desc.x, desc.y, desc.x + desc.width, desc.y + desc.height};
    FitCanvasToFixedFrame(w);
    // Copied because the WM_CREATE handler may destroy the window, which would leave w dangling.
    // The id is returned even then, and lookups with it find nothing.
    WindowId id = w.id;
    Ui().WindowCreated(w);
    SendMessage(id, WM_CREATE, 0, 0);
    if (desc.visible && FindWindowRecord(id)) ShowWindow(id, true);
    return id;
}

// Returns 0 when the parent does not exist. A control has no canvas of its own, and its client
// area is its whole rectangle. Its id joins the parent's list before the backend hears of it.
WindowId CreateControl(WindowId parent, ControlClass cls, int32_t id, std::string_view caption, int32_t x, int32_t y,
                       int32_t width, int32_t height, uint32_t style) {
    WindowRecord* p = FindWindowRecord(parent);
    if (!p) return 0;
    WindowRecord& w = AddRecord(parent);
    w.cls = cls;
    w.className = ControlClassName(cls);
    w.ctlId = id;
    w.style = style;
    w.text = caption;
    w.visible = (style & CTL_VISIBLE) != 0;
    w.rect = {x, y, x + width, y + height};
    w.clientWidth = width;
    w.clientHeight = height;
    p->children.push_back(w.id);
    Ui().WindowCreated(w);
    return w.id;
}

void DestroyWindow(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w) return;
    if (w->parent == 0) {
        SendMessage(window, WM_DESTROY, 0, 0);
        w = FindWindowRecord(window); // the procedure may have destroyed it already
        if (!w) return;
        if (CaptureWindow() == window) ReleaseCapture();
        // Walks a copy, since destroying a child erases it from the list being walked.
        for (WindowId child : std::vector<WindowId>(w->children)) DestroyWindow(child);
        for (auto& [timerId, period] : w->timers) Ui().TimerKilled(*w, timerId);
        w->timers.clear();
    } else if (WindowRecord* p = FindWindowRecord(w->parent)) {
        std::erase(p->children, window);
    }
    // The backend is told while the record still exists; w must not be used after the removal
    // below.
    Ui().WindowDestroyed(*w);
    RemoveRecord(window);
}

// When several children share an id, the one created first is found.
WindowId GetDlgItem(WindowId parent, int32_t id) {
    WindowRecord* p = FindWindowRecord(parent);
    if (!p) return 0;
    for (WindowId child : p->children) {
        WindowRecord* c = FindWindowRecord(child);
        if (c && c->ctlId == id) return child;
    }
    return 0;
}

int32_t GetDlgCtrlID(WindowId control) {
    WindowRecord* w = FindWindowRecord(control);
    return w ? w->ctlId : 0;
}

WindowId GetParent(WindowId control) {
    WindowRecord* w = FindWindowRecord(control);
    return w ? w->parent : 0;
}

// Hands out a copy, so the caller may create or destroy children while going through it.
std::vector<WindowId> ChildWindows(WindowId parent) {
    WindowRecord* p = FindWindowRecord(parent);
    return p ? p->children : std::vector<WindowId>{};
}

ControlClass GetControlClass(WindowId control) {
    WindowRecord* w = FindWindowRecord(control);
    return w ? w->cls : ControlClass::Static;
}

uint32_t GetControlStyle(WindowId control) {
    WindowRecord* w = FindWindowRecord(control);
    return w ? w->style : 0;
}

std::string GetWindowClassName(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    return w ? w->className : std::string();
}

std::vector<WindowId> TopLevelWindows() {
    std::vector<WindowId> out;
    std::lock_guard lock(gTableMutex);
    for (auto& [id, w] : gWindows) {
        if (w->parent == 0) out.push_back(id);
    }
    return out;
}

void SetWindowText(WindowId window, std::string_view text) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w) return;
    w->text = text;
    Ui().TextChanged(*w);
}

std::string GetWindowText(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    return w ? w->text : std::string();
}

void SetControlFont(WindowId control, FontId font) {
    WindowRecord* w = FindWindowRecord(control);
    if (!w) return;
    w->font = font;
    Ui().FontChanged(*w);
}

// An unchanged state returns early, so the backend hears only of real changes.
void EnableWindow(WindowId window, bool enable) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w || w->enabled == enable) return;
    w->enabled = enable;
    Ui().EnabledChanged(*w);
}

bool IsWindowEnabled(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    return w && w->enabled;
}

// For a top-level window WM_SHOWWINDOW goes out even when the state stays the same. Its handler
// may destroy the window, hence the second lookup.
void ShowWindow(WindowId window, bool show) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w) return;
    if (w->parent == 0) {
        SendMessage(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
        w = FindWindowRecord(window);
        if (!w) return;
    }
    // Worked out before the flag is overwritten: only a top-level window going from hidden to
    // shown asks for a repaint.
    bool appears = show && !w->visible;
    w->visible = show;
    Ui().VisibleChanged(*w);
    if (appears && w->parent == 0) InvalidateWindow(window);
}

// Visible only when the window and every window above it are.
bool IsWindowVisible(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w || !w->visible) return false;
    return w->parent == 0 || IsWindowVisible(w->parent);
}

// A top-level window's frame is asked of the backend instead of being read from the stored
// rectangle; a control's stored rectangle is the answer itself.
Rect GetWindowRect(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w) return {};
    return w->parent == 0 ? Ui().OuterRect(*w) : w->rect;
}

Rect GetClientRect(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w) return {};
    return {0, 0, w->clientWidth, w->clientHeight};
}

void MoveWindow(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w) return;
    w->rect = {x, y, x + width, y + height};
    // Only a control's client size follows directly from its rectangle. For a top-level window
    // this call leaves the client size and canvas alone.
    if (w->parent != 0) {
        w->clientWidth = std::max(width, 0);
        w->clientHeight = std::max(height, 0);
    }
    Ui().Moved(*w);
    if (repaint) InvalidateWindow(w->parent == 0 ? window : w->parent);
}

// Top raises the window without touching the topmost flag; the other two orders set or clear it.
// Controls are ignored.
void SetWindowZOrder(WindowId window, ZOrder order) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w || w->parent != 0) return;
    if (order == ZOrder::Topmost) w->topmost = true;
    if (order == ZOrder::NoTopmost) w->topmost = false;
    Ui().ZOrderChanged(*w, order);
}

bool IsWindowTopmost(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    return w && w->topmost;
}

// Given a control, this marks its top-level window, as painting is tracked there.
void InvalidateWindow(WindowId window) {
    WindowRecord* w = TopLevelRecord(window);
    if (!w) return;
    w->paintPending = true;
    Ui().PaintRequested(*w);
}

Surface& WindowCanvas(WindowId window) {
    // Static, so that the reference returned for an unknown window stays valid; all such calls
    // share this one surface.
    static Surface none;
    WindowRecord* w = TopLevelRecord(window);
    return w ? w->canvas : none;
}

void PaintPendingNow(WindowId window) {
    WindowRecord* w = TopLevelRecord(window);
    if (w && w->paintPending) DispatchPendingPaint(*w);
}

void ShowCanvasNow(WindowId window) {
    if (WindowRecord* w = TopLevelRecord(window)) Ui().ScreenShowNow(w->id);
}

// The table lock is already released when the canvas lock is awaited, so a long drawing holds up
// neither lookups nor the removal of the window. Without a record, the canvas stays the guard's
// own empty surface.
WindowCanvasGuard::WindowCanvasGuard(WindowId window) : record_(PinTopLevelRecord(window)) {
    if (!record_) return;
    record_->canvasMutex.lock();
    canvas_ = &record_->canvas;
}

// A window destroyed meanwhile has no screen to update; its record goes
// with the guard.
WindowCanvasGuard::~WindowCanvasGuard() {
    if (!record_) return;
    // Unlocked before the backend is asked to update, so that it can take the canvas lock itself.
    // The record is still held here, so the mutex outlives its unlocking.
    record_->canvasMutex.unlock();
    if (InTable(*record_)) Ui().ScreenUpdateRequested(record_->id);
}

bool ButtonGetCheck(WindowId button) {
    WindowRecord* w = FindWindowRecord(button);
    return w && w->checked;
}

void ButtonSetCheck(WindowId button, bool checked) {
    WindowRecord* w = FindWindowRecord(button);
    if (!w || w->cls != ControlClass::Button) return;
    w->checked = checked;
    Ui().CheckChanged(*w);
}

void ListBoxReset(WindowId list) {
    WindowRecord* w = ListRecord(list);
    if (!w) return;
    w->entries.clear();
    w->curSel = -1;
    Ui().ListReset(*w);
}

int32_t ListBoxAdd(WindowId list, std::string_view text) {
    WindowRecord* w = ListRecord(list);
    if (!w) return -1;
    int32_t index = (w->style & CTL_SORTED) ? SortedInsertIndex(*w, text) : static_cast<int32_t>(w->entries.size());
    w->entries.insert(w->entries.begin() + index, std::string(text));
    // The selection follows its entry: with 2 selected, an insertion at 2 moves it to 3, one at 3
    // leaves it. No selection (-1) is below every index and stays.
    if (w->curSel >= index) ++w->curSel;
    Ui().ListInserted(*w, index);
    return index;
}

void ListBoxAddAll(WindowId list, const std::vector<std::string>& texts) {
    WindowRecord* w = ListRecord(list);
    if (!w || texts.empty()) return;
    // Appending leaves the old entries first, so the selection remains right and equal texts keep
    // old before new when the list is then sorted. The backend refills once for the whole batch.
    w->entries.insert(w->entries.end(), texts.begin(), texts.end());
    if (w->style & CTL_SORTED) SortEntries(*w);
    Ui().ListRefilled(*w);
}

int32_t ListBoxCount(WindowId list) {
    WindowRecord* w = ListRecord(list);
    return w ? static_cast<int32_t>(w->entries.size()) : 0;
}

std::string ListBoxText(WindowId list, int32_t index) {
    WindowRecord* w = ListRecord(list);
    if (!w || index < 0 || index >= static_cast<int32_t>(w->entries.size())) return {};
    return w->entries[static_cast<size_t>(index)];
}

int32_t ListBoxCurSel(WindowId list) {
    WindowRecord* w = ListRecord(list);
    return w ? w->curSel : -1;
}

// Any index outside the list clears the selection, not just -1.
void ListBoxSetCurSel(WindowId list, int32_t index) {
    WindowRecord* w = ListRecord(list);
    if (!w) return;
    w->curSel = (index >= 0 && index < static_cast<int32_t>(w->entries.size())) ? index : -1;
    Ui().SelectionChanged(*w);
}

int32_t ListBoxSelectString(WindowId list, int32_t after, std::string_view prefix) {
    WindowRecord* w = ListRecord(list);
    if (!w || w->entries.empty()) return -1;
    int32_t count = static_cast<int32_t>(w->entries.size());
    // With 5 entries and after = 3 the order tried is 4, 0, 1, 2, 3, so the entry `after` comes
    // last. An `after` of -1, of the last entry or out of range starts at 0.
    int32_t start = (after + 1 >= 0 && after + 1 < count) ? after + 1 : 0;
    for (int32_t n = 0; n < count; ++n) {
        int32_t i = (start + n) % count;
        if (!StartsWithNoCase(w->entries[static_cast<size_t>(i)], prefix)) continue;
        w->curSel = i;
        Ui().SelectionChanged(*w);
        return i;
    }
    return -1;
}

void ListBoxDelete(WindowId list, int32_t index) {
    WindowRecord* w = ListRecord(list);
    if (!w || index < 0 || index >= static_cast<int32_t>(w->entries.size())) return;
    w->entries.erase(w->entries.begin() + index);
    // Deleting the selected entry leaves nothing selected; deleting one before it moves the index
    // down, so 3 becomes 2 when entry 1 goes.
    if (w->curSel == index) w->curSel = -1;
    else if (w->curSel > index) --w->curSel;
    Ui().ListDeleted(*w, index);
}

void SetWaitCursor(WindowId window, bool wait) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w) return;
    w->waitCursor = wait;
    Ui().CursorChanged(*w);
}

bool WaitCursorShown(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    return w && w->waitCursor;
}

// Climbs from control to parent, adding each control's offset, until the top-level window's client
// origin completes the sum. Point (3, 4) in a control at (10, 20) is (13, 24) in its parent. An
// unknown window gives the point back unchanged.
Point ClientToScreen(WindowId window, Point p) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w) return p;
    if (w->parent != 0) return ClientToScreen(w->parent, {p.x + w->rect.left, p.y + w->rect.top});
    Point origin = Ui().ClientOrigin(*w);
    return {origin.x + p.x, origin.y + p.y};
}

bool QueryNativeWidget(WindowId window, NativeWidgetState& out) {
    WindowRecord* w = FindWindowRecord(window);
    return w && Ui().NativeState(*w, out);
}

bool GrabWindowClient(WindowId window, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
    WindowRecord* w = FindWindowRecord(window);
    return w && w->parent == 0 && Ui().GrabClient(*w, pixels, width, height);
}

// Refuses what a user could not click: a disabled button, or one hidden by itself or by a window
// above it. The click itself is left to the backend.
bool ClickControl(WindowId button) {
    WindowRecord* w = FindWindowRecord(button);
    if (!w || w->parent == 0 || w->cls != ControlClass::Button) return false;
    if (!w->enabled || !IsWindowVisible(button)) return false;
    return Ui().UserClick(*w);
}

void SetFocus(WindowId control) {
    if (WindowRecord* w = FindWindowRecord(control)) Ui().FocusRequested(*w);
}

bool PressKey(WindowId window, uint32_t key, uint32_t modifiers) {
    WindowRecord* w = FindWindowRecord(window);
    return w && w->parent == 0 && Ui().UserKey(*w, key, modifiers);
}

// Same conditions as for a click, plus a valid index; the record's selection is not changed here
// but left to the backend.
bool UserSelectListEntry(WindowId list, int32_t index) {
    WindowRecord* w = ListRecord(list);
    if (!w || !w->enabled || !IsWindowVisible(list)) return false;
    if (index < 0 || index >= static_cast<int32_t>(w->entries.size())) return false;
    return Ui().UserSelect(*w, index);
}

bool UserMaximize(WindowId window) {
    WindowRecord* w = FindWindowRecord(window);
    if (!w || w->parent != 0) return false;
    Ui().UserMaximize(*w);
    return true;
}

// The parent gets the control's id, cut to 16 bits, in the low word and the code in the high word.
// The handler may destroy the control, so the reference is not used after sending.
void SendClick(WindowRecord& control) {
    SendMessage(control.parent, WM_COMMAND, MakeWord(static_cast<uint16_t>(control.ctlId), BN_CLICKED),
                static_cast<intptr_t>(control.id));
}

void SendUserSelection(WindowRecord& list, int32_t index) {
    if (list.curSel == index) return;
    // Stored before the message goes out, so a handler that asks for the selection sees the new
    // one. Without CTL_NOTIFY the selection still changes, silently. For control id 5 the word
    // parameter is 0x00010005.
    list.curSel = index;
    if (!(list.style & CTL_NOTIFY)) return;
    SendMessage(list.parent, WM_COMMAND, MakeWord(static_cast<uint16_t>(list.ctlId), LBN_SELCHANGE),
                static_cast<intptr_t>(list.id));
}
