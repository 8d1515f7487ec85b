// Text drawn with Qt's font engine: glyphs on a filled box, copied into the
// program's image at the requested place.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include <list>

#include "image/Draw.h"

class QtTextPainter : public ITextPainter {
public:
    QtTextPainter();
    void DrawText(CImage& dest, int x, int y, std::string_view utf8, ColorRef text, ColorRef background) override;

private:
    struct Rendered {
        QString text;
        ColorRef fg, bg;
        QImage image;
    };
    const QImage& Render(std::string_view utf8, ColorRef text, ColorRef background);

    QFont m_font;
    std::list<Rendered> m_cache;  // a few strings are drawn on every paint
};
