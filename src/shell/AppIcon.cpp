#include "shell/AppIcon.h"

#include <QPainter>
#include <QPainterPath>

QImage DrawAppIcon() {
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        // The camera view: a dark screen with a bright rim.
        p.setPen(QPen(QColor(200, 210, 225), 2));
        p.setBrush(QColor(24, 40, 64));
        p.drawRoundedRect(QRectF(3, 7, 42, 34), 4, 4);
        // Something seen by the camera: a hill under a sky.
        QPainterPath hill;
        hill.moveTo(5, 38);
        hill.cubicTo(14, 24, 26, 30, 43, 22);
        hill.lineTo(43, 39);
        hill.lineTo(5, 39);
        hill.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 120, 90));
        p.drawPath(hill);
        // The laid-over picture, turned a little and half transparent.
        p.save();
        p.translate(24, 23);
        p.rotate(-14);
        p.setBrush(QColor(255, 170, 40, 200));
        p.setPen(QPen(Qt::white, 1.5));
        p.drawRect(QRectF(-11, -11, 22, 22));
        // Its centre box with the four corner handles.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(QRectF(-5, -5, 10, 10));
        for (const QPointF c : {QPointF(-5, -5), QPointF(3, -5), QPointF(-5, 3), QPointF(3, 3)}) {
            p.fillRect(QRectF(c, QSizeF(2, 2)), Qt::white);
        }
        p.restore();
    }
    // 256 colours, with transparency in the palette.
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
        .convertToFormat(QImage::Format_ARGB32);
}

QIcon AppIcon() { return QIcon(QPixmap::fromImage(DrawAppIcon())); }
