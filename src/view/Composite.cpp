#include "view/Composite.h"

#include "tracking/TemplateTracker.h"

namespace {
constexpr int kHandleOuter = 40;
constexpr int kHandleInner = 20;
constexpr int kTextLineOffset = 20;
constexpr ColorRef kBlack{0, 0, 0};
constexpr ColorRef kWhite{255, 255, 255};

void PaintCamera(OverlayStage& stage, CImageDC* back) {
    CImage& frame = stage.m_imgCamera;
    if (frame.IsNull()) {
        TextOutA(back, 0, 0, kTextNoCamera);
        return;
    }
    const FrameExchangeLock exchange(stage);
    frame.StretchBlt(back, 0, 0, stage.m_imgBack.GetWidth(), stage.m_imgBack.GetHeight());
}

void PaintOverlay(OverlayStage& stage, CImageDC* back) {
    if (stage.m_imgOverlay.IsNull()) {
        TextOutA(back, 0, kTextLineOffset, kTextNoPicture);
        return;
    }
    if (stage.m_bOverlayVisible != 1) return;

    CImage& work = stage.m_imgOverlayWork;
    CImageDC* scratch = work.GetDC();
    stage.m_imgOverlay.BitBlt(scratch, 0, 0);
    if (stage.m_bHandles) {
        RECT rects[kHandleCount];
        if (GetHandleRects(stage, rects)) {
            for (const RECT& r : rects) FrameRect(scratch, &r, WHITE_BRUSH);
        }
    }
    work.ReleaseDC();
    work.AlphaBlend(back, stage.m_nOverlayX, stage.m_nOverlayY, stage.m_byAlpha);
}

// True when the stretched camera frame will cover every back-buffer pixel,
// so the black fill would change nothing.
bool CameraCoversBack(const OverlayStage& stage) {
    return !stage.m_imgCamera.IsNull();
}
}  // namespace

bool GetHandleRects(const OverlayStage& stage, RECT rects[kHandleCount]) {
    if (stage.m_imgOverlay.IsNull()) return false;
    const int cx = stage.m_imgOverlay.GetWidth() / 2;
    const int cy = stage.m_imgOverlay.GetHeight() / 2;
    const int o = kHandleOuter, i = kHandleInner;
    rects[HandleCentre] = {cx - o, cy - o, cx + o, cy + o};
    rects[HandleTopLeft] = {cx - o, cy - o, cx - i, cy - i};
    rects[HandleTopRight] = {cx + i, cy - o, cx + o, cy - i};
    rects[HandleBottomLeft] = {cx - o, cy + i, cx - i, cy + o};
    rects[HandleBottomRight] = {cx + i, cy + i, cx + o, cy + o};
    return true;
}

void UpdateDisplayScale(OverlayStage& stage, int clientW, int clientH) {
    const CImage& frame = stage.m_imgCamera;
    if (frame.IsNull()) return;
    stage.m_fScaleX = static_cast<float>(static_cast<double>(clientW) / frame.GetWidth());
    stage.m_fScaleY = static_cast<float>(static_cast<double>(clientH) / frame.GetHeight());
}

void ResizeView(OverlayStage& stage, int w, int h) {
    UpdateDisplayScale(stage, w, h);
    stage.m_imgBack.Destroy();
    stage.m_imgBack.Create(w, h, 24);  // fails for an empty client area: no back buffer
}

void PaintComposite(OverlayStage& stage) {
    CImage& backImage = stage.m_imgBack;
    if (backImage.IsNull()) return;
    CImageDC* back = backImage.GetDC();
    back->SetStretchBltMode(COLORONCOLOR);
    if (!CameraCoversBack(stage)) {
        const RECT all{0, 0, backImage.GetWidth(), backImage.GetHeight()};
        FillRect(back, &all, BLACK_BRUSH);
    }
    back->SetBkColor(kBlack);
    back->SetTextColor(kWhite);

    PaintCamera(stage, back);
    PaintOverlay(stage, back);
    // Tracking moves the overlay; the next paint shows it at its new place.
    TrackOverlay(stage);
    backImage.ReleaseDC();
}
