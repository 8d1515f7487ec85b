// The search: the worked cases, the 64-bit and no-candidate rules, and the
// fast search compared with the plain loop to the bit on every code path.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/ImageTestUtil.h"
#include "tracking/ReferenceFindTemplate.h"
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

// Restores the search's defaults after a test changes them.
class SearchSettings {
public:
    SearchSettings() : m_isa(GetSearchIsa()), m_threads(omp_get_max_threads()) {}
    ~SearchSettings() {
        SetSearchIsa(m_isa);
        SetSearchParallelMinWork(m_minWork);
        SetSearchReverseRows(false);
        omp_set_num_threads(m_threads);
    }
private:
    SearchIsa m_isa;
    int m_threads;
    int64_t m_minWork = SetSearchParallelMinWork(0);
};

std::vector<SearchIsa> SupportedIsas() {
    std::vector<SearchIsa> isas;
    const SearchIsa keep = GetSearchIsa();
    for (SearchIsa isa : {SearchIsa::Portable, SearchIsa::Sse2, SearchIsa::Avx2}) {
        if (SetSearchIsa(isa)) isas.push_back(isa);
    }
    SetSearchIsa(keep);
    return isas;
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
        {7, 12, {1, 3}, {2, 4, 6}},
        {3, 12, {0}, {2, 4, 6}},
        {6, 12, {1}, {2, 4, 6}},
        {12, 7, {2, 4, 6}, {1, 3}},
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
        EXPECT_EQ(FindTemplate(c.s, c.t, c.f, r, examined), c.ok) << c.name;
        EXPECT_FALSE(examined) << c.name;
        EXPECT_EQ(r, kUntouched) << c.name;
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
    c.describe = "seed " + std::to_string(seed) + (large ? " large" : "") + ": frame " + std::to_string(fw) +
                 "x" + std::to_string(fh) + (topDown ? " top-down " : " ") + std::to_string(bpp) +
                 "-bit, content " + std::to_string(kind) + ", template " + std::to_string(tw) + "x" +
                 std::to_string(th) + ", window (" + std::to_string(c.s.left) + ", " + std::to_string(c.s.top) +
                 ", " + std::to_string(c.s.right) + ", " + std::to_string(c.s.bottom) + ")";
}

// Every instruction set, 1, 2 and 3 threads, and candidate rows scored in
// reverse order (which the threads may do in part) against the plain loop.
void CompareWithReference(const RandomCase& c) {
    RECT want = kUntouched;
    bool wantExamined = false;
    const bool wantOk = ref::FindTemplate(c.s, c.templ, c.frame, want, wantExamined);
    for (SearchIsa isa : SupportedIsas()) {
        ASSERT_TRUE(SetSearchIsa(isa));
        for (int threads : {1, 2, 3}) {
            omp_set_num_threads(threads);
            for (bool reverse : {false, true}) {
                SetSearchReverseRows(reverse);
                RECT got = kUntouched;
                bool examined = !wantExamined;
                const bool ok = FindTemplate(c.s, c.templ, c.frame, got, examined);
                ASSERT_TRUE(ok == wantOk && examined == wantExamined && got == want)
                    << c.describe << "; isa " << int(isa) << ", " << threads << " threads"
                    << (reverse ? ", reversed" : "") << ": got (" << got.left << ", " << got.top << ") examined "
                    << examined << ", want (" << want.left << ", " << want.top << ") examined " << wantExamined;
            }
        }
    }
}

TEST(FindTemplate, EqualsThePlainLoopOnRandomCasesOnEveryPathAndThreadCount) {
    SearchSettings settings;  // parallel even for the smallest searches
    for (uint32_t seed = 1; seed <= 800; ++seed) {
        RandomCase c;
        MakeCase(seed, false, c);
        CompareWithReference(c);
        if (HasFatalFailure()) return;
    }
}

TEST(FindTemplate, EqualsThePlainLoopOnLargeTemplatesOnEveryPathAndThreadCount) {
    SearchSettings settings;
    for (uint32_t seed = 1001; seed <= 1024; ++seed) {
        RandomCase c;
        MakeCase(seed, true, c);
        CompareWithReference(c);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
