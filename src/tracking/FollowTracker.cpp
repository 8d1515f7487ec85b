#include "tracking/FollowTracker.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/ToInt.h"

namespace {

constexpr int kWorkSide = 256;        // level-0 pixels across the template's longer side, at most
constexpr int kMinTemplateSide = 16;  // frame pixels
constexpr int kMinLevelSide = 24;     // a level's inner part, at least, in level pixels
constexpr int kMaxLevels = 2;
constexpr double kSigmaFine = 1.0;    // band-pass, level-0 pixels: noise below this goes,
constexpr double kSigmaCoarse = 4.0;  // light that varies slower than this goes
constexpr int kBandBorder = 8;        // level-0 pixels at the template's edge that the band-pass got wrong
// Room for the motion between two searched frames beyond the predicted
// footprint: a fixed part for the shift and a share of the template's size
// for a turn of a few degrees; while lost, half the template's size.
constexpr double kReachPixels = 64.0;
constexpr double kReachShare = 0.06;
constexpr double kLostReachShare = 0.5;
constexpr int kMaxIterations = 30;
constexpr double kStopShift = 0.01;     // level pixels
constexpr double kStopTurn = 1e-4;      // radians (and relative scale)
constexpr double kMinValidShare = 0.5;  // of the fit's pixels, inside the frame area read
constexpr double kMinScale = 0.5, kMaxScale = 2.0;
constexpr double kSameScore = 0.02;  // fits whose correlations differ by less are alike
// The most a warp the fit starts from or goes on with may scale and shift
// (level pixels): far beyond any content it can find, and within the range
// of the fixed-point coordinates of OpenCV's warp.
constexpr double kMaxWarpScale = 16.0, kMaxWarpShift = 1 << 20;

// Level-k pixel u of the template lies on template pixel unit * u + offset,
// and level-k pixel v of the area read on frame pixel area + unit * v + offset.
struct LevelFrame {
    double unit, offset, areaX, areaY;
};

// The warp from template level pixels to area level pixels for a pose.
cv::Matx23d WarpOf(const Similarity& pose, const LevelFrame& f) {
    const double c = pose.scale * std::cos(pose.angle), s = pose.scale * std::sin(pose.angle);
    const double px = c * f.offset - s * f.offset + pose.tx - f.areaX - f.offset;
    const double py = s * f.offset + c * f.offset + pose.ty - f.areaY - f.offset;
    return {c, -s, px / f.unit, s, c, py / f.unit};
}

// The pose of a (similarity) warp; the inverse of WarpOf.
Similarity PoseOf(const cv::Matx23d& g, const LevelFrame& f) {
    Similarity pose;
    pose.scale = std::hypot(g(0, 0), g(1, 0));
    pose.angle = std::atan2(g(1, 0), g(0, 0));
    pose.tx = f.unit * g(0, 2) + f.areaX + f.offset - (g(0, 0) * f.offset + g(0, 1) * f.offset);
    pose.ty = f.unit * g(1, 2) + f.areaY + f.offset - (g(1, 0) * f.offset + g(1, 1) * f.offset);
    return pose;
}

// Whether the fit can warp by g: finite, and within the bounds above.
bool Warpable(const cv::Matx23d& g) {
    for (const int i : {0, 1, 3, 4}) {
        if (!(std::abs(g.val[i]) <= kMaxWarpScale)) return false;
    }
    return std::abs(g(0, 2)) <= kMaxWarpShift && std::abs(g(1, 2)) <= kMaxWarpShift;
}

cv::Matx33d ToMatx33(const cv::Matx23d& g) { return {g(0, 0), g(0, 1), g(0, 2), g(1, 0), g(1, 1), g(1, 2), 0, 0, 1}; }

// The same warp for a destination that starts at `origin` of the template.
cv::Matx23d WarpFrom(const cv::Matx23d& g, cv::Point origin) {
    return {g(0, 0), g(0, 1), g(0, 0) * origin.x + g(0, 1) * origin.y + g(0, 2),
            g(1, 0), g(1, 1), g(1, 0) * origin.x + g(1, 1) * origin.y + g(1, 2)};
}

// Keeps the lines, drops the noise finer than kSigmaFine and the light that
// changes slower than kSigmaCoarse.
void BandPass(const cv::Mat& grey, cv::Mat& out, cv::Mat& coarse) {
    cv::GaussianBlur(grey, out, cv::Size(), kSigmaFine, kSigmaFine, cv::BORDER_REPLICATE);
    cv::GaussianBlur(grey, coarse, cv::Size(), kSigmaCoarse, kSigmaCoarse, cv::BORDER_REPLICATE);
    out -= coarse;
}

FollowTracker::Level MakeLevel(const cv::Mat& templ, cv::Rect inner) {
    FollowTracker::Level lv;
    lv.templ = templ;
    lv.inner = inner;
    lv.cx = inner.x + (inner.width - 1) / 2.0;
    lv.cy = inner.y + (inner.height - 1) / 2.0;
    cv::Mat gx, gy;
    cv::Sobel(templ, gx, CV_32F, 1, 0, 3, 1.0 / 8.0, 0.0, cv::BORDER_REPLICATE);
    cv::Sobel(templ, gy, CV_32F, 0, 1, 3, 1.0 / 8.0, 0.0, cv::BORDER_REPLICATE);
    for (cv::Mat& m : lv.sd) m.create(inner.size(), CV_32F);
    cv::Matx44d hessian = cv::Matx44d::zeros();
    for (int y = 0; y < inner.height; ++y) {
        const int ty = inner.y + y;
        const float* tx = gx.ptr<float>(ty) + inner.x;
        const float* tyg = gy.ptr<float>(ty) + inner.x;
        const float* t = templ.ptr<float>(ty) + inner.x;
        const double yr = ty - lv.cy;
        for (int x = 0; x < inner.width; ++x) {
            const double xr = inner.x + x - lv.cx;
            const cv::Vec4d sd(tx[x] * xr + tyg[x] * yr, -tx[x] * yr + tyg[x] * xr, tx[x], tyg[x]);
            for (int i = 0; i < 4; ++i) {
                lv.sd[i].ptr<float>(y)[x] = static_cast<float>(sd[i]);
                for (int j = 0; j < 4; ++j) hessian(i, j) += sd[i] * sd[j];
            }
            lv.sdTempl += sd * double{t[x]};
            lv.templEnergy += double{t[x]} * t[x];
        }
    }
    lv.hessianInv = hessian.inv(cv::DECOMP_CHOLESKY);
    return lv;
}

// The incremental warp of the fit: scale and turn by (a, b) about the
// level's centre, then shift by (qx, qy).
cv::Matx33d IncrementOf(const cv::Vec4d& p, const FollowTracker::Level& lv) {
    const double a = 1.0 + p[0], b = p[1];
    return {a, -b, lv.cx - a * lv.cx + b * lv.cy + p[2], b, a, lv.cy - b * lv.cx - a * lv.cy + p[3], 0, 0, 1};
}

struct FitSums {
    cv::Vec4d sdWarped = 0, sdTempl = 0;
    double warpedEnergy = 0, templEnergy = 0, cross = 0;
    int64_t valid = 0;
};

// One pass over the fit's pixels: the sums of the steepest-descent images
// against the warped area and the template, over the pixels whose warped
// place lies inside the area.
FitSums SumOver(const FollowTracker::Level& lv, const cv::Mat& warped, const cv::Matx23d& g, cv::Size area) {
    FitSums sums;
    const double maxX = area.width - 1, maxY = area.height - 1;
    for (int y = 0; y < lv.inner.height; ++y) {
        const float* w = warped.ptr<float>(y);
        const float* t = lv.templ.ptr<float>(lv.inner.y + y) + lv.inner.x;
        const float* s0 = lv.sd[0].ptr<float>(y);
        const float* s1 = lv.sd[1].ptr<float>(y);
        const float* s2 = lv.sd[2].ptr<float>(y);
        const float* s3 = lv.sd[3].ptr<float>(y);
        // Where the row's pixels land in the area: only those inside count.
        const double rowX = g(0, 1) * y + g(0, 2), rowY = g(1, 1) * y + g(1, 2);
        const int width = lv.inner.width;
        int x0 = 0, x1 = width;
        auto clipTo = [&](double start, double step, double max) {
            if (step == 0.0) {
                if (!(start >= 0.0 && start <= max)) x1 = x0;
                return;
            }
            double lo = (0.0 - start) / step, hi = (max - start) / step;
            if (lo > hi) std::swap(lo, hi);
            // Held to the row before the conversion: a step of almost nothing
            // (a turn by a hair, or a half turn) puts them far beyond any
            // int. NaN leaves the row empty.
            x0 = std::max(x0, TruncToInt(std::ceil(lo), 0, width));
            x1 = std::min(x1, TruncToInt(std::floor(hi) + 1.0, 0, width));
        };
        clipTo(rowX, g(0, 0), maxX);
        clipTo(rowY, g(1, 0), maxY);
        float a0 = 0, a1 = 0, a2 = 0, a3 = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0, ww = 0, tt = 0, wt = 0;
#pragma omp simd reduction(+ : a0, a1, a2, a3, b0, b1, b2, b3, ww, tt, wt)
        for (int x = x0; x < x1; ++x) {
            a0 += s0[x] * w[x];
            a1 += s1[x] * w[x];
            a2 += s2[x] * w[x];
            a3 += s3[x] * w[x];
            b0 += s0[x] * t[x];
            b1 += s1[x] * t[x];
            b2 += s2[x] * t[x];
            b3 += s3[x] * t[x];
            ww += w[x] * w[x];
            tt += t[x] * t[x];
            wt += w[x] * t[x];
        }
        sums.sdWarped += cv::Vec4d(a0, a1, a2, a3);
        sums.sdTempl += cv::Vec4d(b0, b1, b2, b3);
        sums.warpedEnergy += ww;
        sums.templEnergy += tt;
        sums.cross += wt;
        sums.valid += std::max(0, x1 - x0);
    }
    return sums;
}

struct Fit {
    double score = -1.0;
    double validShare = 0.0;
};

// Inverse compositional fit of g (template level pixels -> area level
// pixels) at one level.
Fit FitLevel(const FollowTracker::Level& lv, const cv::Mat& area, cv::Matx23d& g, cv::Mat& warped) {
    Fit fit;
    const int64_t pixels = int64_t{lv.inner.width} * lv.inner.height;
    for (int i = 0; i < kMaxIterations; ++i) {
        // A step that went beyond any warp (or to NaN) ends the fit as one
        // that found nothing.
        if (!Warpable(g)) {
            fit.score = -1.0;
            return fit;
        }
        const cv::Matx23d gi = WarpFrom(g, lv.inner.tl());
        cv::warpAffine(area, warped, gi, lv.inner.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        const FitSums sums = SumOver(lv, warped, gi, area.size());
        fit.validShare = double(sums.valid) / double(pixels);
        if (sums.valid == 0 || sums.warpedEnergy <= 0.0 || sums.templEnergy <= 0.0) {
            fit.score = -1.0;
            return fit;
        }
        fit.score = sums.cross / std::sqrt(sums.warpedEnergy * sums.templEnergy);
        // The area's brightness matched to the template's: the band-pass took
        // the offset, this takes the gain.
        const double gain = std::sqrt(sums.templEnergy / sums.warpedEnergy);
        const cv::Vec4d dp = lv.hessianInv * (gain * sums.sdWarped - sums.sdTempl);
        const cv::Matx33d next = ToMatx33(g) * IncrementOf(dp, lv).inv();
        g = next.get_minor<2, 3>(0, 0);
        if (std::hypot(dp[2], dp[3]) < kStopShift && std::abs(dp[0]) < kStopTurn && std::abs(dp[1]) < kStopTurn) break;
    }
    return fit;
}

// The shift of the template's content against the area warped by g, by
// phase correlation on the level's inner part; `grow` widens the area looked
// at by that many level pixels on every side (the template padded with zero).
cv::Point2d CoarseShift(const FollowTracker::Level& lv, const cv::Mat& area, const cv::Matx23d& g, int grow) {
    const cv::Rect box(lv.inner.x - grow, lv.inner.y - grow, lv.inner.width + 2 * grow, lv.inner.height + 2 * grow);
    cv::Mat warped;
    cv::warpAffine(area, warped, WarpFrom(g, box.tl()), box.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    cv::Mat templ = cv::Mat::zeros(box.size(), CV_32F);
    lv.templ(lv.inner).copyTo(templ(cv::Rect(grow, grow, lv.inner.width, lv.inner.height)));
    cv::Mat window;
    cv::createHanningWindow(window, box.size(), CV_32F);
    return cv::phaseCorrelate(templ, warped, window);
}

}  // namespace

namespace {

// b + 2g + r of each pixel of a row: with the pixel size known to the
// compiler the loop runs on vectors.
template <int Bytes>
void GreyRow(const uint8_t* p, int n, uint16_t* grey) {
    for (int x = 0; x < n; ++x) {
        const uint8_t* px = p + int64_t{x} * Bytes;
        grey[x] = static_cast<uint16_t>(px[0] + 2 * px[1] + px[2]);
    }
}

}  // namespace

void ReduceToGrey(const CImage& img, const RECT& area, int r, cv::Mat& out) {
    const int w = (area.right - area.left) / r, h = (area.bottom - area.top) / r;
    out.create(std::max(h, 0), std::max(w, 0), CV_32F);
    if (w <= 0 || h <= 0) return;
    const int bytes = img.GetBPP() / 8;
    const float norm = 1.0f / float(4 * r * r);
    const int n = w * r;  // pixels of a row that fall in whole blocks
#pragma omp parallel if (int64_t{w} * h * r * r >= int64_t{256} * 1024)
    {
        std::vector<uint16_t> grey(static_cast<size_t>(n));
        std::vector<uint32_t> sums(static_cast<size_t>(w));
#pragma omp for schedule(static)
        for (int y = 0; y < h; ++y) {
            std::fill(sums.begin(), sums.end(), 0u);
            for (int dy = 0; dy < r; ++dy) {
                const uint8_t* p = PixelAt(img, area.left, int64_t{area.top} + int64_t{y} * r + dy);
                if (bytes == 3) GreyRow<3>(p, n, grey.data());
                else GreyRow<4>(p, n, grey.data());
                const uint16_t* g = grey.data();
                for (int x = 0; x < w; ++x, g += r) {
                    uint32_t s = 0;
                    for (int dx = 0; dx < r; ++dx) s += g[dx];
                    sums[x] += s;
                }
            }
            float* o = out.ptr<float>(y);
            for (int x = 0; x < w; ++x) o[x] = float(sums[x]) * norm;
        }
    }
}

bool FollowTracker::SetTemplate(const CImage& templ, const Similarity& start) {
    m_levels.clear();
    Restart(start);
    m_templW = templ.GetWidth();
    m_templH = templ.GetHeight();
    if (templ.IsNull() || templ.GetBPP() < 24 || m_templW < kMinTemplateSide || m_templH < kMinTemplateSide) {
        return false;
    }
    m_reduce = std::max(1, (std::max(m_templW, m_templH) + kWorkSide - 1) / kWorkSide);
    cv::Mat grey, band, coarse;
    ReduceToGrey(templ, {0, 0, m_templW, m_templH}, m_reduce, grey);
    BandPass(grey, band, coarse);
    const int border = std::min(kBandBorder, std::min(band.cols, band.rows) / 4);
    cv::Rect inner(border, border, band.cols - 2 * border, band.rows - 2 * border);
    for (int k = 0; k < kMaxLevels; ++k) {
        m_levels.push_back(MakeLevel(band, inner));
        // The next level's inner part keeps clear of the 5-tap filter's reach.
        const cv::Rect next(inner.x / 2 + 1, inner.y / 2 + 1, inner.width / 2 - 2, inner.height / 2 - 2);
        if (next.width < kMinLevelSide || next.height < kMinLevelSide) break;
        cv::Mat down;
        cv::pyrDown(band, down);
        band = down;
        inner = next & cv::Rect(0, 0, band.cols, band.rows);
    }
    // A template without lines (one colour) has nothing to fit.
    if (!(cv::determinant(m_levels.front().hessianInv) > 0.0) || m_levels.front().templEnergy <= 0.0) {
        m_levels.clear();
        return false;
    }
    return true;
}

// The content keeps the pace it had between the last two steps: the next
// step starts from there, nearer where it will be found (fewer iterations,
// and a coarse shift that is rarely needed). The pose found does not depend
// on it.
Similarity FollowTracker::Predicted() const {
    if (!m_before || m_lost) return m_pose;
    return Extrapolate(m_pose, *m_before, 1.0, (m_templW - 1) / 2.0, (m_templH - 1) / 2.0);
}

Similarity Extrapolate(const Similarity& last, const Similarity& before, double ahead, double px, double py) {
    Similarity next;
    next.scale = last.scale + (last.scale - before.scale) * ahead;
    next.angle = last.angle + (last.angle - before.angle) * ahead;
    const double cx = last.X(px, py) + (last.X(px, py) - before.X(px, py)) * ahead;
    const double cy = last.Y(px, py) + (last.Y(px, py) - before.Y(px, py)) * ahead;
    next.tx = cx - next.X(px, py);
    next.ty = cy - next.Y(px, py);
    return next;
}

RECT FollowTracker::Reach(int frameW, int frameH) const {
    if (!HasTemplate()) return {};
    return FollowReach(Predicted(), m_templW, m_templH, m_lost, frameW, frameH);
}

RECT FollowReach(const Similarity& pose, int templW, int templH, bool lost, int frameW, int frameH) {
    const double xs[] = {0.0, double(templW), 0.0, double(templW)};
    const double ys[] = {0.0, 0.0, double(templH), double(templH)};
    double left = pose.X(0, 0), right = left, top = pose.Y(0, 0), bottom = top;
    for (int i = 1; i < 4; ++i) {
        left = std::min(left, pose.X(xs[i], ys[i]));
        right = std::max(right, pose.X(xs[i], ys[i]));
        top = std::min(top, pose.Y(xs[i], ys[i]));
        bottom = std::max(bottom, pose.Y(xs[i], ys[i]));
    }
    const double size = std::max(templW, templH) * pose.scale;
    const double margin = lost ? kLostReachShare * size : kReachPixels + kReachShare * size;
    auto clamp = [](double v, int hi) {
        return std::isfinite(v) ? static_cast<int32_t>(std::clamp(std::floor(v), 0.0, double(hi))) : 0;
    };
    const RECT reach{clamp(left - margin, frameW), clamp(top - margin, frameH), clamp(right + margin + 1, frameW),
                     clamp(bottom + margin + 1, frameH)};
    if (reach.right <= reach.left || reach.bottom <= reach.top) return {};
    return reach;
}

FollowResult FollowTracker::Step(const CImage& frame, const RECT& reach) {
    FollowResult result{false, m_pose, 0.0};
    if (!HasTemplate() || frame.IsNull() || frame.GetBPP() < 24) return result;
    std::vector<cv::Mat>& areas = m_scratch.areas;
    areas.resize(m_levels.size());
    cv::Mat& grey = m_scratch.grey;
    ReduceToGrey(frame, reach, m_reduce, grey);
    if (grey.cols < kMinLevelSide || grey.rows < kMinLevelSide) {
        m_lost = true;
        return result;
    }
    BandPass(grey, areas[0], m_scratch.coarse);
    for (size_t k = 1; k < areas.size(); ++k) cv::pyrDown(areas[k - 1], areas[k]);

    auto frameOf = [&](size_t k) {
        return LevelFrame{double(m_reduce << k), (m_reduce - 1) / 2.0, double(reach.left), double(reach.top)};
    };
    // Two starts on the top level: the prediction, and the prediction moved
    // by the shift phase correlation finds. The better fit goes down the
    // levels; on content that repeats, where both fit alike, the one nearer
    // the prediction.
    const size_t top = m_levels.size() - 1;
    const Level& coarse = m_levels[top];
    const cv::Matx23d predicted = WarpOf(Predicted(), frameOf(top));
    // A pose no fit can start from (not finite, or far beyond the area) is a
    // lost step.
    if (!Warpable(predicted)) {
        m_lost = true;
        return result;
    }
    cv::Matx23d g = predicted;
    Fit fit = FitLevel(coarse, areas[top], g, m_scratch.warped);
    const int grow = m_lost ? std::min(coarse.inner.width, coarse.inner.height) / 2 : 0;
    const cv::Point2d shift = CoarseShift(coarse, areas[top], predicted, grow);
    if (std::hypot(shift.x, shift.y) >= 1.0) {
        cv::Matx23d shifted = predicted;
        shifted(0, 2) += shifted(0, 0) * shift.x + shifted(0, 1) * shift.y;
        shifted(1, 2) += shifted(1, 0) * shift.x + shifted(1, 1) * shift.y;
        const Fit other = FitLevel(coarse, areas[top], shifted, m_scratch.warped);
        if (other.score > fit.score + kSameScore) {
            fit = other;
            g = shifted;
        }
    }
    Similarity pose = PoseOf(g, frameOf(top));
    for (size_t k = top; k-- > 0;) {
        cv::Matx23d gk = WarpOf(pose, frameOf(k));
        fit = FitLevel(m_levels[k], areas[k], gk, m_scratch.warped);
        pose = PoseOf(gk, frameOf(k));
    }
    result.score = fit.score;
    const bool found = fit.score >= kMinScore && fit.validShare >= kMinValidShare && pose.scale >= kMinScale &&
                       pose.scale <= kMaxScale && IsFinite(pose);
    m_lost = !found;
    if (found) {
        m_before = m_pose;
        m_pose = pose;
    } else {
        m_before.reset();
    }
    result.found = found;
    result.pose = m_pose;
    return result;
}
