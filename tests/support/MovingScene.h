// A camera-like world (blocks of texture under broad shading) seen through a
// 640 x 480 camera that moves over it by up to 8 pixels a frame, with sensor
// noise drawn afresh for every frame: no place scores 0, and yet the content
// under an overlay has one true place in each frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "support/ImageTestUtil.h"
#include "support/ScriptedDialogs.h"
#include "tracking/TemplateTracker.h"
#include "view/Composite.h"
#include "support/FrameTestUtil.h"

struct MovingScene {
    static constexpr int kCameraW = 640, kCameraH = 480;
    // Eight moves of the content that add up to nothing.
    static constexpr std::pair<int, int> kMoves[8] = {{7, -3}, {-5, 6}, {8, 8},  {-8, -2},
                                                      {3, -7}, {-1, 5}, {4, -8}, {-8, 1}};

    CImage world;
    int worldX = 180, worldY = 160;  // the camera's window into the world

    MovingScene() {
        world.Create(1000, 800, 24);
        std::mt19937 rng(77);
        std::vector<uint8_t> blocks(size_t{1000 / 6 + 1} * (800 / 6 + 1) * 3);
        for (uint8_t& b : blocks) b = static_cast<uint8_t>(rng());
        for (int y = 0; y < 800; ++y) {
            for (int x = 0; x < 1000; ++x) {
                const uint8_t* b = &blocks[(size_t(y / 6) * (1000 / 6 + 1) + size_t(x / 6)) * 3];
                const int shade = (x + y) / 20;
                SetPixel(world, x, y, uint8_t(b[0] / 2 + shade), uint8_t(b[1] / 2 + shade), uint8_t(b[2] / 2 + shade));
            }
        }
    }

    // The content moves by (dx, dy) in the camera's picture.
    void Move(int dx, int dy) {
        worldX -= dx;
        worldY -= dy;
    }

    // Writes the camera's present view into a kCameraW x kCameraH 24-bit image.
    void Shoot(CImage& camera, uint32_t noiseSeed) const {
        std::mt19937 noise(noiseSeed);
        for (int y = 0; y < kCameraH; ++y) {
            uint8_t* d = Px(camera, 0, y);
            const uint8_t* s = Px(world, worldX, worldY + y);
            for (int e = 0; e < kCameraW * 3; ++e) {
                d[e] = uint8_t(std::clamp(int(s[e]) + int(noise() % 7) - 3, 0, 255));
            }
        }
    }
};

// A stage tracking a 360-pixel overlay at (140, 60) over the scene's first
// frame, shown at scale 1 (client and frame pixels agree).
inline void SetUpTracking(OverlayStage& stage, const MovingScene& scene, ScriptedDialogs& dialogs) {
    ASSERT_TRUE(stage.m_frames.Create(MovingScene::kCameraW, MovingScene::kCameraH));
    PublishFrame(stage.m_frames, [&](CImage& image) { scene.Shoot(image, 1); });
    ResizeView(stage, MovingScene::kCameraW, MovingScene::kCameraH);
    ASSERT_TRUE(stage.m_imgOverlay.Create(360, 360, 32, CImage::createAlphaChannel));
    ASSERT_TRUE(stage.m_imgOverlayWork.Create(360, 360, 32, CImage::createAlphaChannel));
    FillRandom(stage.m_imgOverlay, 5);
    stage.m_nOverlayX = 140;
    stage.m_nOverlayY = 60;
    CaptureTemplate(stage, dialogs);
    ASSERT_EQ(stage.m_imgTemplate.GetWidth(), 360);
    stage.m_nTracking = TrackingOn;
}
