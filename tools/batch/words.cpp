// The words of zelkamedit-batch: each one is what a user does with the
// mouse or keyboard, delivered as the window would get it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "destinations/destinations.h"
#include "export/export.h"
#include "idle/idle.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "platform/window.h"
#include "tools/batch/batch.h"

namespace {
// Turns a list of words into window actions and an exit code. BatchRunWords takes one command word
// at a time from a Words cursor, RunWord pulls that command's arguments from the same cursor and
// clicks, posts or sets text, and the message queue is then pumped before the next word is read. A
// "--" ends a command's arguments, which matters for file lists of open length. Click records the
// last save command in gSaveAsked, and the closing checks compare it with glLastSaveOutcome and
// the message boxes shown during the run.
class Words {
public:
    explicit Words(const std::vector<std::string>& w) : w_(w) {}
    bool More() const { return i_ < w_.size(); }
    const std::string& Peek() const { return w_[i_]; }
    // Stops at "--" without consuming it, so a loop over Next cannot run into the following
    // command; `out` is untouched on false.
    bool Next(std::string& out) {
        if (!More() || w_[i_] == "--") return false;
        out = w_[i_++];
        return true;
    }
    bool NextInt(int32_t& out) {
        std::string s;
        if (!Next(s)) return false;
        char* end = nullptr;
        long v = std::strtol(s.c_str(), &end, 10);
        // The whole word must be a number: "12" passes, "12x" leaves `end` on the x and is
        // refused.
        if (!end || *end) return false;
        out = static_cast<int32_t>(v);
        return true;
    }
    // A number that follows, when one does; `out` keeps its value otherwise.
    bool OptionalNumber(double& out) {
        if (!More() || w_[i_] == "--") return false;
        char* end = nullptr;
        double v = std::strtod(w_[i_].c_str(), &end);
        // The last test refuses an empty word, where strtod stops at its start. The cursor moves
        // only on success, so in `idle 2 close` the 2 is taken and "close" stays as the next
        // command.
        if (!end || *end || end == w_[i_].c_str()) return false;
        out = v;
        ++i_;
        return true;
    }
    void SkipSeparators() {
        while (More() && w_[i_] == "--") ++i_;
    }

private:
    // Held by reference: the list must outlive this object.
    const std::vector<std::string>& w_;
    size_t i_ = 0;
};

// The last save command clicked, and why it did not run when it could not be clicked.
struct SaveAsked {
    // 0 means no save command has been clicked yet.
    int32_t id = 0;
    std::string refused;
} gSaveAsked;

bool IsSaveCommand(int32_t id) { return id == IDC_SAVE || id == IDC_MUTE || id == IDC_SPLIT_AV || id == IDC_SPLIT_SAVE; }

// False only when the control does not exist, which ends the run as a bad word. A click that is
// refused is reported, yet the words go on.
bool Click(WindowId parent, int32_t id) {
    WindowId c = GetDlgItem(parent, id);
    if (!c) return false;
    std::string refused;
    if (!ClickControl(c)) {
        refused = "control " + std::to_string(id) + " is not clickable now";
        std::fprintf(stderr, "zelkamedit-batch: %s\n", refused.c_str());
    }
    // Each save click replaces the record, so an accepted click clears an earlier refusal. Clicks
    // in the destination window don't count, even with an equal id.
    if (parent == MainWnd && IsSaveCommand(id)) gSaveAsked = {id, refused};
    return true;
}

// Only a missing list makes the word bad; a missing entry is just reported. With duplicate texts
// the first entry is selected.
bool ListSelect(int32_t id, const std::string& text) {
    WindowId list = GetDlgItem(MainWnd, id);
    if (!list) return false;
    for (int32_t i = 0; i < ListBoxCount(list); ++i) {
        if (ListBoxText(list, i) == text) {
            UserSelectListEntry(list, i);
            return true;
        }
    }
    std::fprintf(stderr, "zelkamedit-batch: list %d has no entry %s\n", id, text.c_str());
    return true;
}

bool Pointer(uint32_t message, uintptr_t keys, Words& w) {
    int32_t x, y;
    if (!w.NextInt(x) || !w.NextInt(y)) return false;
    PostMessage(MainWnd, message, keys, MakePointParam(x, y));
    return true;
}

void ChooseFromMenu(int32_t command) {
    // Set before the right click is posted, so that the answer is already in place when the click
    // is handled.
    SetMenuAnswer([command](const std::vector<MenuItem>&) { return command; });
    PostMessage(MainWnd, WM_RBUTTONDOWN, 0, 0);
}

bool RightClick(Words& w) {
    int32_t command = 0;
    w.SkipSeparators();
    // Peek leaves any word other than "menu" for the next command. Without "menu" the command
    // stays 0, the value a Windows popup menu returns when nothing is chosen.
    if (w.More() && w.Peek() == "menu") {
        std::string word;
        w.Next(word);
        if (!w.NextInt(command)) return false;
    }
    ChooseFromMenu(command);
    return true;
}

// `idle [MIN_SECONDS [MARGIN_SECONDS [DBFS]]]`: the search with these
// settings (the defaults for those left out), chosen from the menu.
bool IdleFind(Words& w) {
    // Starts from the defaults so that settings from an earlier `idle` don't carry over.
    glIdleSettings = IdleSettings{};
    // The && keeps the numbers positional: `idle 2 0.5` sets minSec to 2 and marginSec to 0.5, and
    // dbfs keeps its default.
    if (w.OptionalNumber(glIdleSettings.minSec) && w.OptionalNumber(glIdleSettings.marginSec))
        w.OptionalNumber(glIdleSettings.dbfs);
    ChooseFromMenu(IDM_IDLE_FIND);
    return true;
}

// Every word RunWord knows: one of them in a file list, where no such file
// is, means a missing `--` that would drop the rest of the words as files.
constexpr const char* kWordNames[] = {"click", "dest-click", "type", "dest-type", "check", "list-select",
                                      "press", "move", "release", "rclick", "drop", "dest-drop",
                                      "close", "paint", "state", "wait", "key", "idle", "idle-delete",
                                      "cancel-after"};

bool IsWordName(const std::string& s) {
    for (const char* name : kWordNames) {
        if (s == name) return true;
    }
    return false;
}

// The program runs in its working folder; the user named the file from
// where the driver was started.
std::string FromStartFolder(const std::string& file, const std::string& startFolder) {
    if (file.empty() || file[0] == '/') return file;
    return startFolder + "/" + file;
}

bool Drop(WindowId window, Words& w, bool withPoint, const std::string& startFolder) {
    int32_t x = 10, y = 10;
    if (withPoint && (!w.NextInt(x) || !w.NextInt(y))) return false;
    std::vector<std::string> files;
    std::string f;
    while (w.Next(f)) {
        std::string path = FromStartFolder(f, startFolder);
        // A file that really bears a command's name is still accepted: `drop 5 5 a.avi close`
        // fails only if the start folder has no file "close".
        if (IsWordName(f) && !FileExists(path)) {
            std::fprintf(stderr, "zelkamedit-batch: '%s' follows the files without --\n", f.c_str());
            return false;
        }
        files.push_back(path);
    }
    if (files.empty()) return false;
    PostMessage(window, WM_DROPFILES, MakeDrop(window, files, Point{x, y}), 0);
    return true;
}

// The main window as it is painted now, as a PNG file.
bool Paint(const std::string& path) {
    InvalidateWindow(MainWnd);
    // Handles the pending messages, the repaint among them, before the pixels are grabbed.
    PumpMessages();
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    if (!GrabWindowClient(MainWnd, px, w, h) || !SavePixelsAsPng(px.data(), w, h, path))
        std::fprintf(stderr, "zelkamedit-batch: cannot write %s\n", path.c_str());
    return true;
}

// One word with its arguments; false when it is malformed.
bool RunWord(const std::string& word, Words& w, const std::string& startFolder) {
    int32_t id = 0, v = 0;
    std::string text;
    if (word == "click") return w.NextInt(id) && Click(MainWnd, id);
    if (word == "dest-click") return w.NextInt(id) && Click(HozonWnd, id);
    if (word == "type") {
        if (!w.NextInt(id) || !w.Next(text)) return false;
        SetWindowText(GetDlgItem(MainWnd, id), text);
        return true;
    }
    if (word == "dest-type") {
        if (!w.Next(text)) return false;
        SetWindowText(GetDlgItem(HozonWnd, IDC_HOZON_PATH), text);
        return true;
    }
    if (word == "check") {
        if (!w.NextInt(id) || !w.NextInt(v)) return false;
        WindowId box = GetDlgItem(MainWnd, id);
        // Clicks only when the state differs, so repeating `check 5 1` does not toggle the box
        // back. Any nonzero value means checked.
        if (box && ButtonGetCheck(box) != (v != 0)) ClickControl(box);
        return box != 0;
    }
    if (word == "list-select") return w.NextInt(id) && w.Next(text) && ListSelect(id, text);
    if (word == "press") return Pointer(WM_LBUTTONDOWN, MK_LBUTTON, w);
    if (word == "move") return Pointer(WM_MOUSEMOVE, MK_LBUTTON, w);
    if (word == "release") return Pointer(WM_LBUTTONUP, 0, w);
    if (word == "rclick") return RightClick(w);
    if (word == "idle") return IdleFind(w);
    if (word == "idle-delete") {
        ChooseFromMenu(IDM_IDLE_DELETE);
        return true;
    }
    if (word == "drop") return Drop(MainWnd, w, true, startFolder);
    if (word == "dest-drop") return Drop(HozonWnd, w, false, startFolder);
    if (word == "close") {
        PostMessage(MainWnd, WM_CLOSE, 0, 0);
        return true;
    }
    if (word == "paint") return w.Next(text) && Paint(text);
    if (word == "key") {
        uint32_t key = 0, modifiers = 0;
        return w.Next(text) && ParseKeyName(text, key, modifiers) && PressKey(MainWnd, key, modifiers);
    }
    // The comma operator makes the word succeed once the call is made; 0 is refused here but
    // allowed for `wait`.
    if (word == "cancel-after") return w.NextInt(v) && v > 0 && (SetSaveCancelAfter(uint64_t(v)), true);
    if (word == "wait") return w.NextInt(v) && v >= 0 && (RunMessagesFor(uint32_t(v)), true);
    if (word == "state") {
        BatchPrintState();
        return true;
    }
    return false;
}

// A question is the user's choice, not a failure.
bool BoxReportsFailure(const MessageBoxRecord& box) {
    // The icon type sits in bits 4 to 7 of the flags. A box without an icon gives 0 and so counts
    // as a failure.
    const uint32_t icon = box.flags & 0xF0;
    return icon != MB_ICONINFORMATION && icon != MB_ICONQUESTION;
}

bool SaveWritten() {
    // An outcome not listed counts as not written, so a new successful one must be added here or
    // the run returns 3.
    switch (glLastSaveOutcome) {
    case SaveOutcome::StreamEdit:
    case SaveOutcome::Merged:
    case SaveOutcome::VideoOnly:
    case SaveOutcome::Piece:
    case SaveOutcome::Separated: return true;
    default: return false;
    }
}

// Why the asked-for save wrote nothing: the control could not be clicked,
// else the last box that reports a failure, else the outcome.
std::string NotSavedReason(size_t boxesBefore) {
    if (!gSaveAsked.refused.empty()) return gSaveAsked.refused;
    const auto& boxes = ShownMessageBoxes();
    // `i` stays one above the index, so the unsigned count can't wrap. With boxesBefore 1 and
    // three boxes it looks at index 2, then 1.
    for (size_t i = boxes.size(); i > boxesBefore; --i)
        if (BoxReportsFailure(boxes[i - 1])) return boxes[i - 1].caption + " | " + boxes[i - 1].text;
    return std::string("the save ended as ") + SaveOutcomeName(glLastSaveOutcome);
}
}

// Returns 0 on success, 2 for a malformed word and 3 for a save that wrote nothing or a box that
// reports a failure.
int BatchRunWords(const std::vector<std::string>& words, const std::string& startFolder) {
    Words w(words);
    // Boxes shown before the first word are left out of the result.
    size_t boxesBefore = ShownMessageBoxes().size();
    while (true) {
        w.SkipSeparators();
        std::string word;
        if (!w.Next(word)) break;
        if (!RunWord(word, w, startFolder)) {
            std::fprintf(stderr, "zelkamedit-batch: bad word or arguments at '%s'\n", word.c_str());
            return 2;
        }
        // Posted input takes effect here, so the next word meets the window as this one left it.
        if (!PumpMessagesWhileThreadsRun()) break;
    }
    // A `close` word may already have ended the program; otherwise the window is closed here.
    if (!QuitPosted()) {
        PostMessage(MainWnd, WM_CLOSE, 0, 0);
        PumpMessages();
    }
    if (glLastSaveOutcome != SaveOutcome::None)
        std::fprintf(stderr, "zelkamedit-batch: save %s %s\n", SaveOutcomeName(glLastSaveOutcome), glLastSaveOutput.c_str());
    // Checked before the boxes so that the reason gets printed; only the last save decides.
    if (gSaveAsked.id != 0 && !SaveWritten()) {
        std::fprintf(stderr, "zelkamedit-batch: not saved (control %d): %s\n", gSaveAsked.id,
                     NotSavedReason(boxesBefore).c_str());
        return 3;
    }
    const auto& boxes = ShownMessageBoxes();
    for (size_t i = boxesBefore; i < boxes.size(); ++i) {
        if (BoxReportsFailure(boxes[i])) return 3;
    }
    return 0;
}
