/*
 * Pins the values a newly constructed OverlayStage holds before an image, a camera or a drag has
 * touched it.
 */
#include <gtest/gtest.h>

#include "stage/OverlayStage.h"

TEST(OverlayStage, DefaultsRightAfterStartUp) {
    OverlayStage stage;
    EXPECT_TRUE(stage.m_frames.IsNull());
    // The list holds pointers, so the stage's own images are checked and none is copied.
    for (const CImage* img :
         {&stage.m_imgBack, &stage.m_imgPicture, &stage.m_imgOverlay, &stage.m_imgOverlayWork, &stage.m_imgTemplate}) {
        EXPECT_TRUE(img->IsNull());
    }
    EXPECT_EQ(stage.m_bOverlayVisible, 1);
    EXPECT_EQ(stage.m_byAlpha, 50);
    // 1 and 0 are exact in binary floating point, so these comparisons need no tolerance.
    EXPECT_EQ(stage.m_fZoom, 1.0f);
    EXPECT_EQ(stage.m_fAngle, 0.0f);
    EXPECT_EQ(stage.m_fScaleX, 0.0f);
    EXPECT_EQ(stage.m_fScaleY, 0.0f);
    EXPECT_EQ(stage.m_nOverlayX, 0);
    EXPECT_EQ(stage.m_nOverlayY, 0);
    EXPECT_EQ(stage.m_nTracking, 0);
    EXPECT_EQ(stage.m_nDragMode, 0);
    EXPECT_FALSE(stage.m_bHandles);
    EXPECT_EQ(stage.m_dRotateRef, 0.0);
    EXPECT_EQ(stage.m_nDevice, 0);
    EXPECT_EQ(stage.m_pGraph, nullptr);
    EXPECT_EQ(stage.m_grabCB.m_pFrames, nullptr);
    EXPECT_FALSE(stage.m_treatment.fit.active);
}
