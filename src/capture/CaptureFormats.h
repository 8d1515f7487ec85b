// The capture formats a source offers, the list the format choice runs on, and
// the frame-rate arithmetic between frames per second and frame times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Log;

// Entries of the capability list, and the lowest rate the choice prefers.
inline constexpr int kCaptureListSize = 30;
inline constexpr uint32_t kMinCaptureRate = 30;

// One format a source offers: media type, size, and frame rate as a fraction of
// frames per second (rateNum / rateDen), in the source's own order.
struct OfferedFormat {
    std::string mediaType;  // "video/x-raw", "image/jpeg", "video/x-dv"
    int32_t width = 0;
    int32_t height = 0;
    int32_t rateNum = 0;
    int32_t rateDen = 1;
};

struct CaptureSize {
    int32_t cx = 0;
    int32_t cy = 0;
};

// The capability list of one build: filled from the first entry on, unfilled
// entries all zero. m_nOffered[i] is the index of entry i among the offered
// formats it came from.
struct CaptureFormatList {
    CaptureSize m_size[kCaptureListSize] = {};
    uint32_t m_rate[kCaptureListSize] = {};
    int32_t m_nOffered[kCaptureListSize] = {};
    int32_t m_nCount = 0;
};

// Frame time in 100-nanosecond units of a rate of num/den frames per second,
// truncated (30000/1001 gives 333666); 0 for a rate that is not positive.
int64_t FrameTimeFromFraction(int32_t num, int32_t den);
// Whole frames per second of a frame time: 1 / ((t * 100.0) * 1e-9) in double
// precision, truncated to 64 bits, low 32 bits kept; 0 for a frame time of 0.
uint32_t RateFromFrameTime(int64_t frameTime);
// Frame time of a whole rate by the same formula (25 gives 399999); 0 for rate 0.
int64_t FrameTimeFromRate(uint32_t rate);

// Fills the list from the offered formats, in order, stopping at 30 entries,
// and writes each entry to the log.
void ListCaptureFormats(const std::vector<OfferedFormat>& offered, CaptureFormatList& list, Log* log);

// The widest entry whose rate is at least minRate, the first listed among equal
// widths; -1 when none qualifies.
int ChooseCaptureFormat(const CaptureFormatList& list, uint32_t minRate = kMinCaptureRate);

// The choice at 30 frames per second; when nothing reaches 30, the same choice
// with the highest rate the list holds in place of 30 (logged). -1 for an empty list.
int ChooseCaptureFormatOrFastest(const CaptureFormatList& list, Log* log);
