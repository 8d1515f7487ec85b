/*
 * Copies the overlay's shape between the stage's fields and one value; m_imgOverlay itself is not
 * rebuilt.
 */
#include "stage/OverlayShape.h"

OverlayShape ShapeOf(const OverlayStage& stage) {
    // Filled by position, so the order must follow OverlayShape's members: zoom and angle swapped
    // would still compile.
    return {stage.m_nOverlayX, stage.m_nOverlayY, stage.m_fZoom, stage.m_fAngle, stage.m_byAlpha, stage.m_treatment};
}

void ApplyShape(OverlayStage& stage, const OverlayShape& shape) {
    stage.m_nOverlayX = shape.x;
    stage.m_nOverlayY = shape.y;
    stage.m_byAlpha = shape.alpha;
    ApplyShapeKeepingPlace(stage, shape);
}

void ApplyShapeKeepingPlace(OverlayStage& stage, const OverlayShape& shape) {
    stage.m_fZoom = shape.zoom;
    stage.m_fAngle = shape.angle;
    stage.m_treatment = shape.treatment;
}
