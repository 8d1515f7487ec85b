// The view: keeps the back buffer at the client size in device pixels and shows
// the composite that the core paints into it.
#pragma once

#include <QWidget>

#include "stage/OverlayStage.h"

class CChildView : public QWidget {
    Q_OBJECT
public:
    explicit CChildView(OverlayStage& stage, QWidget* parent = nullptr);

    // Client size in device pixels.
    QSize ClientSize() const;
    void OnSize();
    void OnPaint();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    OverlayStage& m_stage;
};
