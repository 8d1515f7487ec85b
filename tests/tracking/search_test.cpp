// The search: the worked cases, the 64-bit and no-candidate rules, and the
// fast search compared with the plain loop to the bit on every code path.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/Isa.h"
#include "support/ImageTestUtil.h"
#include "tracking/ReferenceFindTemplate.h"
#include "tracking/SearchKernels.h"
#include "tracking/TemplateSearch.h"
#include "tracking/TemplateTracker.h"

namespace {

void FillColor(CImage& img, uint8_t b, uint8_t g, uint8_t r) {
    for (int y = 0; y < img.GetHeight(); ++y) {
        for (int x = 0; x < img.GetWidth(); ++x) SetPixel(img, x, y, b, g, r);
    }
}

// The w x h block of src at (x, y) into a fresh bottom-up 24-bit template;
// parts outside src stay black.
void Cut(const CImage& src, int x, int y, int w, int h, CImage& out) {
    out.Destroy();
    ASSERT_TRUE(out.Create(w, h, 24));
    for (int ty = 0; ty < h; ++ty) {
        for (int tx = 0; tx < w; ++tx) {
            const int sx = x + tx, sy = y + ty;
            if (sx < 0 || sy < 0 || sx >= src.GetWidth() || sy >= src.GetHeight()) continue;
            std::memcpy(Px(out, tx, ty), Px(src, sx, sy), 3);
        }
    }
}

// Restores OpenMP's thread count after a test changes it.
class ThreadCount {
public:
    ~ThreadCount() { omp_set_num_threads(m_threads); }

private:
    int m_threads = omp_get_max_threads();
};

// A search with the given kernels, parallel even for the smallest searches.
SearchOptions Options(Isa isa, bool reverse, SearchHint* hint) {
    SearchOptions options;
    options.kernels = &KernelsFor<SearchKernels>(isa);
    options.parallelMinWork = 0;
    options.reverseRows = reverse;
    options.hint = hint;
    return options;
}

constexpr RECT kUntouched{-777, -888, 5, 6};

// A 64 x 64 black frame with one white pixel, and a black template with one
// white pixel at (tx, ty): the candidate laying that pixel on the frame's white
// one scores 0 exactly when (tx, ty) is sampled; every other candidate then
// compares the template's white pixel with black.
RECT SearchWithOneWhitePixel(int tw, int th, int tx, int ty, const RECT& s, int i, int j) {
    CImage frame, templ;
    EXPECT_TRUE(frame.Create(64, 64, 24));
    EXPECT_TRUE(templ.Create(tw, th, 24));
    SetPixel(frame, s.left + j + tx, s.top + i + ty, 255, 255, 255);
    SetPixel(templ, tx, ty, 255, 255, 255);
    RECT result = kUntouched;
    EXPECT_TRUE(FindTemplate(s, templ, frame, result));
    return result;
}

TEST(FindTemplate, SampledPixelsAreEverySecondOneInsideMarginsOfASixth) {
    struct Case {
        int w, h;
        std::vector<int> cols, rows;
    };
    const Case cases[] = {
        {12, 12, {2, 4, 6}, {2, 4, 6}},  // next would be 8, not below 12 - 2 - 2
        {7, 12, {1, 3}, {2, 4, 6}},     {3, 12, {0}, {2, 4, 6}}, {6, 12, {1}, {2, 4, 6}}, {12, 7, {2, 4, 6}, {1, 3}},
    };
    const RECT s{8, 8, 40, 40};
    for (const Case& c : cases) {
        for (int ty = 0; ty < c.h; ++ty) {
            for (int tx = 0; tx < c.w; ++tx) {
                const bool sampled = std::count(c.cols.begin(), c.cols.end(), tx) != 0 &&
                                     std::count(c.rows.begin(), c.rows.end(), ty) != 0;
                const RECT r = SearchWithOneWhitePixel(c.w, c.h, tx, ty, s, 5, 7);
                EXPECT_EQ(r.left == s.left + 7 && r.top == s.top + 5, sampled)
                    << c.w << "x" << c.h << " pixel (" << tx << ", " << ty << ")";
            }
        }
    }
}

TEST(FindTemplate, TwelvePixelTemplateHasTwentyFourByTwentyFourCandidatesInAThirtyTwoWindow) {
    const RECT s{8, 8, 40, 40};
    RECT r = SearchWithOneWhitePixel(12, 12, 6, 6, s, 23, 23);
    EXPECT_EQ(r.left, s.left + 23);
    EXPECT_EQ(r.top, s.top + 23);
    EXPECT_EQ(r.right, kUntouched.right);  // only left and top are written
    EXPECT_EQ(r.bottom, kUntouched.bottom);
    r = SearchWithOneWhitePixel(12, 12, 6, 6, s, 23, 24);  // j = 24 is not a candidate
    EXPECT_LT(r.left, s.left + 24);
    r = SearchWithOneWhitePixel(12, 12, 6, 6, s, 24, 23);  // nor is i = 24
    EXPECT_FALSE(r.left == s.left + 23 && r.top == s.top + 24);
}

TEST(FindTemplate, FindsMovedUnchangedAndUniformContent) {
    CImage frame, moved, templ;
    ASSERT_TRUE(frame.Create(80, 60, 24));
    FillRandom(frame, 11);
    const int left = 30, top = 25;
    Cut(frame, left, top, 12, 12, templ);
    const RECT s{left - 10, top - 10, left + 12 + 10, top + 12 + 10};

    RECT r = kUntouched;
    ASSERT_TRUE(FindTemplate(s, templ, frame, r));  // unchanged: found where it was cut
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);

    // The content moved 3 right and 2 up: i = 8, j = 13.
    ASSERT_TRUE(moved.Create(80, 60, 24));
    FillRandom(moved, 12);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            if (x - 3 >= 0 && y + 2 < 60) std::memcpy(Px(moved, x, y), Px(frame, x - 3, y + 2), 3);
        }
    }
    r = kUntouched;
    ASSERT_TRUE(FindTemplate(s, templ, moved, r));
    EXPECT_EQ(r.left, s.left + 13);
    EXPECT_EQ(r.top, s.top + 8);

    // Uniform: every candidate scores 0 and the first wins.
    FillColor(frame, 40, 50, 60);
    FillColor(templ, 40, 50, 60);
    r = kUntouched;
    ASSERT_TRUE(FindTemplate(s, templ, frame, r));
    EXPECT_EQ(r.left, s.left);
    EXPECT_EQ(r.top, s.top);
}

TEST(FindTemplate, WritesNothingWithoutACandidateOrAnImage) {
    CImage frame, templ, narrow, empty;
    ASSERT_TRUE(frame.Create(40, 40, 24));
    FillRandom(frame, 3);
    Cut(frame, 10, 10, 12, 12, templ);
    Cut(frame, 10, 10, 2, 12, narrow);  // narrower than 3: no sampled pixel
    struct Case {
        const char* name;
        RECT s;
        const CImage& t;
        const CImage& f;
        bool ok;
    };
    const Case cases[] = {
        {"empty frame", {0, 0, 40, 40}, templ, empty, false},
        {"empty template", {0, 0, 40, 40}, empty, frame, false},
        {"template without samples", {0, 0, 40, 40}, narrow, frame, true},
        {"window too small for a candidate", {0, 0, 7, 40}, templ, frame, true},  // cols = 7 - 12 + 4 = -1
        {"every sample outside the frame", {50, 0, 90, 40}, templ, frame, true},
        {"window above the frame", {0, -60, 40, -20}, templ, frame, true},
    };
    for (const Case& c : cases) {
        RECT r = kUntouched;
        bool examined = true;
        SearchHint hint{true, 3, 4};
        SearchOptions options;
        options.hint = &hint;
        EXPECT_EQ(FindTemplate(c.s, c.t, c.f, r, examined, options), c.ok) << c.name;
        EXPECT_FALSE(examined) << c.name;
        EXPECT_EQ(r, kUntouched) << c.name;
        EXPECT_TRUE(hint.valid && hint.left == 3 && hint.top == 4) << c.name << ": the hint stays";
    }
}

// The view's worker stops its search when the view goes: a stopped search
// writes nothing, and the flag unset changes nothing.
TEST(FindTemplate, AStoppedSearchExaminesNothingAndAnUnsetFlagChangesNothing) {
    CImage frame, templ;
    ASSERT_TRUE(frame.Create(60, 50, 24));
    FillRandom(frame, 5);
    Cut(frame, 20, 15, 12, 12, templ);
    const RECT s{10, 5, 42, 37};
    for (const bool stop : {false, true}) {
        const std::atomic<bool> flag{stop};
        RECT r = kUntouched;
        bool examined = !stop;
        SearchOptions options;
        options.stop = &flag;
        EXPECT_TRUE(FindTemplate(s, templ, frame, r, examined, options));
        EXPECT_EQ(examined, !stop);
        const RECT want = stop ? kUntouched : RECT{20, 15, kUntouched.right, kUntouched.bottom};
        EXPECT_EQ(r, want);
    }
}

// 1700 x 1700 pixels times 765 does not fit 32 bits: the best score must
// still start above every real score, or nothing would ever be found.
TEST(FindTemplate, LargeTemplateStillFindsItsPlace) {
    CImage frame, templ;
    ASSERT_TRUE(frame.Create(1760, 1750, 24));
    FillRandom(frame, 5);
    Cut(frame, 41, 30, 1700, 1700, templ);
    const RECT s{40, 30, 1760, 1750};
    RECT r = kUntouched;
    ASSERT_TRUE(FindTemplate(s, templ, frame, r));
    EXPECT_EQ(r.left, 41);
    EXPECT_EQ(r.top, 30);
}

// The rules that drop candidates early, at their edges: a score is
// floor(sum / count), equal scores go to the earlier place in scan order, and
// candidates at the frame's edge have fewer samples. A 56 x 56 template has
// 18 x 18 samples (at 9, 11, ..., 43) and n = 324 of them inside the frame;
// copies of it are laid into a frame of random pixels, each made to differ
// from the template by an exact sum over its sampled pixels. Before each
// search, a search of a frame holding only the copy at `first` makes that
// place the one scored first, so the best so far is often a later place.
namespace droprules {

constexpr int kSide = 56, kMargin = 9, kSamples = 18;
constexpr int kW = 200, kH = 120;  // copies at x = 160 or y = 80 keep 16 of their 18 sample columns or rows
constexpr RECT kWindow{0, 0, kW, kH};

struct Copy {
    int x, y;
    int sum;  // exact sum over the copy's in-frame samples; -1: one above every 4 x 4 block's floor
};

// Template pixels in [20, 180], so that a copy can differ by up to 55 per byte;
// each 4 x 4 block of samples sums, per channel, to 15 modulo 16.
void MakeTemplate(CImage& t) {
    ASSERT_TRUE(t.Create(kSide, kSide, 24));
    std::mt19937 rng(5);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            SetPixel(t, x, y, uint8_t(20 + rng() % 161), uint8_t(20 + rng() % 161), uint8_t(20 + rng() % 161));
        }
    }
    for (int by = 0; by < 4; ++by) {
        for (int bx = 0; bx < 4; ++bx) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int l = 0; l < 4; ++l) {
                    for (int k = 0; k < 4; ++k) sum += Px(t, kMargin + 2 * (4 * bx + k), kMargin + 2 * (4 * by + l))[c];
                }
                Px(t, kMargin + 8 * bx, kMargin + 8 * by)[c] += uint8_t((15 - sum % 16 + 16) % 16);
            }
        }
    }
}

// Lays the template at (x, y) and adds `sum` to the blue bytes of its
// in-frame samples, at most 50 to each. A sum of -1 instead adds 17 (33 to
// the first nine) to one sample of each block and channel: each block's sum
// then ends one above a multiple of 16 past the template's, and the exact sum
// over the copy is 960, exactly what the block bound gives.
void Lay(CImage& f, const CImage& t, const Copy& c) {
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            if (c.x + x < kW && c.y + y < kH) std::memcpy(Px(f, c.x + x, c.y + y), Px(t, x, y), 3);
        }
    }
    if (c.sum < 0) {
        int n = 0;
        for (int b = 0; b < 16; ++b) {
            for (int ch = 0; ch < 3; ++ch, ++n) {
                const int tx = kMargin + 2 * (4 * (b % 4) + ch), ty = kMargin + 2 * (4 * (b / 4));
                Px(f, c.x + tx, c.y + ty)[ch] += uint8_t(n < 9 ? 33 : 17);
            }
        }
        return;
    }
    int left = c.sum;
    for (int l = 0; l < kSamples && left > 0; ++l) {
        for (int k = 0; k < kSamples && left > 0; ++k) {
            const int x = c.x + kMargin + 2 * k, y = c.y + kMargin + 2 * l;
            if (x >= kW || y >= kH) continue;
            const int add = std::min(left, 50);
            Px(f, x, y)[0] += uint8_t(add);
            left -= add;
        }
    }
}

void MakeFrame(CImage& f, const CImage& t, const std::vector<Copy>& copies) {
    f.Destroy();
    ASSERT_TRUE(f.Create(kW, kH, 24));
    FillRandom(f, 9);
    for (const Copy& c : copies) Lay(f, t, c);
}

}  // namespace droprules

TEST(FindTemplate, DropRulesKeepTheFirstMinimumAtTheirEdges) {
    using namespace droprules;
    constexpr int n = kSamples * kSamples, edge = 16 * kSamples;  // 324 and 288 samples
    struct Case {
        const char* name;
        std::vector<Copy> copies;
        int first;  // the copy scored first
        int want;   // the copy found
    };
    const Case cases[] = {
        {"equal scores 1: the earlier copy, one below the next score, wins over the one scored first",
         {{40, 10, 2 * n - 1}, {100, 30, n}},
         1,
         0},
        {"equal scores 2: the later copy, exactly at the bound, goes", {{40, 10, 2 * n}, {100, 30, 2 * n}}, 0, 0},
        {"equal scores 2: the earlier copy, exactly at the later one's score, wins",
         {{40, 10, 2 * n}, {100, 30, 2 * n}},
         1,
         0},
        {"a later copy one below the earlier one's bound wins", {{20, 10, 2 * n}, {100, 30, 2 * n - 1}}, 0, 1},
        {"nothing is below 0: the earlier of two exact copies wins", {{40, 10, 0}, {100, 30, 0}}, 1, 0},
        {"right edge: fewer samples, equal score, earlier: wins", {{160, 10, 2 * edge - 1}, {100, 40, n}}, 1, 0},
        {"right edge: a smaller sum over fewer samples, a higher score: loses",
         {{160, 10, 2 * edge}, {100, 40, n + 300}},
         0,
         1},
        {"bottom edge: fewer samples, equal score, later: loses", {{20, 10, 2 * n - 1}, {100, 80, edge}}, 1, 0},
        {"a copy whose exact sum equals its block bound, one below the bound: wins",
         {{20, 10, 3 * n}, {100, 40, -1}},
         0,
         1},
    };
    CImage templ, frame, only;
    MakeTemplate(templ);
    ThreadCount restore;
    for (const Case& c : cases) {
        MakeFrame(frame, templ, c.copies);
        MakeFrame(only, templ, {{c.copies[c.first].x, c.copies[c.first].y, 0}});
        RECT want = kUntouched;
        bool examined = false;
        ASSERT_TRUE(ref::FindTemplate(kWindow, templ, frame, want, examined)) << c.name;
        ASSERT_EQ(want.left, c.copies[c.want].x) << c.name;  // the scene is what it claims
        ASSERT_EQ(want.top, c.copies[c.want].y) << c.name;
        for (Isa isa : SupportedIsas()) {
            for (int threads : {1, 2, 3}) {
                omp_set_num_threads(threads);
                for (bool reverse : {false, true}) {
                    SearchHint hint;
                    const SearchOptions options = Options(isa, reverse, &hint);
                    RECT first = kUntouched;
                    ASSERT_TRUE(FindTemplate(kWindow, templ, only, first, examined, options));
                    ASSERT_EQ(first.left, c.copies[c.first].x) << c.name;
                    ASSERT_EQ(hint.left, first.left) << c.name;  // the next search scores it first
                    ASSERT_EQ(hint.top, first.top) << c.name;
                    RECT got = kUntouched;
                    ASSERT_TRUE(FindTemplate(kWindow, templ, frame, got, examined, options));
                    EXPECT_EQ(got, want) << c.name << "; " << IsaName(isa) << ", " << threads << " threads"
                                         << (reverse ? ", reversed" : "");
                }
            }
        }
    }
}

// One randomized case: a frame, a template and a search window.
struct RandomCase {
    CImage frame, templ;
    RECT s{};
    std::string describe;
};

int Pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

void MakeContent(CImage& img, int kind, std::mt19937& rng) {
    switch (kind) {
        case 0: FillRandom(img, rng()); break;
        case 1: FillColor(img, 90, 90, 90); break;  // uniform: ties everywhere
        case 2:                                     // two levels: many equal scores
            for (int y = 0; y < img.GetHeight(); ++y) {
                for (int x = 0; x < img.GetWidth(); ++x) {
                    const uint8_t v = (rng() & 7) == 0 ? 255 : 0;
                    SetPixel(img, x, y, v, v, v);
                }
            }
            break;
        default:  // smooth gradient with a little noise
            for (int y = 0; y < img.GetHeight(); ++y) {
                for (int x = 0; x < img.GetWidth(); ++x) {
                    SetPixel(img, x, y, uint8_t(x * 3 + (rng() & 3)), uint8_t(y * 5), uint8_t(x + y));
                }
            }
    }
}

void MakeCase(uint32_t seed, bool large, RandomCase& c) {
    std::mt19937 rng(seed);
    const int fw = large ? Pick(rng, 100, 320) : (Pick(rng, 0, 5) == 0 ? Pick(rng, 1, 6) : Pick(rng, 1, 96));
    const int fh = large ? Pick(rng, 100, 240) : (Pick(rng, 0, 5) == 0 ? Pick(rng, 1, 6) : Pick(rng, 1, 96));
    const bool topDown = Pick(rng, 0, 3) == 0;
    const int bpp = Pick(rng, 0, 5) == 0 ? 32 : 24;
    ASSERT_TRUE(c.frame.Create(fw, topDown ? -fh : fh, bpp));
    const int kind = Pick(rng, 0, 3);
    MakeContent(c.frame, kind, rng);

    auto templSize = [&](int frameSize) {
        if (large) return Pick(rng, 40, std::min(frameSize, 140));
        return Pick(rng, 0, 3) == 0 ? Pick(rng, 1, 3) : Pick(rng, 1, 48);
    };
    const int tw = templSize(fw), th = templSize(fh);
    // Cut from the frame (possibly partly outside it) or filled on its own.
    const int cutX = Pick(rng, -tw / 2, fw), cutY = Pick(rng, -th / 2, fh);
    if (Pick(rng, 0, 2) != 0) {
        Cut(c.frame, cutX, cutY, tw, th, c.templ);
    } else {
        ASSERT_TRUE(c.templ.Create(tw, th, 24));
        MakeContent(c.templ, kind, rng);
    }
    if (large) {  // the painter's window around the cut, clipped to the frame
        c.s = {std::max(0, cutX - 10 + Pick(rng, -3, 3)), std::max(0, cutY - 10 + Pick(rng, -3, 3)),
               std::min(fw, cutX + tw + 10), std::min(fh, cutY + th + 10)};
    } else {
        // Mostly windows with room for candidates, overlapping the frame or
        // near it; now and then any window.
        auto extent = [&](int t) {
            const int least = Pick(rng, 0, 4) == 0 ? 0 : std::max(0, t - 2 * (t / 6) - 2);
            return Pick(rng, least, t + 30);
        };
        c.s.left = Pick(rng, -tw - 8, fw + 4);
        c.s.top = Pick(rng, -th - 8, fh + 4);
        c.s.right = c.s.left + extent(tw);
        c.s.bottom = c.s.top + extent(th);
    }
    c.describe = "seed " + std::to_string(seed) + (large ? " large" : "") + ": frame " + std::to_string(fw) + "x" +
                 std::to_string(fh) + (topDown ? " top-down " : " ") + std::to_string(bpp) + "-bit, content " +
                 std::to_string(kind) + ", template " + std::to_string(tw) + "x" + std::to_string(th) + ", window (" +
                 std::to_string(c.s.left) + ", " + std::to_string(c.s.top) + ", " + std::to_string(c.s.right) + ", " +
                 std::to_string(c.s.bottom) + ")";
}

// Every instruction set, 1, 2 and 3 threads, and candidate rows scored in
// reverse order (which the threads may do in part) against the plain loop.
// The hint carries the place of every search to the next, whatever case or
// window that was: a hint anywhere changes no result.
void CompareWithReference(const RandomCase& c, SearchHint& hint) {
    RECT want = kUntouched;
    bool wantExamined = false;
    const bool wantOk = ref::FindTemplate(c.s, c.templ, c.frame, want, wantExamined);
    for (Isa isa : SupportedIsas()) {
        for (int threads : {1, 2, 3}) {
            omp_set_num_threads(threads);
            for (bool reverse : {false, true}) {
                RECT got = kUntouched;
                bool examined = !wantExamined;
                const bool ok = FindTemplate(c.s, c.templ, c.frame, got, examined, Options(isa, reverse, &hint));
                ASSERT_TRUE(ok == wantOk && examined == wantExamined && got == want)
                    << c.describe << "; " << IsaName(isa) << ", " << threads << " threads"
                    << (reverse ? ", reversed" : "") << ": got (" << got.left << ", " << got.top << ") examined "
                    << examined << ", want (" << want.left << ", " << want.top << ") examined " << wantExamined;
            }
        }
    }
}

TEST(FindTemplate, EqualsThePlainLoopOnRandomCasesOnEveryPathAndThreadCount) {
    ThreadCount restore;
    SearchHint hint;
    for (uint32_t seed = 1; seed <= 800; ++seed) {
        RandomCase c;
        MakeCase(seed, false, c);
        CompareWithReference(c, hint);
        if (HasFatalFailure()) return;
    }
}

TEST(FindTemplate, EqualsThePlainLoopOnLargeTemplatesOnEveryPathAndThreadCount) {
    ThreadCount restore;
    SearchHint hint;
    for (uint32_t seed = 1001; seed <= 1024; ++seed) {
        RandomCase c;
        MakeCase(seed, true, c);
        CompareWithReference(c, hint);
        if (HasFatalFailure()) return;
    }
}

}  // namespace

namespace {

// The frame pixels the search can compare, as the plain loop visits them: the
// tracking worker copies exactly these of each frame.
TEST(SearchReach, BoundsEveryInFrameSampleOfEveryCandidate) {
    CImage frame;
    ASSERT_TRUE(frame.Create(64, 48, 24));
    struct Case {
        int tw, th;
        RECT search;
    };
    const Case cases[] = {
        {12, 12, {10, 8, 42, 40}},   {7, 6, {0, 0, 30, 20}},     {3, 3, {5, 5, 15, 15}},
        {37, 25, {-10, -6, 60, 40}}, {20, 30, {40, 20, 64, 48}}, {50, 40, {30, 20, 90, 70}},
    };
    for (const Case& c : cases) {
        CImage templ;
        ASSERT_TRUE(templ.Create(c.tw, c.th, 24));
        int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
        const int64_t mx = c.tw / 6, my = c.th / 6;
        for (int64_t i = 0; i < ref::CandidateRows(c.search, templ); ++i) {
            for (int64_t j = 0; j < ref::CandidateCols(c.search, templ); ++j) {
                for (int64_t ty = my; ty < c.th - my - 2; ty += 2) {
                    for (int64_t tx = mx; tx < c.tw - mx - 2; tx += 2) {
                        const int64_t fx = c.search.left + j + tx, fy = c.search.top + i + ty;
                        if (fx < 0 || fx >= 64 || fy < 0 || fy >= 48) continue;
                        left = std::min(left, fx), right = std::max(right, fx + 1);
                        top = std::min(top, fy), bottom = std::max(bottom, fy + 1);
                    }
                }
            }
        }
        const RECT reach = SearchReach(c.search, templ, frame);
        const std::string name = std::to_string(c.tw) + "x" + std::to_string(c.th);
        ASSERT_LT(left, right) << name << ": the case compares pixels";
        EXPECT_EQ(reach.left, left) << name;
        EXPECT_EQ(reach.top, top) << name;
        EXPECT_EQ(reach.right, right) << name;
        EXPECT_EQ(reach.bottom, bottom) << name;
    }
}

// Each set's kernels against the plain ones on random bytes: the same sums,
// the same answer at the limit (without a penalty, reached exactly at the
// total, not one above),
// and the same block values in the same places, at every length around the
// vector widths.
TEST(SearchKernels, EverySetScoresAndReducesExactlyAsThePlainLoops) {
    using search_kernels::kReached;
    constexpr ptrdiff_t kStride = 1200;
    std::mt19937 rng(17);
    std::vector<uint8_t> f(4 * kStride + search_kernels::kReadSlack), t(f.size());
    for (uint8_t& b : f) b = uint8_t(rng());
    for (uint8_t& b : t) b = uint8_t(rng());
    const SearchKernels& plain = KernelsFor<SearchKernels>(Isa::Plain);
    struct Weights {
        int64_t scale, penalty;
    };
    for (Isa isa : SupportedIsas()) {
        const SearchKernels& k = KernelsFor<SearchKernels>(isa);
        for (int64_t n : {0, 1, 3, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 95, 96, 97, 999}) {
            for (int64_t rows : {1, 4}) {
                for (const Weights w : {Weights{1, 0}, Weights{16, 45}, Weights{256, 100000}}) {
                    const int64_t total = plain.score(f.data(), kStride, t.data(), kStride, rows, n, INT64_MAX, w.scale,
                                                      w.penalty);
                    for (int64_t limit : {INT64_MAX, total + 1, total}) {
                        const int64_t want = limit == total ? kReached : total;
                        EXPECT_EQ(
                            k.score(f.data() + 1, kStride, t.data() + 2, kStride, rows, n, limit, w.scale, w.penalty),
                            plain.score(f.data() + 1, kStride, t.data() + 2, kStride, rows, n, limit, w.scale,
                                        w.penalty))
                            << IsaName(isa) << " n " << n << " rows " << rows << " limit " << limit;
                        // Without a penalty the partial totals only grow: the limit is reached at the total.
                        if (w.penalty == 0) {
                            EXPECT_EQ(k.score(f.data(), kStride, t.data(), kStride, rows, n, limit, w.scale, 0), want)
                                << IsaName(isa) << " n " << n << " rows " << rows << " limit " << limit;
                        }
                    }
                }
            }
        }
        for (int64_t n : {0, 3, 4, 5, 7, 18, 19, 20, 35, 36, 67, 300}) {
            // Four runs of ceil(n / 4) values each, kSpill apart, around filler
            // that both must leave where no value goes.
            const int64_t spacing = 3 * ((n + 3) / 4) + search_kernels::kSpill + 5;
            std::vector<uint16_t> vsum(3 * n + 16);
            std::vector<uint8_t> means(3 * n + search_kernels::kMeansSlack);
            std::vector<uint8_t> got(4 * spacing + 16, 0xA5), want(got);
            plain.reduce(f.data(), kStride, n, vsum.data(), means.data(), want.data(), spacing);
            k.reduce(f.data(), kStride, n, vsum.data(), means.data(), got.data(), spacing);
            for (int64_t p = 0; p + 3 < n; ++p) {  // the values, not the bytes the words spill into
                const int64_t at = (p % 4) * spacing + 3 * (p / 4);
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(got[at + c], want[at + c]) << IsaName(isa) << " n " << n << " place " << p;
                }
            }
        }
    }
}

}  // namespace
