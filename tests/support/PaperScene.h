// Scenes for the follow method: content (a pencil drawing on paper, a
// texture, a periodic pattern) laid into a camera frame by any similarity,
// lit unevenly by a light that stays with the camera, with sensor noise drawn
// afresh for every frame. The content is drawn once at twice the frame's
// resolution and sampled with area averaging, so a moved frame is the same
// content, not a resampled frame.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "image/CImage.h"
#include "tracking/FollowTracker.h"

enum class SceneKind { Paper, Texture, Periodic };

struct SceneLight {
    double gain = 1.0, offset = 0.0;  // on top of the uneven light
};

class PaperScene {
public:
    static constexpr int kSuper = 2;         // content pixels per frame pixel
    static constexpr double kPeriod = 40.0;  // of the periodic pattern, frame pixels

    // Content of w x h frame pixels.
    PaperScene(SceneKind kind, int w, int h, uint32_t seed = 7) : m_kind(kind) {
        const int cw = w * kSuper, ch = h * kSuper;
        std::mt19937 rng(seed);
        switch (kind) {
            case SceneKind::Paper: DrawPaper(cw, ch, rng); break;
            case SceneKind::Texture: DrawTexture(cw, ch, rng); break;
            case SceneKind::Periodic: DrawPeriodic(cw, ch); break;
        }
    }

    // A frame of frameW x frameH showing the content through `contentToFrame`
    // (content frame pixel -> camera frame pixel), with sensor noise of
    // standard deviation `noise` (seeded by `seed`).
    void Render(CImage& frame, int frameW, int frameH, const Similarity& contentToFrame, SceneLight light = {},
                double noise = 4.0, uint32_t seed = 1) const {
        // Camera point -> content point, both in frame pixels.
        const double c = std::cos(contentToFrame.angle) / contentToFrame.scale;
        const double s = std::sin(contentToFrame.angle) / contentToFrame.scale;
        const cv::Matx22d inv(c, s, -s, c);
        const cv::Vec2d invT = -(inv * cv::Vec2d(contentToFrame.tx, contentToFrame.ty));
        // Sub-pixel u of the camera at kSuper lies on camera point (u + 0.5) / k - 0.5,
        // content point q on content image pixel (q + 0.5) k - 0.5.
        const double k = kSuper, o = 0.5 - 0.5 * k;
        const cv::Vec2d shift = inv * cv::Vec2d(o, o) + k * invT + cv::Vec2d(0.5 * k - 0.5, 0.5 * k - 0.5);
        const cv::Matx23d fineMap(inv(0, 0), inv(0, 1), shift[0], inv(1, 0), inv(1, 1), shift[1]);
        cv::Mat fine, sampled;
        cv::warpAffine(m_content, fine, fineMap, cv::Size(frameW * kSuper, frameH * kSuper),
                       cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
        cv::resize(fine, sampled, cv::Size(frameW, frameH), 0, 0, cv::INTER_AREA);

        // A lamp to the upper left: a fifth darker at the far corner.
        if (m_lamp.cols != frameW || m_lamp.rows != frameH) {
            m_lamp.create(frameH, frameW, CV_32FC3);
            for (int y = 0; y < frameH; ++y) {
                cv::Vec3f* row = m_lamp.ptr<cv::Vec3f>(y);
                for (int x = 0; x < frameW; ++x) {
                    const float l = float(1.0 -
                                          0.2 * std::hypot(double(x) / frameW, double(y) / frameH) / std::sqrt(2.0));
                    row[x] = cv::Vec3f(l, l, l);
                }
            }
        }
        cv::Mat lamp = m_lamp * light.gain;
        cv::Mat lit = sampled.mul(lamp), grain(frameH, frameW, CV_32FC3), bytes;
        cv::RNG rng(seed);
        rng.fill(grain, cv::RNG::NORMAL, light.offset, noise);
        lit += grain;
        lit.convertTo(bytes, CV_8UC3);
        if (frame.GetWidth() != frameW || frame.GetHeight() != frameH || frame.GetBPP() != 24) {
            frame.Destroy();
            frame.Create(frameW, frameH, 24);
        }
        for (int y = 0; y < frameH; ++y) std::memcpy(PixelAt(frame, 0, y), bytes.ptr(y), size_t(frameW) * 3);
    }

    // Covers a rectangle of the frame with a hand: flat skin with a soft shadow.
    static void CoverWithHand(CImage& frame, int left, int top, int right, int bottom) {
        for (int y = std::max(0, top); y < std::min(frame.GetHeight(), bottom); ++y) {
            uint8_t* row = PixelAt(frame, 0, y);
            for (int x = std::max(0, left); x < std::min(frame.GetWidth(), right); ++x) {
                row[x * 3 + 0] = 120;
                row[x * 3 + 1] = 150;
                row[x * 3 + 2] = 200;
            }
        }
    }

    const cv::Mat& Content() const { return m_content; }

private:
    void DrawPaper(int w, int h, std::mt19937& rng) {
        // Paper with a faint grain that moves with it.
        cv::Mat grain(h / 4, w / 4, CV_32F);
        cv::randn(grain, 0.0, 3.0);
        cv::resize(grain, grain, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
        cv::Mat paper(h, w, CV_8UC3, cv::Scalar(196, 206, 212));
        // Pencil strokes: thin, grey, curved a little.
        std::uniform_real_distribution<double> ux(0, w), uy(0, h), turn(-0.4, 0.4), len(30, 160), dark(50, 80);
        const int strokes = w * h / 20000;
        for (int i = 0; i < strokes; ++i) {
            cv::Point2d p(ux(rng), uy(rng));
            double dir = ux(rng) / w * 2 * CV_PI;
            const double d = dark(rng);
            const int segments = 4;
            const double step = len(rng) * kSuper / segments;
            for (int k = 0; k < segments; ++k) {
                dir += turn(rng);
                const cv::Point2d q = p + cv::Point2d(std::cos(dir), std::sin(dir)) * step;
                cv::line(paper, p * 16, q * 16, cv::Scalar(196 - d, 206 - d, 212 - d), kSuper, cv::LINE_AA, 4);
                p = q;
            }
        }
        paper.convertTo(m_content, CV_32FC3);
        cv::Mat grain3;
        cv::merge(std::vector<cv::Mat>{grain, grain, grain}, grain3);
        m_content += grain3;
    }

    void DrawTexture(int w, int h, std::mt19937& rng) {
        cv::Mat noise(h / 12, w / 12, CV_32FC3);
        cv::randu(noise, 20.0, 235.0);
        cv::resize(noise, m_content, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
        (void)rng;
    }

    void DrawPeriodic(int w, int h) {
        m_content.create(h, w, CV_32FC3);
        const double k = 2 * CV_PI / (kPeriod * kSuper);
        for (int y = 0; y < h; ++y) {
            cv::Vec3f* row = m_content.ptr<cv::Vec3f>(y);
            for (int x = 0; x < w; ++x) {
                const float v = float(128 + 60 * std::cos(k * x) * std::cos(k * y));
                row[x] = cv::Vec3f(v, v, v);
            }
        }
    }

    SceneKind m_kind;
    cv::Mat m_content;  // 32-bit float BGR, kSuper content pixels per frame pixel
    mutable cv::Mat m_lamp;
};

// outer after inner.
inline Similarity Compose(const Similarity& outer, const Similarity& inner) {
    return {outer.scale * inner.scale, outer.angle + inner.angle, outer.X(inner.tx, inner.ty),
            outer.Y(inner.tx, inner.ty)};
}

// A move of content shifted by (dx, dy), turned by turnDeg degrees and scaled,
// about the frame point (cx, cy).
inline Similarity MotionAbout(double dx, double dy, double turnDeg, double scale, double cx, double cy) {
    Similarity q{scale, turnDeg * CV_PI / 180.0, 0, 0};
    q.tx = cx + dx - q.X(cx, cy);
    q.ty = cy + dy - q.Y(cx, cy);
    return q;
}

// The place where content seen by the frame at `before` lies in the frame at
// `after`: the true pose of a template cut at (left, top) from the first.
inline Similarity TruePose(const Similarity& before, const Similarity& after, int left, int top) {
    // after o before^-1 o shift(left, top)
    Similarity inv;
    inv.scale = 1.0 / before.scale;
    inv.angle = -before.angle;
    inv.tx = -(std::cos(-before.angle) * before.tx - std::sin(-before.angle) * before.ty) / before.scale;
    inv.ty = -(std::sin(-before.angle) * before.tx + std::cos(-before.angle) * before.ty) / before.scale;
    Similarity pose;
    pose.scale = after.scale * inv.scale;
    pose.angle = after.angle + inv.angle;
    const double ix = inv.X(left, top), iy = inv.Y(left, top);
    pose.tx = after.X(ix, iy);
    pose.ty = after.Y(ix, iy);
    return pose;
}

// The farthest a template's corners and centre lie apart under two poses.
inline double PoseError(const Similarity& a, const Similarity& b, int w, int h) {
    const double xs[] = {0, double(w), 0, double(w), w / 2.0};
    const double ys[] = {0, 0, double(h), double(h), h / 2.0};
    double worst = 0;
    for (int i = 0; i < 5; ++i)
        worst = std::max(worst,
                         std::hypot(a.X(xs[i], ys[i]) - b.X(xs[i], ys[i]), a.Y(xs[i], ys[i]) - b.Y(xs[i], ys[i])));
    return worst;
}
