#include "view/ValueLine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

void ReplaceFirst(std::string& text, std::string_view token, const std::string& value) {
    const size_t at = text.find(token);
    if (at != std::string::npos) text.replace(at, token.size(), value);
}

}  // namespace

// alpha * 100 / 255 rounded: a tie would need alpha * 200 to be an odd
// multiple of 255, and it is even.
int OpacityPercent(uint8_t alpha) { return (int{alpha} * 200 + 255) / 510; }

std::string ZoomText(float zoom) {
    // Held far beyond any zoom the builder takes, so the count fits.
    const double z = std::isfinite(zoom) ? std::clamp(double{zoom}, 0.0, 1e9) : 0.0;
    const long long hundredths = std::llround(z * 100.0);
    const long long fraction = hundredths % 100;
    return std::to_string(hundredths / 100) + (fraction < 10 ? ".0" : ".") + std::to_string(fraction);
}

int AngleDegrees(float angle) {
    if (!std::isfinite(angle)) return 0;
    // remainder is exact: within -180 to 180 before the rounding.
    const double degrees = std::remainder(double{angle} * (180.0 / std::numbers::pi), 360.0);
    const long rounded = std::lround(degrees);
    return rounded == -180 ? 180 : static_cast<int>(rounded);
}

std::string ValueLineText(const OverlayStage& stage, std::string_view format) {
    std::string text(format);
    ReplaceFirst(text, "%1", std::to_string(OpacityPercent(stage.m_byAlpha)));
    ReplaceFirst(text, "%2", ZoomText(stage.m_fZoom));
    ReplaceFirst(text, "%3", std::to_string(AngleDegrees(stage.m_fAngle)));
    return text;
}
