// The real backend: Qt widgets at the program's exact client positions.
// A top-level window shows its canvas; controls are ordinary Qt widgets whose
// user input is written back into the records and sent as messages.
// Qt's GUI thread is the window thread; other threads reach the widgets only
// through calls queued to it (ScreenUpdateRequested, MessagePosted).
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include "platform/ui/ui_internal.h"

namespace {

// The program's icon, drawn here: a frame over a timeline band with one
// pink (selected) segment.
QIcon ProgramIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 222, 222));
    p.drawRoundedRect(2, 2, 60, 60, 10, 10);
    struct Part {
        QColor color;
        QRect rect;
    };
    // Painted in order, so later parts cover earlier ones: the white 42x22 rectangle at (11, 13)
    // leaves a 3-pixel border of the dark 48x28 one at (8, 10). The three segments span x 8-24,
    // 25-39 and 40-56, with one pixel of the dark band between neighbours.
    const Part parts[] = {
        {QColor(30, 0, 0), QRect(8, 10, 48, 28)},     {QColor(255, 255, 255), QRect(11, 13, 42, 22)},
        {QColor(30, 0, 0), QRect(6, 42, 52, 14)},     {QColor(0, 100, 255), QRect(8, 44, 16, 10)},
        {QColor(250, 50, 250), QRect(25, 44, 14, 10)}, {QColor(0, 200, 255), QRect(40, 44, 16, 10)},
    };
    for (const Part& part : parts) {
        p.setBrush(part.color);
        p.drawRect(part.rect);
    }
    return QIcon(pixmap);
}

// A check box control answers a click anywhere in its rectangle, not only on
// its mark and text.
class WholeRectCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The program's check box puts its text a few pixels after the box, and
// its caption was sized for that.
class CheckBoxStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_CheckBoxLabelSpacing) return CHECK_BOX_LABEL_SPACING;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    static constexpr int CHECK_BOX_LABEL_SPACING = 3;
};

// One style for every check box, gone with the application.
QStyle* TheCheckBoxStyle() {
    // QWidget::setStyle does not take ownership, so the application is made the parent. The
    // QPointer turns null when the application deletes the style, and a later call then makes a
    // new one.
    static QPointer<CheckBoxStyle> style;
    if (!style) {
        style = new CheckBoxStyle;
        style->setParent(qApp);
    }
    return style;
}


std::string ToUtf8(const QString& text) { return text.toStdString(); }

// Multi-line edits hold "\r\n" line breaks, as the program expects.
QString WithoutCr(const std::string& text) { return ToQString(text).remove(QChar('\r')); }
// Expects bare "\n" breaks, as toPlainText gives them: "a\nb" becomes "a\r\nb". Text that already
// held "\r\n" would get a second "\r".
std::string WithCrLf(const QString& text) {
    QString out = text;
    return ToUtf8(out.replace(QChar('\n'), QStringLiteral("\r\n")));
}

// A multi-line edit keeps only a pixel between its edge and its text; Qt's
// default of 4 leaves a 19-pixel edit no room for a line.
constexpr int TEXT_EDIT_MARGIN = 1;

uintptr_t MouseKeys(Qt::MouseButtons buttons) { return (buttons & Qt::LeftButton) ? MK_LBUTTON : 0; }

intptr_t PointParam(const QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    return MakePointParam(p.x(), p.y());
}

// The wheel step passes through int16_t so that its sign survives in 16 bits: a turn of -120 is
// stored as 0xFF88. Only the vertical step is read, so a purely horizontal turn gives 0.
uintptr_t WheelParam(const QWheelEvent* e) {
    uintptr_t keys = MouseKeys(e->buttons()) | ((e->modifiers() & Qt::ShiftModifier) ? MK_SHIFT : 0);
    return MakeWord(static_cast<uint16_t>(keys), static_cast<uint16_t>(int16_t(e->angleDelta().y())));
}

// Links that are not local files are skipped. An empty result makes the drag handlers below refuse
// the drag.
std::vector<std::string> LocalFiles(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) paths.push_back(ToUtf8(url.toLocalFile()));
    }
    return paths;
}

// Declared ahead because TopWidget has to reach the backend, whose class is defined further down.
void FrameBecameKnown(WindowId id);

// A top-level window: its client area is the canvas.
class TopWidget : public QWidget {
public:
    explicit TopWidget(WindowId id) : id_(id) {
        // Without tracking, Qt reports mouse moves only while a button is held, and WM_MOUSEMOVE
        // would be missing for plain hovering.
        setMouseTracking(true);
        // Tells Qt not to erase the background before a paint event, since the canvas is drawn
        // over it.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (WindowRecord* w = FindWindowRecord(id_)) DispatchPendingPaint(*w);
        // Looked up a second time because the WM_PAINT handler may have destroyed the window,
        // which would leave the first pointer dangling.
        WindowRecord* w = FindWindowRecord(id_);
        if (!w) return;
        QPainter p(this);
        // Taken only after the paint message has returned, so the procedure runs without this lock
        // held. It covers both the check for pixels and the copy to the widget.
        std::lock_guard lock(w->canvasMutex);
        if (!w->canvas.pixels) return;
        p.drawImage(0, 0, SurfaceImage(w->canvas));
    }

    void mousePressEvent(QMouseEvent* e) override {
        // Qt counts the pressed button among buttons() on a press but not on its release, so
        // WM_LBUTTONDOWN carries MK_LBUTTON and WM_LBUTTONUP does not.
        if (e->button() == Qt::LeftButton) SendMessage(id_, WM_LBUTTONDOWN, MouseKeys(e->buttons()), PointParam(e));
        if (e->button() == Qt::RightButton) SendMessage(id_, WM_RBUTTONDOWN, MouseKeys(e->buttons()), PointParam(e));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        SendMessage(id_, WM_MOUSEMOVE, MouseKeys(e->buttons()), PointParam(e));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) SendMessage(id_, WM_LBUTTONUP, MouseKeys(e->buttons()), PointParam(e));
    }
    void wheelEvent(QWheelEvent* e) override {
        // The position is relative to the client area, as in the other mouse messages sent here,
        // and not to the screen.
        QPoint p = e->position().toPoint();
        SendMessage(id_, WM_MOUSEWHEEL, WheelParam(e), MakePointParam(p.x(), p.y()));
    }

    // The procedure decides; DefWindowProc destroys.
    void closeEvent(QCloseEvent* e) override {
        // Ignoring the event keeps Qt from hiding the widget by itself. If the procedure destroys
        // the window, deleteLater keeps this object alive until the handler has returned.
        e->ignore();
        SendMessage(id_, WM_CLOSE, 0, 0);
    }

    void dragEnterEvent(QDragEnterEvent* e) override {
        if (!LocalFiles(e->mimeData()).empty()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (!LocalFiles(e->mimeData()).empty()) e->acceptProposedAction();
    }
    // Posted, not sent, so the file manager is not kept waiting while we load.
    void dropEvent(QDropEvent* e) override {
        std::vector<std::string> paths = LocalFiles(e->mimeData());
        if (paths.empty()) return;
        QPoint at = e->position().toPoint();
        e->acceptProposedAction();
        PostMessage(id_, WM_DROPFILES, MakeDrop(id_, paths, {at.x(), at.y()}), 0);
    }

    // A new size repaints the whole window, as a class with CS_HREDRAW | CS_VREDRAW does.
    void resizeEvent(QResizeEvent*) override {
        WindowRecord* w = FindWindowRecord(id_);
        if (!w) return;
        // The comparison must come before ResizeCanvas, while the record is still as it was. With
        // the flag set, the next paintEvent sends WM_PAINT before it copies the canvas.
        if (w->clientWidth != width() || w->clientHeight != height()) w->paintPending = true;
        ResizeCanvas(*w, width(), height());
        NoticeFrame();
    }
    void moveEvent(QMoveEvent*) override { NoticeFrame(); }

    // The program alone sizes its windows, each layout to its own size: a
    // maximize by the window manager is undone and the program's rectangle
    // applied again.
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        const Qt::WindowStates kStretched = Qt::WindowMaximized | Qt::WindowFullScreen;
        if (e->type() != QEvent::WindowStateChange || !(windowState() & kStretched)) return;
        // Put off with a zero timer so that Qt finishes the current state change first. Giving the
        // widget as context cancels the call if the widget is deleted before it runs.
        QTimer::singleShot(0, this, [this, kStretched] {
            setWindowState(windowState() & ~kStretched);
            FrameBecameKnown(id_);
        });
    }

private:
    // Until the window manager reports its frame the fixed model sized the
    // client; once it does, the program's outer rectangle is applied again.
    void NoticeFrame() {
        // Equal geometries mean no frame has been reported yet. The flag is set before the call
        // because applying the rectangle moves and resizes this widget, which leads back here;
        // without it the handlers would call each other again.
        if (frameKnown_ || frameGeometry() == geometry()) return;
        frameKnown_ = true;
        FrameBecameKnown(id_);
    }

    WindowId id_;
    bool frameKnown_ = false;

    // KeyRouter reads id_ to address the window's procedure.
    friend class KeyRouter;
};

struct KeyPair {
    int qt;
    uint32_t vk;
};
// Searched in both directions, by VirtualKey and QtKey, so a value may appear only once in either
// column or the two would no longer be inverses.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE}, {Qt::Key_PageUp, VK_PRIOR}, {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},       {Qt::Key_Home, VK_HOME},   {Qt::Key_Left, VK_LEFT},    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},   {Qt::Key_Delete, VK_DELETE}, {Qt::Key_F1, VK_F1},
};

// Qt's codes of the letters are their capitals, as the virtual keys' are.
uint32_t VirtualKey(int qt) {
    if (qt >= Qt::Key_A && qt <= Qt::Key_Z) return static_cast<uint32_t>(qt);
    for (const KeyPair& k : kKeys) {
        if (k.qt == qt) return k.vk;
    }
    // 0 stands for a key without a counterpart. KeyRouter leaves such a key to Qt, so digits, for
    // example, are not sent to the procedure.
    return 0;
}

int QtKey(uint32_t vk) {
    if (vk >= 'A' && vk <= 'Z') return static_cast<int>(vk);
    for (const KeyPair& k : kKeys) {
        if (k.vk == vk) return k.qt;
    }
    return 0;
}

// Only Shift and Ctrl are carried over; a key pressed with Alt looks the same to the procedure as
// one pressed without it.
uint32_t KeyModifiers(Qt::KeyboardModifiers m) {
    return ((m & Qt::ShiftModifier) ? KEYMOD_SHIFT : 0) | ((m & Qt::ControlModifier) ? KEYMOD_CTRL : 0);
}

Qt::KeyboardModifiers QtModifiers(uint32_t m) {
    Qt::KeyboardModifiers out;
    if (m & KEYMOD_SHIFT) out |= Qt::ShiftModifier;
    if (m & KEYMOD_CTRL) out |= Qt::ControlModifier;
    return out;
}

// Keys of a window go to its procedure whatever control has the focus,
// except an edit box, where the user is typing.
class KeyRouter : public QObject {
protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        // Installed on the application, this filter sees the events of other objects as well.
        // Returning false lets an event go on to its target, and returning true ends it here.
        if (e->type() != QEvent::KeyPress) return false;
        auto* widget = qobject_cast<QWidget*>(target);
        if (!widget || qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)) return false;
        // TopWidget has no Q_OBJECT macro, so qobject_cast cannot tell it from a plain QWidget and
        // dynamic_cast is needed. For a message box or a menu the result is null, which leaves
        // their keys to Qt.
        auto* top = dynamic_cast<TopWidget*>(widget->window());
        auto* key = static_cast<QKeyEvent*>(e);
        uint32_t vk = VirtualKey(key->key());
        if (!top || vk == 0) return false;
        SendMessage(top->id_, WM_KEYDOWN, vk, static_cast<intptr_t>(KeyModifiers(key->modifiers())));
        // Swallowing the key keeps the focused control from acting on it too: Space goes to the
        // procedure and does not also press a focused button.
        return true;
    }
};

class QtBackend;
QtBackend* gQt = nullptr; // for queued calls that may outlive the backend

class QtBackend : public UiBackend {
public:
    QtBackend() {
        gQt = this;
        // Needs an existing application object, which PlatformInit provides by calling
        // EnsureApplication before it makes the backend.
        qApp->installEventFilter(&keys_);
    }
    ~QtBackend() override {
        qApp->removeEventFilter(&keys_);
        // Calls still waiting in Qt's queue test this pointer and do nothing once it is null.
        gQt = nullptr;
    }

    // Gives null both for an id without a widget and for a widget Qt has already deleted, for
    // example together with its parent. Callers must therefore test the result.
    QWidget* Widget(WindowId id) {
        auto it = widgets_.find(id);
        return it == widgets_.end() ? nullptr : it->second.data();
    }

    void WindowCreated(WindowRecord& w) override {
        if (w.parent == 0) {
            CreateTopLevel(w);
            return;
        }
        QWidget* parent = Widget(w.parent);
        // A control whose parent has no widget gets none either; later calls for it find null and
        // return without effect.
        if (!parent) return;
        QWidget* widget = MakeControl(w, parent);
        widget->setAcceptDrops(false); // dropped files go to the window, as with any control
        widget->setGeometry(ToQRect(w.rect));
        widget->setVisible(w.visible);
        widgets_[w.id] = widget;
    }

    void WindowDestroyed(WindowRecord& w) override {
        QWidget* widget = Widget(w.id);
        // Removed from the map first, so the id stops finding the widget at once. The object
        // itself goes through deleteLater, because this can be reached from one of its own event
        // handlers, such as closeEvent, and an immediate delete would free it while it is still
        // running.
        widgets_.erase(w.id);
        if (!widget) return;
        widget->hide();
        widget->deleteLater();
    }

    void TextChanged(WindowRecord& w) override {
        QWidget* widget = Widget(w.id);
        if (!widget) return;
        // Only the multi-line edit needs Quietly: its textChanged signal also fires for
        // setPlainText, while a QLineEdit's textEdited does not fire for setText. The button case
        // covers push buttons and check boxes alike.
        if (w.parent == 0) widget->setWindowTitle(ToQString(w.text));
        else if (auto* b = qobject_cast<QAbstractButton*>(widget)) b->setText(ToQString(w.text));
        else if (auto* l = qobject_cast<QLabel*>(widget)) l->setText(ToQString(w.text));
        else if (auto* e = qobject_cast<QLineEdit*>(widget)) e->setText(ToQString(w.text));
        else if (auto* m = qobject_cast<QPlainTextEdit*>(widget)) Quietly([&] { m->setPlainText(WithoutCr(w.text)); });
    }

    void FontChanged(WindowRecord& w) override {
        if (QWidget* widget = Widget(w.id)) widget->setFont(UiFont(w.font));
    }
    void EnabledChanged(WindowRecord& w) override {
        if (QWidget* widget = Widget(w.id)) widget->setEnabled(w.enabled);
    }
    void VisibleChanged(WindowRecord& w) override {
        if (QWidget* widget = Widget(w.id)) widget->setVisible(w.visible);
    }

    void Moved(WindowRecord& w) override {
        QWidget* widget = Widget(w.id);
        if (!widget) return;
        int32_t width = w.rect.right - w.rect.left;
        int32_t height = w.rect.bottom - w.rect.top;
        // A control's rectangle is relative to its parent's client area and has no frame, so it is
        // applied as it stands. For a top-level window the record holds the outer rectangle, from
        // which the frame must be taken off.
        if (w.parent != 0) {
            widget->setGeometry(w.rect.left, w.rect.top, width, height);
            return;
        }
        QMargins frame = FrameMargins(widget);
        // With side margins of 4, for example, an outer width of 648 gives a client width of 640.
        // A rectangle smaller than its frame gives 0 rather than a negative size.
        int32_t clientW = std::max(width - frame.left() - frame.right(), 0);
        int32_t clientH = std::max(height - frame.top() - frame.bottom(), 0);
        // For a top-level widget, move() places the corner of the frame, not of the client area,
        // so the outer position needs no correction.
        widget->move(w.rect.left, w.rect.top);
        // The program alone sizes its windows: each layout has its size,
        // and the window manager may not maximize or stretch it.
        widget->setFixedSize(clientW, clientH);
        // Done here as well as in resizeEvent, because Qt holds back the resize event of a hidden
        // widget until it is shown, and the canvas must have its new size before that.
        ResizeCanvas(w, clientW, clientH);
    }

    // The window manager's frame once it is known, else the fixed model.
    Rect OuterRect(WindowRecord& w) override {
        QWidget* widget = Widget(w.id);
        if (!widget) return w.rect;
        QRect frame = widget->frameGeometry();
        QMargins m = FrameMargins(widget);
        // Built from the client size plus margins, not from the frame's own size: before the frame
        // is reported, frameGeometry() equals the client rectangle and would leave the model's
        // margins out.
        return {frame.x(), frame.y(), frame.x() + widget->width() + m.left() + m.right(),
                frame.y() + widget->height() + m.top() + m.bottom()};
    }

    Point ClientOrigin(WindowRecord& w) override {
        QWidget* widget = Widget(w.id);
        if (!widget) return {w.rect.left + FRAME_SIDE, w.rect.top + FRAME_TOP};
        QPoint frame = widget->frameGeometry().topLeft();
        // Before the frame is reported, the widget's corner is taken as the outer corner and the
        // model's margins are added. Afterwards the measured margins lead to the true client
        // corner.
        QMargins m = FrameMargins(widget);
        return {frame.x() + m.left(), frame.y() + m.top()};
    }

    void ZOrderChanged(WindowRecord& w, ZOrder order) override {
        QWidget* widget = Widget(w.id);
        if (!widget) return;
        // Told to the native window directly: QWidget::setWindowFlag would hide it.
        Qt::WindowFlags flags = widget->windowFlags();
        // ZOrder::Top only raises the window. For the other orders the flag is touched only when
        // it differs from the record, so repeated calls do not disturb the native window.
        if (order != ZOrder::Top && flags.testFlag(Qt::WindowStaysOnTopHint) != w.topmost) {
            flags.setFlag(Qt::WindowStaysOnTopHint, w.topmost);
            // overrideWindowFlags changes only what Qt remembers, so the native window has to be
            // told separately. There is no native window until the widget has been created on
            // screen; the remembered flags are used then.
            widget->overrideWindowFlags(flags);
            if (QWindow* native = widget->windowHandle()) native->setFlags(flags);
        }
        widget->raise();
    }

    void CheckChanged(WindowRecord& w) override {
        // setChecked does not emit clicked, the signal MakeCheckBox listens to, so this change
        // cannot come back as a user click.
        if (auto* box = qobject_cast<QCheckBox*>(Widget(w.id))) box->setChecked(w.checked);
    }

    void ListInserted(WindowRecord& w, int32_t index) override {
        auto* list = qobject_cast<QListWidget*>(Widget(w.id));
        if (!list) return;
        // The record must already hold the new entry at this index, since its text is read from
        // there. Inserting can shift Qt's current row, so the record's selection is applied again
        // afterwards.
        Quietly([&] { list->insertItem(index, ToQString(w.entries[static_cast<size_t>(index)])); });
        SelectionChanged(w);
    }
    void ListDeleted(WindowRecord& w, int32_t index) override {
        auto* list = qobject_cast<QListWidget*>(Widget(w.id));
        if (!list) return;
        // takeItem hands the item over to the caller, so it must be deleted here. For a row that
        // does not exist it returns null, and deleting that has no effect.
        Quietly([&] { delete list->takeItem(index); });
        SelectionChanged(w);
    }
    void ListReset(WindowRecord& w) override {
        auto* list = qobject_cast<QListWidget*>(Widget(w.id));
        if (list) Quietly([&] { list->clear(); });
    }
    void ListRefilled(WindowRecord& w) override {
        auto* list = qobject_cast<QListWidget*>(Widget(w.id));
        if (!list) return;
        QStringList texts;
        texts.reserve(static_cast<qsizetype>(w.entries.size()));
        for (const std::string& e : w.entries) texts.append(ToQString(e));
        Quietly([&] {
            // Clearing and filling share one quiet section, so the row changes in between do not
            // reach the program as selections.
            list->clear();
            list->addItems(texts);
        });
        SelectionChanged(w);
    }
    void SelectionChanged(WindowRecord& w) override {
        auto* list = qobject_cast<QListWidget*>(Widget(w.id));
        if (!list) return;
        Quietly([&] {
            // A negative curSel means no selection. Row -1 leaves the list without a current item,
            // and clearSelection then removes a highlight that might remain.
            list->setCurrentRow(w.curSel);
            if (w.curSel < 0) list->clearSelection();
        });
    }

    void CursorChanged(WindowRecord& w) override {
        if (QWidget* widget = Widget(w.id)) widget->setCursor(w.waitCursor ? Qt::WaitCursor : Qt::ArrowCursor);
    }

    void TimerSet(WindowRecord& w, uint32_t id) override {
        auto key = std::make_pair(w.id, id);
        // Indexing creates a null entry for a new key. For a key already present, the existing
        // timer is kept and only restarted with the new period, so its signal is connected once.
        QTimer*& timer = timers_[key];
        if (!timer) {
            timer = new QTimer(Widget(w.id));
            WindowId window = w.id;
            // Captures the ids and not the record, which may be gone when the timer fires;
            // SendMessage looks the window up again then.
            QObject::connect(timer, &QTimer::timeout, [window, id] { SendMessage(window, WM_TIMER, id, 0); });
        }
        // The period is read from the record, so it must be stored there before this call, as
        // SetTimer does. A period of 0 is raised to 1, because a QTimer with interval 0 fires on
        // every pass of the event loop and would keep it spinning.
        timer->start(static_cast<int>(std::max<uint32_t>(w.timers[id], 1)));
    }
    void TimerKilled(WindowRecord& w, uint32_t id) override {
        auto it = timers_.find({w.id, id});
        if (it == timers_.end()) return;
        // The timer is a child of the window's widget, which would delete it as well. A kill must
        // therefore come before the widget is really deleted; PlatformShutdown kills a window's
        // timers before it reports the window destroyed.
        delete it->second;
        timers_.erase(it);
    }

    void PaintRequested(WindowRecord& w) override {
        // update() only schedules a paint, and several requests before the next one are merged.
        // ScreenShowNow uses repaint() instead, which paints before it returns.
        if (QWidget* widget = Widget(w.id)) widget->update();
    }
    void ScreenUpdateRequested(WindowId id) override {
        // The widget is looked up inside the queued call, on the GUI thread, because the map has
        // no lock and may change before the call runs.
        QMetaObject::invokeMethod(
            qApp,
            [id] {
                if (!gQt) return;
                if (QWidget* widget = gQt->Widget(id)) widget->update();
            },
            Qt::QueuedConnection);
    }
    void ScreenShowNow(WindowId id) override {
        if (QWidget* widget = Widget(id)) widget->repaint();
    }
    // One queued call per posted message keeps them in order with Qt's own events.
    void MessagePosted() override {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                PostedMessage m;
                // Takes the message at the front of the queue, not necessarily the one that caused
                // this call; with one call per message the order still holds. After
                // ClearMessageState the queue can be empty, and the call then does nothing.
                if (gQt && PopPostedMessage(m)) DispatchPosted(m);
            },
            Qt::QueuedConnection);
    }
    void QuitRequested(int code) override { QCoreApplication::exit(code); }

    int RunLoop() override { return QApplication::exec(); }
    void RunFor(uint32_t ms) override {
        QEventLoop loop;
        // The loop is the timer's context, so an early end of the loop cancels the timer.
        // PostQuitMessage can cause that, since QCoreApplication::exit leaves the nested loop too.
        QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
        loop.exec();
    }
    void Pump() override {
        // Delivers the queued calls first, among them those that dispatch posted messages.
        // processEvents then handles what is pending and returns without waiting for more.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    int ShowMessageBox(const MessageBoxRecord& box) override;
    int32_t ShowMenu(WindowId owner, const std::vector<MenuItem>& items, Point screen) override;

    Point CursorPos() override {
        QPoint p = QCursor::pos();
        return {p.x(), p.y()};
    }

    bool NativeState(WindowRecord& w, NativeWidgetState& out) override;
    void UserMaximize(WindowRecord& w) override;
    bool GrabClient(WindowRecord& w, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) override;
    bool UserClick(WindowRecord& w) override;
    void FocusRequested(WindowRecord& w) override {
        QWidget* widget = Widget(w.id);
        if (!widget) return;
        widget->window()->activateWindow();
        widget->setFocus(Qt::OtherFocusReason);
    }
    bool UserKey(WindowRecord& top, uint32_t key, uint32_t modifiers) override;
    bool UserSelect(WindowRecord& w, int32_t index) override {
        auto* list = qobject_cast<QListWidget*>(Widget(w.id));
        if (!list) return false;
        // Deliberately not wrapped in Quietly: the row change has to reach the program as a user's
        // selection. Choosing the row that is already current emits no signal and so sends
        // nothing.
        list->setCurrentRow(index);
        return true;
    }

    int32_t ScreenWidth() override {
        QScreen* screen = QGuiApplication::primaryScreen();
        // Spans the screens of the whole virtual desktop: two screens of 1920 side by side give
        // 3840. Without a screen the result is 0.
        return screen ? screen->virtualGeometry().width() : 0;
    }
    Rect ScreenWorkArea() override {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return {};
        return ToRect(screen->availableGeometry());
    }
    bool Desktop(std::string& out) override {
        QString path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // Qt can name a desktop folder that does not exist, so its presence is checked. On failure
        // the caller's string is left untouched.
        if (path.isEmpty() || !QDir(path).exists()) return false;
        out = ToUtf8(path);
        return true;
    }
    int32_t AudioDevices(bool capture) override { return SdlAudioDeviceCount(capture); }
    bool AudioOutputName(int32_t index, std::string& name) override { return SdlAudioOutputName(index, name); }
    std::string AudioDriver() override { return SdlAudioDriverName(); }
    std::unique_ptr<WaveSink> OpenWaveSink(uint32_t device, const WaveFormat& format, uint32_t& result) override {
        return MakeSdlWaveSink(device, format, result);
    }

private:
    // Programmatic changes must not come back as user messages.
    template <typename F> void Quietly(F&& change) {
        // The former value is restored instead of plain false, so a quiet change nested in another
        // does not end the outer one's silence.
        bool was = quiet_;
        quiet_ = true;
        change();
        quiet_ = was;
    }

    static QMargins FrameMargins(QWidget* widget) {
        QRect frame = widget->frameGeometry();
        QRect client = widget->geometry();
        // Equal rectangles mean the window manager has not reported a frame, so the fixed model's
        // sizes stand in for it.
        if (frame == client) return QMargins(FRAME_SIDE, FRAME_TOP, FRAME_SIDE, FRAME_BOTTOM);
        // With the frame's left edge at 100 and the client's at 104, the left margin is 4. QRect's
        // right() and bottom() lie one pixel inside the true edge, but this cancels out in the
        // differences.
        return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                        frame.bottom() - client.bottom());
    }

    void CreateTopLevel(WindowRecord& w) {
        // Has no parent, so Qt will not delete it on its own: WindowDestroyed has to. It also
        // stays hidden until VisibleChanged shows it.
        auto* widget = new TopWidget(w.id);
        widget->setWindowTitle(ToQString(w.text));
        if (w.programIcon) widget->setWindowIcon(ProgramIcon());
        widget->setAcceptDrops(w.acceptsDrops);
        QPalette palette = widget->palette();
        // QColor ignores the top byte of a QRgb, so a background of 0xFF0000 gives opaque red
        // although its alpha bits are zero.
        palette.setColor(QPalette::Window, QColor(static_cast<QRgb>(w.background)));
        widget->setPalette(palette);
        widget->move(w.rect.left, w.rect.top);
        widget->setFixedSize(w.clientWidth, w.clientHeight);
        widgets_[w.id] = widget;
    }

    QWidget* MakeControl(WindowRecord& w, QWidget* parent) {
        // The signal handlers below keep this id instead of the record: the widget is deleted
        // later than its record may be, and a lookup that fails ends the handler.
        WindowId id = w.id;
        bool sunken = (w.style & CTL_SUNKEN) != 0;
        switch (w.cls) {
        case ControlClass::Button:
            return (w.style & CTL_CHECKBOX) ? MakeCheckBox(w, parent) : MakePushButton(w, parent);
        case ControlClass::Static: {
            auto* label = new QLabel(ToQString(w.text), parent);
            // Set explicitly because a QLabel otherwise guesses the format, and text that looks
            // like markup would be interpreted instead of shown.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            label->setFrameShape(sunken ? QFrame::StyledPanel : QFrame::NoFrame);
            return label;
        }
        case ControlClass::Edit:
            if (w.style & CTL_MULTILINE) {
                auto* edit = new QPlainTextEdit(WithoutCr(w.text), parent);
                edit->setLineWrapMode(QPlainTextEdit::NoWrap);
                edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                edit->setFrameShape(sunken ? QFrame::StyledPanel : QFrame::NoFrame);
                edit->document()->setDocumentMargin(TEXT_EDIT_MARGIN);
                // textChanged fires for the program's own changes too. The quiet_ test keeps
                // TextChanged from having its text read back and stored in the record again.
                QObject::connect(edit, &QPlainTextEdit::textChanged, [this, id, edit] {
                    WindowRecord* r = FindWindowRecord(id);
                    if (r && !quiet_) r->text = WithCrLf(edit->toPlainText());
                });
                return edit;
            } else {
                auto* edit = new QLineEdit(ToQString(w.text), parent);
                edit->setFrame(sunken);
                // textEdited fires only for the user's editing and not for setText, so no quiet_
                // test is needed here.
                QObject::connect(edit, &QLineEdit::textEdited, [id](const QString& text) {
                    if (WindowRecord* r = FindWindowRecord(id)) r->text = ToUtf8(text);
                });
                return edit;
            }
        case ControlClass::ListBox: {
            auto* list = new QListWidget(parent);
            list->setFrameShape(sunken ? QFrame::StyledPanel : QFrame::NoFrame);
            list->setVerticalScrollBarPolicy((w.style & CTL_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            // Every entry is one line in one font: measuring one item is enough,
            // where a long list would otherwise lay out every text.  Like the
            // list it stands for, it has no horizontal scroll bar; a long path is cut.
            list->setUniformItemSizes(true);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            QObject::connect(list, &QListWidget::currentRowChanged, [this, id](int row) {
                WindowRecord* r = FindWindowRecord(id);
                // Row -1 reports that no item is current, as after a clear, and is not a choice by
                // the user.
                if (r && !quiet_ && row >= 0) SendUserSelection(*r, row);
            });
            return list;
        }
        }
        return new QWidget(parent);
    }

    static QWidget* MakePushButton(WindowRecord& w, QWidget* parent) {
        auto* button = new QPushButton(ToQString(w.text), parent);
        WindowId id = w.id;
        QObject::connect(button, &QPushButton::clicked, [id] {
            if (WindowRecord* r = FindWindowRecord(id)) SendClick(*r);
        });
        return button;
    }

    static QWidget* MakeCheckBox(WindowRecord& w, QWidget* parent) {
        auto* box = new WholeRectCheckBox(ToQString(w.text), parent);
        // The widget does not own the style, so the one shared object can serve several boxes.
        box->setStyle(TheCheckBoxStyle());
        box->setChecked(w.checked);
        WindowId id = w.id;
        QObject::connect(box, &QCheckBox::clicked, [id](bool checked) {
            WindowRecord* r = FindWindowRecord(id);
            if (!r) return;
            // Qt has already toggled the box. The record must follow before the click is sent, so
            // that a procedure asking for the state gets the new one.
            r->checked = checked;
            SendClick(*r);
        });
        return box;
    }

    // Holds QPointers because Qt deletes child widgets along with their parent; such an entry then
    // reads as null instead of dangling.
    std::map<WindowId, QPointer<QWidget>> widgets_;
    KeyRouter keys_;
    std::map<std::pair<WindowId, uint32_t>, QTimer*> timers_;
    bool quiet_ = false;
};

QMessageBox::Icon BoxIcon(uint32_t flags) {
    // The icon sits in the second hex digit and the button set in the lowest: flags of 0x34 give
    // 0x30 here and 0x4 as the kind in ShowMessageBox.
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton BoxButton(int answer) {
    switch (answer) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

int QtBackend::ShowMessageBox(const MessageBoxRecord& box) {
    uint32_t kind = box.flags & 0xF;
    // A kind other than the two tested below gets a single OK button.
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (kind == MB_OKCANCEL) buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if (kind == MB_YESNO) buttons = QMessageBox::Yes | QMessageBox::No;
    QString text = ToQString(box.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox dialog(BoxIcon(box.flags), ToQString(box.caption), text, buttons, Widget(box.owner));
    if (box.flags & MB_TOPMOST) dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Closing the box or pressing Escape then counts as this button, so clickedButton() returns
    // it.
    if (kind == MB_OK) dialog.setEscapeButton(QMessageBox::Ok);
    if (kind == MB_OKCANCEL) dialog.setEscapeButton(QMessageBox::Cancel);
    // A test's answer presses the button once the box is up, inside its modal loop.
    if (const int answer = ScriptedBoxAnswer(box)) {
        // The zero timer can fire only once exec() runs its loop. The answer may name a button
        // this box does not have; button() then gives null and the box stays open.
        QTimer::singleShot(0, &dialog, [&dialog, answer] {
            if (QAbstractButton* button = dialog.button(BoxButton(answer))) button->click();
        });
    }
    dialog.exec();
    const QMessageBox::StandardButton pressed = dialog.standardButton(dialog.clickedButton());
    if (pressed == QMessageBox::Ok) return IDOK;
    if (pressed == QMessageBox::Cancel) return IDCANCEL;
    if (pressed == QMessageBox::Yes) return IDYES;
    if (pressed == QMessageBox::No) return IDNO;
    // Reached when none of the four buttons was reported as pressed: an OK box then counts as
    // confirmed and the others as cancelled.
    return kind == MB_OK ? IDOK : IDCANCEL;
}

int32_t QtBackend::ShowMenu(WindowId owner, const std::vector<MenuItem>& items, Point screen) {
    QMenu menu(Widget(owner));
    for (const MenuItem& item : items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(ToQString(item.text));
        action->setData(item.command);
        // Only ticked items are made checkable, so the others do not show an empty check mark.
        action->setCheckable(item.ticked);
        action->setChecked(item.ticked);
        action->setEnabled(!item.disabled);
    }
    // The given y is the middle of the menu, not its top: a menu 200 pixels high asked for at y
    // 500 starts at 400. The height is measured after the items are added, since it depends on
    // them.
    QAction* chosen = menu.exec(QPoint(screen.x, screen.y - menu.sizeHint().height() / 2));
    // A menu closed without a choice gives 0, so an item whose command is 0 could not be told from
    // that.
    return chosen ? chosen->data().toInt() : 0;
}

bool QtBackend::NativeState(WindowRecord& w, NativeWidgetState& out) {
    QWidget* widget = Widget(w.id);
    if (!widget) return false;
    out.rect = ToRect(widget->geometry());
    // Qt reports the effective state: a control in a hidden or disabled window reads as hidden or
    // disabled even if its own record says otherwise.
    out.visible = widget->isVisible();
    out.enabled = widget->isEnabled();
    if (w.parent == 0) out.text = ToUtf8(widget->windowTitle());
    else if (auto* b = qobject_cast<QAbstractButton*>(widget)) out.text = ToUtf8(b->text());
    else if (auto* l = qobject_cast<QLabel*>(widget)) out.text = ToUtf8(l->text());
    else if (auto* e = qobject_cast<QLineEdit*>(widget)) out.text = ToUtf8(e->text());
    else if (auto* m = qobject_cast<QPlainTextEdit*>(widget)) out.text = WithCrLf(m->toPlainText());
    if (auto* box = qobject_cast<QCheckBox*>(widget)) out.checked = box->isChecked();
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        // Entries are appended, so the caller has to pass a state whose list is empty.
        for (int i = 0; i < list->count(); ++i) out.entries.push_back(ToUtf8(list->item(i)->text()));
        out.curSel = list->currentRow();
    }
    MeasureWidgetText(widget, out);
    return true;
}

bool QtBackend::GrabClient(WindowRecord& w, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height) {
    QWidget* widget = Widget(w.id);
    if (!widget) return false;
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The size comes from the image, not the widget: on a scaled display the grab has more pixels
    // than the widget has units.
    width = image.width();
    height = image.height();
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        // Format_RGB32 keeps 0xFF in the top byte, which is masked off: 0xFF00DEDE becomes
        // 0x00DEDE. Reading row by row through constScanLine leaves the image's own row stride out
        // of the result.
        for (int32_t x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = row[x] & 0xFFFFFF;
    }
    return true;
}

void QtBackend::UserMaximize(WindowRecord& w) {
    // The resulting state change arrives in TopWidget::changeEvent, which undoes the maximize as
    // it would a user's.
    if (QWidget* widget = Widget(w.id)) widget->showMaximized();
}

// A real press and release in the middle of the button, through Qt's own handling.
bool QtBackend::UserClick(WindowRecord& w) {
    auto* button = qobject_cast<QAbstractButton*>(Widget(w.id));
    if (!button) return false;
    QPointF local = QRectF(button->rect()).center();
    QPointF global = button->mapToGlobal(local);
    // The last button argument lists what is held after the event: left for the press, none for
    // the release. The button emits clicked on the release, which runs the handler before
    // sendEvent returns.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QCoreApplication::sendEvent(button, &release);
    return true;
}

// A key event for the focused widget of the window, through Qt's own handling.
bool QtBackend::UserKey(WindowRecord& top, uint32_t key, uint32_t modifiers) {
    QWidget* window = Widget(top.id);
    int qt = QtKey(key);
    if (!window || qt == 0) return false;
    QWidget* focus = QApplication::focusWidget();
    // A focused widget in another window is passed over and the key goes to the window itself. In
    // both cases the event still runs through KeyRouter, since the application's filter also sees
    // events sent directly.
    QWidget* target = focus && focus->window() == window ? focus : window;
    bool letter = key >= 'A' && key <= 'Z';
    // A letter key needs its text for an edit box to insert it: 'A' with Shift gives "A", without
    // it 'A' - 'A' + 'a' gives "a". Other keys carry no text.
    QString text = letter ? QString(QChar(modifiers & KEYMOD_SHIFT ? char(key) : char(key - 'A' + 'a'))) : QString();
    QKeyEvent press(QEvent::KeyPress, qt, QtModifiers(modifiers), text);
    QKeyEvent release(QEvent::KeyRelease, qt, QtModifiers(modifiers), text);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    return true;
}

void FrameBecameKnown(WindowId id) {
    if (!gQt) return;
    // Moved reads the outer rectangle from the record again and now subtracts the measured
    // margins, so the client size changes while the outer size stays what the program asked for.
    if (WindowRecord* w = FindWindowRecord(id)) gQt->Moved(*w);
}

} // namespace

std::unique_ptr<UiBackend> MakeQtBackend() { return std::make_unique<QtBackend>(); }
