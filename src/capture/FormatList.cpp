/*
 * Flattens GStreamer caps, whose fields may be single values, lists or ranges, into concrete
 * formats of one size and one rate. For each usable structure, widths and heights become integer
 * spans, each pair of spans becomes a few sizes, and the sizes are then combined with the rates.
 * QuerySourceFormats decides where the caps come from, and may open and close the source element
 * to get them.
 */
#include "capture/FormatList.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "capture/GstCapture.h"

namespace {

// Sizes and rates that cameras commonly run at, offered from a range in this order.
constexpr std::pair<int, int> kCommonSizes[] = {{3840, 2160}, {1920, 1080}, {1280, 720}, {1024, 768},
                                                {800, 600},   {640, 480},   {640, 360},  {320, 240}};
constexpr int kCommonRates[] = {60, 50, 30, 25, 15};
// A range's upper end above these is a "whatever you like", not a format.
constexpr int kMaxRangeSide = 8192;
constexpr int kMaxRangeRate = 240;

// Integer values of a field: an int stands for itself, a range for its span.
struct IntSpan {
    // Both ends are inclusive, and step counts from min.
    int min = 0, max = 0, step = 1;
    bool Single() const { return min == max; }
    // With min 160 and step 16, 640 is held (480 is a multiple of 16) but 360 is not (200 leaves
    // 8).
    bool Holds(int v) const { return v >= min && v <= max && (v - min) % step == 0; }
};

struct Rate {
    int num = 0, den = 1;
};

bool IsDecodable(const char* mediaType) {
    return std::strcmp(mediaType, "video/x-raw") == 0 || std::strcmp(mediaType, "image/jpeg") == 0 ||
           std::strcmp(mediaType, "video/x-dv") == 0;
}

// Values of other types, like a missing field, add nothing, and the structure then yields no
// formats.
void AppendSpans(const GValue* v, std::vector<IntSpan>& out) {
    if (v == nullptr) return;
    if (GST_VALUE_HOLDS_LIST(v)) {
        // Each list entry may itself be a value or a range, hence the recursion.
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) AppendSpans(gst_value_list_get_value(v, i), out);
    } else if (GST_VALUE_HOLDS_INT_RANGE(v)) {
        // The step is kept at 1 or more because Holds divides by it.
        out.push_back({gst_value_get_int_range_min(v), gst_value_get_int_range_max(v),
                       std::max(1, gst_value_get_int_range_step(v))});
    } else if (G_VALUE_HOLDS_INT(v)) {
        out.push_back({g_value_get_int(v), g_value_get_int(v), 1});
    }
}

void AppendRates(const GValue* v, std::vector<Rate>& out) {
    if (v == nullptr) return;
    if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) AppendRates(gst_value_list_get_value(v, i), out);
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
        const GValue* lo = gst_value_get_fraction_range_min(v);
        const GValue* hi = gst_value_get_fraction_range_max(v);
        const int hiNum = gst_value_get_fraction_numerator(hi), hiDen = gst_value_get_fraction_denominator(hi);
        const int loNum = gst_value_get_fraction_numerator(lo), loDen = gst_value_get_fraction_denominator(lo);
        // The top rate keeps its exact fraction, so 30000/1001 is not rounded. The test is hiNum /
        // hiDen <= 240 without a division, in 64 bits because a range may end at the largest int.
        if (hiNum > 0 && int64_t{hiNum} <= int64_t{kMaxRangeRate} * hiDen) out.push_back({hiNum, hiDen});
        // A range from 5/1 to 30/1 gives 30, 25, 15: the top comes from the line above, and the
        // strict comparison keeps 30 from being added twice. A range from 0/1 to the largest int
        // gives just the five common rates.
        for (int r : kCommonRates) {
            // Strictly below the top, at or above the bottom.
            if (int64_t{r} * hiDen < hiNum && int64_t{r} * loDen >= loNum) out.push_back({r, 1});
        }
    } else if (GST_VALUE_HOLDS_FRACTION(v)) {
        out.push_back({gst_value_get_fraction_numerator(v), gst_value_get_fraction_denominator(v)});
    }
}

// The sizes of one width span and one height span.
void AppendSizes(const IntSpan& w, const IntSpan& h, std::vector<std::pair<int, int>>& out) {
    // `out` already holds sizes of earlier span pairs; duplicates are looked for only from here
    // on, among this pair's own. They arise when the largest size is also a common one, such as
    // 1920x1080.
    const size_t first = out.size();
    auto add = [&](int cx, int cy) {
        if (std::find(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), std::make_pair(cx, cy)) ==
            out.end()) {
            out.emplace_back(cx, cy);
        }
    };
    if (w.Single() && h.Single()) {
        add(w.min, h.min);
        return;
    }
    // Widths 32 to 1000 and heights 32 to 700, both in steps of 1, give 1000x700, then 800x600,
    // 640x480, 640x360 and 320x240.
    if (w.max <= kMaxRangeSide && h.max <= kMaxRangeSide) add(w.max, h.max);
    for (const auto& [cx, cy] : kCommonSizes) {
        if (w.Holds(cx) && h.Holds(cy)) add(cx, cy);
    }
    // Reached when the largest size was over the limit and no common size fits, so that the pair
    // still yields one size.
    if (out.size() == first) add(w.min, h.min);
}

}  // namespace

std::vector<OfferedFormat> OfferedFormatsOf(const GstCaps* caps) {
    std::vector<OfferedFormat> out;
    // ANY caps carry no structures to read, so they count as no formats, just like null.
    if (caps == nullptr || gst_caps_is_any(caps)) return out;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        GstCapsFeatures* features = gst_caps_get_features(caps, i);
        if (!IsDecodable(gst_structure_get_name(s))) continue;
        // Frames in other memory, such as DMA buffers, are left out even when their media type is
        // decodable.
        if (features != nullptr && !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY)) {
            continue;
        }
        std::vector<IntSpan> widths, heights;
        std::vector<Rate> rates;
        AppendSpans(gst_structure_get_value(s, "width"), widths);
        AppendSpans(gst_structure_get_value(s, "height"), heights);
        AppendRates(gst_structure_get_value(s, "framerate"), rates);
        std::vector<std::pair<int, int>> sizes;
        // Each width span meets each height span, so two widths and two heights listed in one
        // structure give four sizes.
        for (const IntSpan& w : widths) {
            for (const IntSpan& h : heights) AppendSizes(w, h, sizes);
        }
        for (const auto& [cx, cy] : sizes) {
            // Rates vary fastest: all rates of one size stand together. If sizes or rates are
            // empty, the structure adds nothing.
            for (const Rate& r : rates) out.push_back({gst_structure_get_name(s), cx, cy, r.num, r.den});
        }
    }
    return out;
}

std::vector<OfferedFormat> QuerySourceFormats(GstElement* source, const GstCaps* deviceCaps) {
    // Given caps are final: the element's state is not touched, even if they yield no formats.
    if (deviceCaps != nullptr) return OfferedFormatsOf(deviceCaps);
    // A device answers with its formats once it is open (ready state); one that
    // cannot be opened would answer with every format of its kind.
    GstCapsPtr caps;
    if (gst_element_set_state(source, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
        GstPtr<GstPad> pad(gst_element_get_static_pad(source, "src"));
        if (pad) caps.reset(gst_pad_query_caps(pad.get(), nullptr));
    }
    // Runs after a failed open too, so the element is always left in the null state, with the
    // device released. `caps` holds its own reference and remains readable.
    gst_element_set_state(source, GST_STATE_NULL);
    return OfferedFormatsOf(caps.get());
}
