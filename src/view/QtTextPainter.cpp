/*
 * Turns a string into an opaque box of pixels and copies that box into a 24- or 32-bit image. The
 * box comes from a short list kept in order of last use, or is rendered and put at its front. The
 * copy is clipped to the destination and overwrites what was there, without blending.
 */
#include "view/QtTextPainter.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <string>

namespace {
constexpr int kFontPixelSize = 16;
constexpr size_t kCacheEntries = 8;
QColor ToQColor(ColorRef c) { return QColor(c.r, c.g, c.b); }
}  // namespace

QtTextPainter::QtTextPainter() : m_font(QStringLiteral("IPAGothic")) {
    m_font.setPixelSize(kFontPixelSize);
    m_font.setStyleHint(QFont::SansSerif);
}

// The reference points into the front cache entry, so use it before later calls can evict that
// entry.
const QImage& QtTextPainter::Render(std::string_view utf8, ColorRef text, ColorRef background) {
    // The program's texts in the user's language.
    const QString s = QCoreApplication::translate("Messages", std::string(utf8).c_str());
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->text == s && it->fg == text && it->bg == background) {
            // Splicing relinks the node without copying its image and leaves the least recently
            // used entry at the back.
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front().image;
        }
    }
    const QFontMetrics metrics(m_font);
    // An empty string has no advance, and a zero-width QImage would be null.
    const int w = std::max(1, metrics.horizontalAdvance(s));
    const int h = std::max(1, metrics.height());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(ToQColor(background));
    {
        QPainter p(&image);
        p.setFont(m_font);
        p.setPen(ToQColor(text));
        // drawText takes the baseline, so the ascent puts the top of the line at row 0.
        p.drawText(0, metrics.ascent(), s);
    }
    m_cache.push_front({s, text, background, std::move(image)});
    if (m_cache.size() > kCacheEntries) m_cache.pop_back();
    return m_cache.front().image;
}

void QtTextPainter::DrawText(CImage& dest, int x, int y, std::string_view utf8, ColorRef text, ColorRef background) {
    if (dest.IsNull() || (dest.GetBPP() != 24 && dest.GetBPP() != 32)) return;
    const QImage& box = Render(utf8, text, background);
    const int db = dest.GetBPP() / 8;
    // Box columns x0 to x1 - 1 land inside the destination: x = -5 starts at box column 5, and x =
    // 90 in a width of 100 stops before column 10.
    const int x0 = std::max(0, -x), x1 = std::min(box.width(), dest.GetWidth() - x);
    const int y0 = std::max(0, -y), y1 = std::min(box.height(), dest.GetHeight() - y);
    for (int j = y0; j < y1; ++j) {
        const auto* src = reinterpret_cast<const QRgb*>(box.constScanLine(j));
        uint8_t* d = dest.GetBits() + int64_t{y + j} * dest.GetPitch() + int64_t{x + x0} * db;
        for (int i = x0; i < x1; ++i, d += db) {
            d[0] = static_cast<uint8_t>(qBlue(src[i]));
            d[1] = static_cast<uint8_t>(qGreen(src[i]));
            d[2] = static_cast<uint8_t>(qRed(src[i]));
            if (db == 4) d[3] = 0;
        }
    }
}
