// Where a control lets its text go and where the text's glyphs really fall
// when drawn there unclipped, in the widget's own font and alignment, so a
// test can tell a caption that is cut off.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOption>
#include <QTextDocument>

#include "platform/ui/ui_internal.h"

namespace {

// QLineEdit keeps one pixel above and below its text line.
constexpr int LINE_EDIT_VERTICAL_MARGIN = 1;
// Room around the control's text room for glyphs that spill out of it.
constexpr int SPILL = 64;
// Pixels at least half covered count as ink; a faint edge of smoothing does not.
constexpr int INK_GRAY = 128;

struct TextPlace {
    QRect room;
    int flags = 0;
    QString text;
};

// Draws the text unclipped on white and returns the box of its dark pixels.
QRect RenderedInk(const QFont& font, const TextPlace& place) {
    QRect canvas = place.room.adjusted(-SPILL, -SPILL, SPILL, SPILL);
    QImage image(canvas.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(place.room.translated(-canvas.topLeft()), place.flags | Qt::TextDontClip, place.text);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(row[x]) < INK_GRAY) ink |= QRect(x, y, 1, 1);
        }
    }
    return ink.translated(canvas.topLeft());
}

TextPlace ButtonPlace(QAbstractButton* button, bool checkBox) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (checkBox) {
        QRect room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
        return {room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, button->text()};
    }
    QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return {room, Qt::AlignCenter | Qt::TextShowMnemonic, button->text()};
}

TextPlace LabelPlace(QLabel* label) {
    int margin = label->margin();
    QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    int flags = Qt::AlignLeft | Qt::AlignTop | (label->wordWrap() ? Qt::TextWordWrap : 0);
    return {room, flags, label->text()};
}

// Edits scroll sideways: their text may be wider than the room.
TextPlace LineEditPlace(QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    room = room.marginsRemoved(edit->textMargins()).adjusted(0, LINE_EDIT_VERTICAL_MARGIN, 0, -LINE_EDIT_VERTICAL_MARGIN);
    return {room, Qt::AlignLeft | Qt::AlignVCenter, edit->text()};
}

TextPlace TextEditPlace(QPlainTextEdit* edit) {
    int margin = static_cast<int>(edit->document()->documentMargin());
    QRect room = edit->viewport()->geometry().adjusted(margin, margin, -margin, -margin);
    return {room, Qt::AlignLeft | Qt::AlignTop, edit->toPlainText()};
}

bool Place(QWidget* widget, TextPlace& place) {
    if (auto* box = qobject_cast<QCheckBox*>(widget)) place = ButtonPlace(box, true);
    else if (auto* button = qobject_cast<QPushButton*>(widget)) place = ButtonPlace(button, false);
    else if (auto* label = qobject_cast<QLabel*>(widget)) place = LabelPlace(label);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget)) place = LineEditPlace(edit);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) place = TextEditPlace(edit);
    else return false;
    return !place.text.isEmpty();
}

} // namespace

void MeasureWidgetText(QWidget* widget, NativeWidgetState& out) {
    TextPlace place;
    if (!Place(widget, place)) return;
    QRect ink = RenderedInk(widget->font(), place);
    bool scrolls = qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget);
    if (scrolls && !ink.isEmpty()) ink.setRight(std::min(ink.right(), place.room.right()));
    out.textRoom = ToRect(place.room);
    out.textInk = ToRect(ink);
}
