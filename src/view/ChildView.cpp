#include "view/ChildView.h"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

#include "view/Composite.h"

CChildView::CChildView(OverlayStage& stage, QWidget* parent) : QWidget(parent), m_stage(stage) {
    setCursor(Qt::ArrowCursor);
    // The back buffer covers every pixel: no erase before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
}

QSize CChildView::ClientSize() const {
    const qreal dpr = devicePixelRatioF();
    return {static_cast<int>(std::lround(width() * dpr)), static_cast<int>(std::lround(height() * dpr))};
}

void CChildView::OnSize() {
    const QSize size = ClientSize();
    ResizeView(m_stage, size.width(), size.height());
}

void CChildView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    OnSize();
}

void CChildView::OnPaint() {
    CImage& back = m_stage.m_imgBack;
    if (back.IsNull()) return;
    PaintComposite(m_stage);

    // The back buffer is stored bottom-up: wrap its memory as it lies and let
    // the painter flip it while copying it to the window in one step.
    const int w = back.GetWidth(), h = back.GetHeight();
    QImage frame(back.GetStorage(), w, h, back.Stride(), QImage::Format_BGR888);
    const qreal dpr = devicePixelRatioF();
    frame.setDevicePixelRatio(dpr);
    QPainter painter(this);
    if (!back.IsTopDown()) {
        painter.translate(0, h / dpr);
        painter.scale(1, -1);
    }
    painter.drawImage(QPointF(0, 0), frame);
}

void CChildView::paintEvent(QPaintEvent*) { OnPaint(); }
