// Fonts and text on surfaces.  Every face the program names maps to one
// Japanese face that the system has, so the look is the same everywhere.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

#include "platform/ui/ui_internal.h"

namespace {

// IPAPGothic was drawn to the widths and line height of the program's
// proportional UI face, so captions fit the control sizes made for it; the
// CJK face stands in where it is missing and for every other face.
constexpr const char* PROPORTIONAL_FACE = "IPAPGothic";
constexpr const char* CJK_FACE = "Noto Sans CJK JP";
constexpr int DEFAULT_PIXEL_SIZE = 12;

std::mutex gFontMutex;
std::map<FontId, QFont> gFonts;
FontId gNextFont = 1;

QFont MakeFont(int32_t height, int32_t weight, bool proportional) {
    QFont font;
    font.setFamilies(proportional ? QStringList{PROPORTIONAL_FACE, CJK_FACE} : QStringList{CJK_FACE});
    font.setPixelSize(height == 0 ? DEFAULT_PIXEL_SIZE : std::abs(height));
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    return font;
}

bool IsProportionalFace(std::string_view face) { return face.find("Ｐ") != std::string_view::npos; }

QImage WrapSurface(Surface& s) {
    return QImage(reinterpret_cast<uchar*>(s.pixels), s.width, s.height, s.width * 4, QImage::Format_RGB32);
}

void PreparePainter(QPainter& p, const Surface& s, const QRegion& clip) {
    p.setFont(UiFont(s.font));
    p.setPen(QColor(static_cast<QRgb>(s.textColor)));
    p.setClipRegion(clip);
}

} // namespace

// Fontconfig keeps a few blocks for the life of the process that it never
// frees; every program that draws text would otherwise fail LeakSanitizer.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZK_ADDRESS_SANITIZER)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

QFont UiFont(FontId font) {
    std::lock_guard lock(gFontMutex);
    auto it = gFonts.find(font);
    return it == gFonts.end() ? MakeFont(0, 400, false) : it->second;
}

void ClearFontTable() {
    std::lock_guard lock(gFontMutex);
    gFonts.clear();
}

FontId CreateUiFont(int32_t height, int32_t weight, std::string_view face) {
    QFont font = MakeFont(height, weight, IsProportionalFace(face));
    std::lock_guard lock(gFontMutex);
    FontId id = gNextFont++;
    gFonts[id] = font;
    return id;
}

void DeleteUiFont(FontId font) {
    std::lock_guard lock(gFontMutex);
    gFonts.erase(font);
}

// Aligned at the top-left of the text box, as GDI does by default.
void TextOut(Surface& s, int32_t x, int32_t y, std::string_view text) {
    if (!s.pixels || text.empty()) return;
    QString qs = ToQString(text);
    QFontMetrics metrics(UiFont(s.font));
    QRect box(x, y, metrics.horizontalAdvance(qs), metrics.height());
    QRegion clip = ClipArea(s, box);
    if (clip.isEmpty()) return;
    FillArea(s, clip, s.textBackground);
    QImage image = WrapSurface(s);
    {
        QPainter p(&image);
        PreparePainter(p, s, clip);
        p.drawText(x, y + metrics.ascent(), qs);
    }
    ClearTopByte(s, box);
}

// Lines break at line breaks, word boundaries and, in Japanese, between
// characters; each line is centred and clipped to r.
void DrawTextCentredWrapped(Surface& s, const Rect& r, std::string_view text) {
    if (!s.pixels || text.empty() || r.right <= r.left) return;
    QRect bounds = ToQRect(r);
    QRegion clip = ClipArea(s, bounds);
    if (clip.isEmpty()) return;
    QString lines = ToQString(text);
    lines.replace(QStringLiteral("\r\n"), QChar(QChar::LineSeparator)).replace(QChar('\n'), QChar(QChar::LineSeparator));
    QTextLayout layout(lines, UiFont(s.font));
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal top = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(bounds.width());
        line.setPosition(QPointF(0, top));
        top += line.height();
    }
    layout.endLayout();

    QImage image = WrapSurface(s);
    QPainter p(&image);
    PreparePainter(p, s, clip);
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        int32_t lineWidth = static_cast<int32_t>(std::ceil(line.naturalTextWidth()));
        int32_t left = r.left + (bounds.width() - lineWidth) / 2;
        QRect back(left, r.top + static_cast<int32_t>(line.y()), lineWidth, static_cast<int32_t>(std::ceil(line.height())));
        FillArea(s, clip & back, s.textBackground);
        line.draw(&p, QPointF(left, r.top));
    }
    p.end();
    ClearTopByte(s, bounds);
}
