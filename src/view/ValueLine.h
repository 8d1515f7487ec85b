// The short line over the view that shows the overlay's opacity, zoom and
// angle while they change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stage/OverlayStage.h"

// %1 the opacity in percent, %2 the zoom, %3 the angle in degrees.
inline constexpr char kValueLineFormat[] = "不透明度 %1%  倍率 %2  角度 %3°";

// The opacity as a percentage of 255, to the nearest whole percent (a value
// never lies half-way between two).
int OpacityPercent(uint8_t alpha);
// The zoom with two decimals: its hundredths rounded half away from zero.
std::string ZoomText(float zoom);
// The angle in whole degrees, counter-clockwise positive as the picture
// turns: rounded half away from zero after the turns are taken off, within
// -179 to 180.
int AngleDegrees(float angle);

// The line for the stage's overlay in `format` (the translated one of
// kValueLineFormat).
std::string ValueLineText(const OverlayStage& stage, std::string_view format = kValueLineFormat);
