// The follow method of tracking: each searched frame is registered against
// the template (the content under the overlay when it was cut), never against
// the frame before, so the place found cannot drift. It finds the content's
// shift to a fraction of a pixel, its turn and its change of scale.
//
// How: the template and the frame area around the place predicted from the
// last two steps are reduced to grey at about 256 pixels across the template
// (the block average also averages the sensor noise away) and band-passed
// (difference of two Gaussians), which removes uneven light and leaves the
// lines. On the coarser level of a two-level pyramid, the fit starts from the
// prediction and, where phase correlation finds the content shifted from it,
// from there too; the better start goes on (the nearer one when both fit
// alike, as on content that repeats). A Lucas-Kanade fit in its inverse
// compositional form (the template's gradients and Hessian computed once per
// template) refines shift, turn and scale from the coarser level to the
// finer; the frame's gain is matched to the template's at each iteration, so
// a change of light does not bias it. The fit's normalised correlation with
// the template tells whether the content is there: below kMinScore the step
// is lost, the pose stays, and the next steps search a wider area.
//
// Measured (bench/follow_bench.cpp): one step on a 1080p frame with a
// 1000x1000 template takes about 3 ms on one core, to within a tenth of a
// pixel, where the exact search of the same paper takes over half a second.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "image/Draw.h"

// p' = scale * R(angle) * p + (tx, ty). Angles in radians, in image
// coordinates (y down): a positive angle turns +x toward +y, clockwise on the
// screen.
struct Similarity {
    double scale = 1.0, angle = 0.0, tx = 0.0, ty = 0.0;
    double X(double x, double y) const { return scale * (std::cos(angle) * x - std::sin(angle) * y) + tx; }
    double Y(double x, double y) const { return scale * (std::sin(angle) * x + std::cos(angle) * y) + ty; }
};

// Whether every part of a pose is finite.
inline bool IsFinite(const Similarity& p) {
    return std::isfinite(p.scale) && std::isfinite(p.angle) && std::isfinite(p.tx) && std::isfinite(p.ty);
}

// `last` carried on at the pace it had since `before`, for `ahead` times the
// step between them: the point (px, py) of the template moves on in a
// straight line, and the turn and scale go on about it.
Similarity Extrapolate(const Similarity& last, const Similarity& before, double ahead, double px, double py);

struct FollowResult {
    bool found = false;  // false: the content is lost, the pose is the last one found
    Similarity pose;     // template pixel (from its top-left) -> frame pixel
    double score = 0.0;  // normalised correlation of the fit with the template, -1 to 1
};

class FollowTracker {
public:
    // Below this correlation the content under the fit is not the template's.
    static constexpr double kMinScore = 0.3;

    // Takes a template of 24 or 32 bits, at least 16 by 16 pixels; `start`
    // is where its content is expected in the next frame. False (and no
    // template) for a template too small to follow.
    bool SetTemplate(const CImage& templ, const Similarity& start);
    bool HasTemplate() const { return !m_levels.empty(); }
    // Starts again from `start` with the same template: no pose before it.
    void Restart(const Similarity& start) {
        m_pose = start;
        m_before.reset();
        m_lost = false;
    }

    // The frame pixels the next Step reads, inside a frame of w x h: the
    // template's predicted footprint and the motion it may have made, wider
    // while lost. Empty without a template or when it lies outside.
    RECT Reach(int frameW, int frameH) const;

    // Registers the frame, of which only the pixels of `reach` (as Reach
    // gave it) are read.
    FollowResult Step(const CImage& frame, const RECT& reach);

    const Similarity& Pose() const { return m_pose; }
    bool Lost() const { return m_lost; }

    // One level of the template's pyramid: level k has 2^k level-0 pixels
    // across each of its pixels.
    struct Level {
        cv::Mat templ;              // band-passed template, 32-bit float
        cv::Rect inner;             // the part the fit uses, clear of the band-pass's border
        std::array<cv::Mat, 4> sd;  // steepest-descent images over `inner`: scale, turn, shift x, shift y
        cv::Matx44d hessianInv;     // inverse of the sum of sd sd^T over `inner`
        cv::Vec4d sdTempl;          // sum of sd * templ over `inner`
        double templEnergy = 0.0;   // sum of templ^2 over `inner`
        double cx = 0.0, cy = 0.0;  // centre of `inner`, level pixels
    };

private:
    std::vector<Level> m_levels;
    int m_reduce = 1;  // frame pixels per level-0 pixel
    int m_templW = 0, m_templH = 0;
    Similarity Predicted() const;

    Similarity m_pose;
    std::optional<Similarity> m_before;  // the pose found the step before, while found in a row
    bool m_lost = false;
    // Images a step works in, kept from step to step: made afresh, the
    // large ones would be new pages from the system at every frame.
    struct Scratch {
        cv::Mat grey, coarse, warped;
        std::vector<cv::Mat> areas;  // the band-passed area, one a level
    } m_scratch;
};

// The frame pixels a step reads for a w x h template at `pose` (see
// FollowTracker::Reach), inside a frame of frameW x frameH.
RECT FollowReach(const Similarity& pose, int templW, int templH, bool lost, int frameW, int frameH);

// Block average of `area` of a 24- or 32-bit image into grey: out(x, y) is
// the mean of (b + 2g + r) / 4 over the r x r frame pixels from
// (area.left + r x, area.top + r y). The size is the area's divided by r,
// remainder dropped.
void ReduceToGrey(const CImage& img, const RECT& area, int r, cv::Mat& out);
