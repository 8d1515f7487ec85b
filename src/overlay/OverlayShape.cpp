/*
 * Copies the stage's overlay settings into a plain value and writes them back, field by field; a
 * setting missing from either list would be lost in a round trip.
 */
#include "overlay/OverlayShape.h"

OverlayShape OverlayShape::Of(const OverlayStage& stage) {
    OverlayShape s;
    s.zoom = stage.m_fZoom;
    s.angle = stage.m_fAngle;
    s.fit = stage.m_fit;
    s.mirrored = stage.m_bPictureMirrored;
    s.flipped = stage.m_bPictureFlipped;
    s.grid = stage.m_bGrid;
    s.divisions = stage.m_nGridDivisions;
    s.look = stage.m_nPictureLook;
    s.stencilColour = stage.m_nStencilColour;
    s.lineArtWidth = stage.m_nLineArtWidth;
    return s;
}

// Only assigns: no overlay is built here, and the stage's m_imgPicture and m_byAlpha stay as they
// are.
void OverlayShape::ApplyTo(OverlayStage& stage) const {
    stage.m_fZoom = zoom;
    stage.m_fAngle = angle;
    stage.m_fit = fit;
    stage.m_bPictureMirrored = mirrored;
    stage.m_bPictureFlipped = flipped;
    stage.m_bGrid = grid;
    stage.m_nGridDivisions = divisions;
    stage.m_nPictureLook = look;
    stage.m_nStencilColour = stencilColour;
    stage.m_nLineArtWidth = lineArtWidth;
}
