/*
 * Turns frame-rate fractions into whole frames per second and picks the format to capture in.
 * ListCaptureFormats fills a fixed-size list from a source's formats, and the two choosers return
 * an index into that list, which m_nOffered maps back to the offered formats. The choosers rely on
 * unfilled entries staying zero.
 */
#include "capture/CaptureFormats.h"

#include <algorithm>

#include "common/Log.h"

int64_t FrameTimeFromFraction(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) return 0;
    return int64_t{10'000'000} * den / num;  // below 2^55: no overflow
}

uint32_t RateFromFrameTime(int64_t frameTime) {
    if (frameTime == 0) return 0;  // the quotient would be infinite
    // The cast below truncates, so 30000/1001, a frame time of 333666, comes out as 29 and misses
    // a minimum of 30.
    const double rate = 1.0 / ((static_cast<double>(frameTime) * 100.0) * 1e-9);
    return static_cast<uint32_t>(static_cast<int64_t>(rate));  // |rate| <= 1e7: fits
}

int64_t FrameTimeFromRate(uint32_t rate) {
    if (rate == 0) return 0;
    return static_cast<int64_t>(1.0 / ((static_cast<double>(rate) * 100.0) * 1e-9));
}

void ListCaptureFormats(const std::vector<OfferedFormat>& offered, CaptureFormatList& list, Log* log) {
    list = CaptureFormatList{};
    for (size_t i = 0; i < offered.size() && list.m_nCount < kCaptureListSize; ++i) {
        const OfferedFormat& f = offered[i];
        const int n = list.m_nCount++;
        list.m_size[n] = {f.width, f.height};
        list.m_rate[n] = RateFromFrameTime(FrameTimeFromFraction(f.rateNum, f.rateDen));
        list.m_nOffered[n] = static_cast<int32_t>(i);
        DebugLog(log, "Resolution : ");
        DebugLogF(log, "%u * %u, %u fps", static_cast<unsigned>(f.width), static_cast<unsigned>(f.height),
                  list.m_rate[n]);
        DebugLog(log, "\n");
    }
}

int ChooseCaptureFormat(const CaptureFormatList& list, uint32_t minRate) {
    int choice = -1;
    int32_t bestWidth = 0;
    // The scan covers unfilled entries too; their width of 0 cannot beat bestWidth, so they are
    // not picked even when minRate is 0.
    for (int i = 0; i < kCaptureListSize; ++i) {
        if (list.m_rate[i] >= minRate && list.m_size[i].cx > bestWidth) {
            choice = i;
            bestWidth = list.m_size[i].cx;
        }
    }
    return choice;
}

int ChooseCaptureFormatOrFastest(const CaptureFormatList& list, Log* log) {
    const int choice = ChooseCaptureFormat(list);
    if (choice >= 0) return choice;
    // An empty list gives 0 here; the second pass then finds no width above 0 and returns -1.
    const uint32_t fastest = *std::max_element(std::begin(list.m_rate), std::end(list.m_rate));
    const int fallback = ChooseCaptureFormat(list, fastest);
    if (fallback >= 0) {
        DebugLogF(log, "No format of %u fps or more; using the fastest: %d * %d, %u fps\n", kMinCaptureRate,
                  list.m_size[fallback].cx, list.m_size[fallback].cy, list.m_rate[fallback]);
    }
    return fallback;
}
