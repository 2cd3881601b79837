// The headless backend: no screen, the window records are all there is.
// Message boxes and menus are answered by the test or the batch script.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/ui/ui_internal.h"

namespace {

std::function<int(const MessageBoxRecord&)> gBoxAnswer;
std::function<int32_t(const std::vector<MenuItem>&)> gMenuAnswer;

int DefaultBoxAnswer(const MessageBoxRecord& box) {
    return (box.flags & 0xF) == MB_YESNO ? IDYES : IDOK;
}

// One line per box for the batch driver; line breaks are written as "\n".
void PrintBox(const MessageBoxRecord& box) {
    std::string line = box.caption + " | ";
    for (size_t i = 0; i < box.text.size(); ++i) {
        char c = box.text[i];
        if (c == '\r' && i + 1 < box.text.size() && box.text[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r') line += "\\n";
        else line += c;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

class HeadlessBackend : public UiBackend {
public:
    explicit HeadlessBackend(const PlatformOptions& options) : options_(options) {}

    void Moved(WindowRecord& w) override {
        if (w.parent == 0) FitCanvasToFixedFrame(w);
    }
    Rect OuterRect(WindowRecord& w) override { return w.rect; }
    Point ClientOrigin(WindowRecord& w) override { return {w.rect.left + FRAME_SIDE, w.rect.top + FRAME_TOP}; }

    // Posted messages first, then paints, until nothing is left or quit was posted.
    void Pump() override {
        while (!QuitPosted()) {
            PostedMessage m;
            if (PopPostedMessage(m)) {
                DispatchPosted(m);
                continue;
            }
            if (!PaintOne()) return;
        }
    }

    // Runs the timers in real time while any exist, and the messages other
    // threads post as they arrive; returns -1 when there is nothing left that
    // could ever post the quit message.
    int RunLoop() override { return RunUntil(std::nullopt); }
    void RunFor(uint32_t ms) override { RunUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)); }

    int ShowMessageBox(const MessageBoxRecord& box) override {
        if (std::getenv("ZK_PRINT_BOXES")) PrintBox(box);
        return gBoxAnswer ? gBoxAnswer(box) : DefaultBoxAnswer(box);
    }

    int32_t ShowMenu(WindowId, const std::vector<MenuItem>& items, Point) override {
        return gMenuAnswer ? gMenuAnswer(items) : 0;
    }

    Point CursorPos() override { return cursor_; }
    void SetCursorPos(Point p) override { cursor_ = p; }

    bool NativeState(WindowRecord& w, NativeWidgetState& out) override {
        out.rect = w.parent != 0 ? w.rect : Rect{0, 0, w.clientWidth, w.clientHeight};
        out.text = w.text;
        out.visible = IsWindowVisible(w.id);
        out.enabled = w.enabled;
        out.checked = w.checked;
        out.entries = w.entries;
        out.curSel = w.curSel;
        return true;
    }

    bool GrabClient(WindowRecord& w, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) override {
        std::lock_guard lock(w.canvasMutex);
        pixels = w.canvasPixels;
        width = w.canvas.width;
        height = w.canvas.height;
        return true;
    }

    bool UserClick(WindowRecord& w) override {
        if (w.style & CTL_CHECKBOX) w.checked = !w.checked;
        SendClick(w);
        return true;
    }

    bool UserKey(WindowRecord& top, uint32_t key, uint32_t modifiers) override {
        SendMessage(top.id, WM_KEYDOWN, key, static_cast<intptr_t>(modifiers));
        return true;
    }

    bool UserSelect(WindowRecord& w, int32_t index) override {
        SendUserSelection(w, index);
        return true;
    }

    int32_t ScreenWidth() override { return options_.screenWidth; }
    Rect ScreenWorkArea() override { return options_.workArea; }
    bool Desktop(std::string& out) override {
        std::error_code ec;
        if (options_.desktopFolder.empty() || !std::filesystem::is_directory(options_.desktopFolder, ec)) return false;
        out = options_.desktopFolder;
        return true;
    }
    int32_t AudioDevices(bool capture) override {
        if (options_.sdlSound) return SdlAudioDeviceCount(capture);
        return capture ? options_.audioInputs : options_.audioOutputs;
    }
    bool AudioOutputName(int32_t index, std::string& name) override {
        if (options_.sdlSound) return SdlAudioOutputName(index, name);
        if (index < 0 || index >= options_.audioOutputs) return false;
        name = "Headless output " + std::to_string(index);
        return true;
    }
    std::string AudioDriver() override { return options_.sdlSound ? SdlAudioDriverName() : "headless, no SDL"; }
    std::unique_ptr<WaveSink> OpenWaveSink(uint32_t device, const WaveFormat& format, uint32_t& result) override {
        if (options_.sdlSound) return MakeSdlWaveSink(device, format, result);
        return MakeClockWaveSink(format);
    }

private:
    using TimerKey = std::pair<WindowId, uint32_t>;
    using TimePoint = std::chrono::steady_clock::time_point;

    // Timers keep their phase from one run to the next; a tick that is
    // overdue fires once, as the platform's timer messages do, not once per
    // missed period.
    int RunUntil(std::optional<TimePoint> until) {
        while (true) {
            Pump();
            if (QuitPosted()) return QuitExitCode();
            auto next = NextTimer(timerLast_);
            if (until && (!next || next->second > *until)) {
                if (WaitForPosted(*until)) continue;
                Pump();
                return 0;
            }
            if (!next) {
                if (!WaitForPosted(std::nullopt)) return -1;
                continue;
            }
            if (WaitForPosted(next->second)) continue;
            timerLast_[next->first] = std::max(next->second, std::chrono::steady_clock::now());
            SendMessage(next->first.first, WM_TIMER, next->first.second, 0);
        }
    }

    bool PaintOne() {
        for (WindowId id : TopLevelWindows()) {
            WindowRecord* w = FindWindowRecord(id);
            if (!w || !w->paintPending) continue;
            DispatchPendingPaint(*w);
            return true;
        }
        return false;
    }

    // The timer that is due first; each runs one period after its last tick
    // (a timer seen for the first time counts from now).
    static std::optional<std::pair<TimerKey, TimePoint>> NextTimer(std::map<TimerKey, TimePoint>& last) {
        TimePoint now = std::chrono::steady_clock::now();
        std::optional<std::pair<TimerKey, TimePoint>> best;
        for (WindowId id : TopLevelWindows()) {
            WindowRecord* w = FindWindowRecord(id);
            for (auto& [timerId, period] : w->timers) {
                TimerKey key{id, timerId};
                TimePoint at = last.try_emplace(key, now).first->second + std::chrono::milliseconds(period);
                if (!best || at < best->second) best = std::make_pair(key, at);
            }
        }
        return best;
    }

    PlatformOptions options_;
    Point cursor_;
    std::map<TimerKey, TimePoint> timerLast_;
};

} // namespace

std::unique_ptr<UiBackend> MakeHeadlessBackend(const PlatformOptions& options) {
    return std::make_unique<HeadlessBackend>(options);
}

void SetMessageBoxAnswer(std::function<int(const MessageBoxRecord&)> answer) { gBoxAnswer = std::move(answer); }
int ScriptedBoxAnswer(const MessageBoxRecord& box) { return gBoxAnswer ? gBoxAnswer(box) : 0; }

void SetMenuAnswer(std::function<int32_t(const std::vector<MenuItem>&)> answer) { gMenuAnswer = std::move(answer); }
