/*
 * Exercises the EXR dump writer and its two merge entry points, one reading a file and one reading
 * bytes in memory, on small synthetic frame buffers. A typical test fills a Buffers object from a
 * fixed seed, writes it with writeExrDump through a view, merges the file into a second Buffers
 * and compares cells, weights and alpha. Refused merges are checked by comparing the target bit
 * for bit with a copy taken beforehand. Cells are stored bottom row first while the file runs from
 * the top row down, so expected pixel positions are flipped vertically. The fixture gives each
 * test its own temporary folder, which also lets tests count the files left in it.
 */
#include "components/frameBuffer/ExrDump.h"
#include "components/frameBuffer/ExrInputStream.h"

#include <Iex.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <gtest/gtest.h>

#include "io/FileSizeLimit.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>

namespace fs = std::filesystem;
using namespace Nuvela;

namespace {

// Plain storage in the frame buffer's layout: the beauty record, then the passes.
struct Buffers {
    // m is the resolution multiplier: an output pixel is split into m x m internal cells, so a 5 x
    // 4 image at m = 2 has a 10 x 8 internal grid.
    int width, height, m;
    std::vector<std::string> names{"BEAUTY"};
    // Runs parallel to names and cells: index 0 is the beauty, index i the i-th pass. A record's
    // multiplier is either m or 1.
    std::vector<int> mults;
    std::vector<std::vector<FrameBufferCell>> cells;
    // Holds the weight-scaled sum of alpha for each beauty cell, not the mean; the file's A
    // channel is this divided by the cell's weight.
    std::vector<float> alpha;

    // The flag paired with a pass name says whether the pass is filtered. A filtered pass is
    // stored at multiplier m, an unfiltered one with a single cell per output pixel. For a 5 x 4
    // image at m = 2 that makes 80 cells against 20.
    Buffers(int w, int h, int mult, std::vector<std::pair<std::string, bool>> passes = {})
        : width(w), height(h), m(mult) {
        mults.push_back(m);
        for (auto& p : passes) {
            names.push_back(p.first);
            mults.push_back(p.second ? m : 1);
        }
        for (int mu : mults) cells.emplace_back(size_t(mu) * mu * w * h, FrameBufferCell{0, 0, 0, 0});
        alpha.assign(size_t(m) * m * w * h, 0.0f);
    }

    // The view holds raw pointers into cells and alpha, so a merge through it writes straight into
    // this object. It must not outlive the Buffers or a resize of its vectors.
    ExrBufferView view() {
        ExrBufferView v;
        v.width = width;
        v.height = height;
        v.multiplier = m;
        for (size_t i = 0; i < names.size(); ++i) v.records.push_back({names[i], mults[i], cells[i].data()});
        v.alpha = alpha.data();
        return v;
    }

    // Random colours and alphas; weights in [0.5, 3), or 0 for about one cell in eight.
    void fill(unsigned seed) {
        // The seed is fixed, and a braced list is evaluated left to right, so the same seed and
        // shape give the same contents on each run. Changing the order of the draws changes the
        // data of all tests that use fill.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (auto& rec : cells)
            for (auto& c : rec) {
                c = {u(rng) * 4, u(rng), u(rng) * 0.5f, u(rng) < 0.125f ? 0.0f : 0.5f + 2.5f * u(rng)};
            }
        // Filtered passes share the beauty's footprints, hence its weights.
        for (size_t i = 1; i < cells.size(); ++i)
            if (mults[i] == m)
                for (size_t k = 0; k < cells[i].size(); ++k) cells[i][k].w = cells[0][k].w;
        // Scaling by the weight keeps alpha at zero where the beauty has no samples, and no larger
        // than the weight elsewhere, so the mean read back stays within 0 to 1.
        for (size_t k = 0; k < alpha.size(); ++k) alpha[k] = cells[0][k].w * u(rng);
    }

    // Compares bytes, not values: 0 and -0 differ, while identical NaNs match, which a float
    // comparison would get wrong for an "unchanged" check. Both objects must have the same shape,
    // since the sizes are taken from this one.
    bool sameAs(const Buffers& o) const {
        for (size_t i = 0; i < cells.size(); ++i)
            if (std::memcmp(cells[i].data(), o.cells[i].data(), cells[i].size() * sizeof(FrameBufferCell))) return false;
        return std::memcmp(alpha.data(), o.alpha.data(), alpha.size() * sizeof(float)) == 0;
    }
};

// Gives each test a private folder plus short helpers to write a dump into it and merge one back.
class ExrDump : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run in parallel out of each other's
        // folder. Several tests count the folder's entries, so a shared one would break them.
        dir = fs::temp_directory_path() /
              ("nuvela_exr_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left, since stale files
        // would upset the entry counts.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }

    // A default region writes the whole image. A failed write is recorded as a test failure but
    // does not stop the test, and the path is returned either way.
    std::string write(Buffers& b, const std::string& name, ExrRegion region = {}, const std::string* stats = nullptr) {
        std::string err;
        EXPECT_TRUE(writeExrDump(b.view(), file(name), stats, region, &err)) << err;
        return file(name);
    }
    // The view is only a local handle: the merged data lands in b. The statistics output is not
    // requested here; the memory test covers it.
    bool merge(Buffers& b, const std::string& path, std::string* err = nullptr) {
        ExrBufferView v = b.view();
        return mergeExrDumpFile(v, path, nullptr, err);
    }

    fs::path dir;
};

// A file that can't be opened yields an empty vector, not an error.
std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ExrDump, HeaderChannelsAndAttribute) {
    Buffers b(5, 4, 2, {{"diffuse", true}, {"id", false}});
    b.fill(1);
    // The region is half open and in output pixels, with y counted from the bottom: columns 1 to 3
    // and rows 1 to 2 of a 5 x 4 image.
    const std::string stats = "rays=12;passes=3";
    const std::string path = write(b, "stripe.exr", ExrRegion{1, 1, 4, 3}, &stats);

    Imf::InputFile in(path.c_str());
    const Imf::Header& h = in.header();
    // Windows are in internal cells with inclusive corners: 5 * 2 - 1 = 9 and 4 * 2 - 1 = 7.
    EXPECT_EQ(h.displayWindow(), Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(9, 7)));
    // Columns 1 to 3 at multiplier 2 become cells 2 to 2 * 4 - 1 = 7. Rows 1 to 2 of 4 lie in the
    // middle, so they give 2 to 5 whether counted from the top or the bottom.
    EXPECT_EQ(h.dataWindow(), Imath::Box2i(Imath::V2i(2, 2), Imath::V2i(7, 5)));
    EXPECT_EQ(h.compression(), Imf::ZIP_COMPRESSION);
    EXPECT_EQ(h.lineOrder(), Imf::INCREASING_Y);
    EXPECT_EQ(h.pixelAspectRatio(), 1.0f);
    EXPECT_EQ(h.screenWindowWidth(), 1.0f);
    const auto* attr = h.findTypedAttribute<Imf::StringAttribute>("NuvelaStats");
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->value(), stats);

    struct Expect {
        const char* name;
        int sampling;
    };
    // The unfiltered pass has one value per 2 x 2 cells, which EXR expresses as a sampling of 2 on
    // both axes. There is a single weight channel for the whole file: passes carry no weights of
    // their own.
    const Expect expected[] = {{"A", 1},         {"NUVELA_FB_WEIGHTS", 1}, {"R", 1},    {"G", 1},
                               {"B", 1},         {"diffuse.R", 1},         {"diffuse.G", 1}, {"diffuse.B", 1},
                               {"id.R", 2},      {"id.G", 2},              {"id.B", 2}};
    int count = 0;
    // Counting the channels as well as finding each by name catches an unexpected extra one.
    for (auto it = h.channels().begin(); it != h.channels().end(); ++it) ++count;
    EXPECT_EQ(count, int(std::size(expected)));
    for (const auto& e : expected) {
        const Imf::Channel* c = h.channels().findChannel(e.name);
        ASSERT_NE(c, nullptr) << e.name;
        EXPECT_EQ(c->type, Imf::FLOAT) << e.name;
        EXPECT_EQ(c->xSampling, e.sampling) << e.name;
        EXPECT_EQ(c->ySampling, e.sampling) << e.name;
        EXPECT_FALSE(c->pLinear) << e.name;
    }

    // Without a statistics text there is no attribute; no temporary file stays behind.
    const std::string whole = write(b, "whole.exr");
    Imf::InputFile in2(whole.c_str());
    EXPECT_EQ(in2.header().findTypedAttribute<Imf::StringAttribute>("NuvelaStats"), nullptr);
    const auto* multiplier = in2.header().findTypedAttribute<Imf::IntAttribute>("NuvelaMultiplier");
    ASSERT_NE(multiplier, nullptr);
    EXPECT_EQ(multiplier->value(), 2);
    // The two dumps written above are the only entries allowed in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(ExrDump, RowsAreFlippedAndAlphaIsTheMean) {
    Buffers b(3, 2, 2);
    // Internal cell (X=1, Y=3): top row of the image at internal resolution 6 x 4.
    const size_t top = exrCellIndex(1, 3, 2, 3);
    b.cells[0][top] = {0.25f, 0.5f, 0.75f, 2.0f};
    b.alpha[top] = 1.0f;
    const std::string path = write(b, "flip.exr");

    Imf::InputFile in(path.c_str());
    // 24 floats hold the full 6 x 4 internal grid; the strides below step 6 floats per row.
    std::vector<float> r(24), w(24), a(24);
    Imf::FrameBuffer fb;
    fb.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(r.data()), sizeof(float), 6 * sizeof(float)));
    fb.insert("NUVELA_FB_WEIGHTS", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(w.data()), sizeof(float), 6 * sizeof(float)));
    fb.insert("A", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(a.data()), sizeof(float), 6 * sizeof(float)));
    in.setFrameBuffer(fb);
    in.readPixels(0, 3);
    EXPECT_EQ(r[0 * 6 + 1], 0.25f);  // EXR row 0 is the top row
    EXPECT_EQ(w[0 * 6 + 1], 2.0f);
    // The stored alpha sum 1.0 over the weight 2.0 gives the mean 0.5.
    EXPECT_EQ(a[0 * 6 + 1], 0.5f);
    // File row 3 is internal row 0, which was never filled; a writer that forgot the flip would
    // put the weight 2 here.
    EXPECT_EQ(w[3 * 6 + 1], 0.0f);
}

TEST_F(ExrDump, SaveThenLoadIsExact) {
    // Multiplier 1 is the case where filtered and unfiltered passes have the same grid, 2 the even
    // case and 3 the odd one.
    for (int m : {1, 2, 3}) {
        SCOPED_TRACE(m);
        Buffers src(7, 5, m, {{"diffuse", true}, {"normals", false}});
        src.fill(10 + m);
        const std::string path = write(src, "whole.exr");

        Buffers dst(7, 5, m, {{"diffuse", true}, {"normals", false}});
        std::string err;
        ASSERT_TRUE(merge(dst, path, &err)) << err;
        for (size_t i = 0; i < src.cells.size(); ++i)
            for (size_t k = 0; k < src.cells[i].size(); ++k) {
                const FrameBufferCell& s = src.cells[i][k];
                const FrameBufferCell& d = dst.cells[i][k];
                if (i == 2) {
                    // Unfiltered: the weight becomes the pixel's beauty weight sum.
                    if (d.w > 0) {
                        EXPECT_TRUE(s.r == d.r && s.g == d.g && s.b == d.b) << i << " " << k;
                    }
                    continue;
                }
                // Colours of cells without weight are not compared, because a merge skips such
                // cells and leaves the empty target's zeros in place.
                if (s.w == 0) {
                    EXPECT_EQ(d.w, 0.0f);
                    continue;
                }
                ASSERT_TRUE(s.r == d.r && s.g == d.g && s.b == d.b && s.w == d.w) << "record " << i << " cell " << k;
            }
        // Alpha is divided by the weight on writing and multiplied back on merging, so it can
        // differ by rounding, unlike the colours, which are copied into empty cells.
        for (size_t k = 0; k < src.alpha.size(); ++k) EXPECT_NEAR(dst.alpha[k], src.alpha[k], 1e-6f * (1 + src.alpha[k]));
    }
}

// Two differently seeded images are cut into the same three stripes and merged into empty targets
// in opposite orders; both targets must agree.
TEST_F(ExrDump, StripesMergeInAnyOrder) {
    Buffers a(6, 8, 2, {{"diffuse", true}, {"id", false}});
    Buffers c(6, 8, 2, {{"diffuse", true}, {"id", false}});
    a.fill(3);
    c.fill(4);
    // The stripes are half open in y and cover rows 0 to 7 without overlap, so a given cell
    // receives exactly one contribution from a and one from c.
    const ExrRegion stripes[] = {{0, 0, 6, 3}, {0, 3, 6, 5}, {0, 5, 6, 8}};
    std::vector<std::string> dumps;
    for (int s = 0; s < 3; ++s) {
        dumps.push_back(write(a, "a" + std::to_string(s) + ".exr", stripes[s]));
        dumps.push_back(write(c, "c" + std::to_string(s) + ".exr", stripes[s]));
    }
    Buffers forward(6, 8, 2, {{"diffuse", true}, {"id", false}});
    Buffers backward(6, 8, 2, {{"diffuse", true}, {"id", false}});
    for (size_t i = 0; i < dumps.size(); ++i) {
        ASSERT_TRUE(merge(forward, dumps[i]));
        ASSERT_TRUE(merge(backward, dumps[dumps.size() - 1 - i]));
    }
    for (size_t i = 0; i < forward.cells.size(); ++i)
        for (size_t k = 0; k < forward.cells[i].size(); ++k) {
            const FrameBufferCell& f = forward.cells[i][k];
            const FrameBufferCell& b = backward.cells[i][k];
            EXPECT_FLOAT_EQ(f.r, b.r);
            EXPECT_FLOAT_EQ(f.g, b.g);
            EXPECT_FLOAT_EQ(f.w, b.w);
        }
    for (size_t k = 0; k < forward.alpha.size(); ++k) EXPECT_FLOAT_EQ(forward.alpha[k], backward.alpha[k]);
    // Every filtered cell is the weighted mean of both sources.
    for (size_t k = 0; k < a.cells[1].size(); ++k) {
        const FrameBufferCell &x = a.cells[1][k], &y = c.cells[1][k];
        // The beauty's weights are used for the pass because filtered passes share them.
        const float w = a.cells[0][k].w + c.cells[0][k].w;
        // With no weight from either source there is no mean to compare, and the division below
        // would be by zero.
        if (w == 0) continue;
        EXPECT_NEAR(forward.cells[1][k].r, (a.cells[0][k].w * x.r + c.cells[0][k].w * y.r) / w, 1e-5f);
        EXPECT_FLOAT_EQ(forward.cells[1][k].w, w);
    }
}

TEST_F(ExrDump, SameStripeTwiceDoublesWeightsAndOthersStayUntouched) {
    Buffers src(4, 6, 2);
    src.fill(5);
    // Output rows 2 and 3 at multiplier 2 are internal rows 4 to 7, the range that the loops below
    // empty and check.
    const std::string path = write(src, "stripe.exr", ExrRegion{0, 2, 4, 4});
    Buffers dst(4, 6, 2);
    dst.fill(6);
    for (int Y = 4; Y < 8; ++Y)  // the stripe's rows start empty
        for (int X = 0; X < 8; ++X) {
            dst.cells[0][exrCellIndex(X, Y, 2, 4)] = {0, 0, 0, 0};
            dst.alpha[exrCellIndex(X, Y, 2, 4)] = 0;
        }
    Buffers before = dst;
    ASSERT_TRUE(merge(dst, path));
    // A copy after the first merge separates the two effects: the first copies the source into
    // empty cells, the second averages equal colours and adds the weight again.
    Buffers once = dst;
    ASSERT_TRUE(merge(dst, path));
    for (int Y = 0; Y < 12; ++Y)
        for (int X = 0; X < 8; ++X) {
            const size_t k = exrCellIndex(X, Y, 2, 4);
            const FrameBufferCell &d = dst.cells[0][k], &b = before.cells[0][k], &s = src.cells[0][k];
            if (Y < 4 || Y >= 8 || s.w == 0) {
                // Two expectations share this line. Outside the stripe the cell must equal its
                // state before any merge; inside it, where the source has no weight, the second
                // merge must leave what the first one left.
                EXPECT_EQ(std::memcmp(&d, &(Y < 4 || Y >= 8 ? b : once.cells[0][k]), sizeof d), 0) << X << "," << Y;
                continue;
            }
            // Exact equality holds after the first merge, as an empty cell takes the colour as it
            // is. After the second, the colour has been through a weighted mean, so only near
            // equality is asked.
            EXPECT_EQ(once.cells[0][k].r, s.r);
            EXPECT_FLOAT_EQ(d.w, 2 * s.w);
            EXPECT_FLOAT_EQ(d.r, s.r);
            EXPECT_FLOAT_EQ(dst.alpha[k], 2 * src.alpha[k]);
        }
}

// A cell that the dump holds no weight for keeps its colour and weight bit for bit: recomputing
// (P c + 0) / (P + 0) is an ulp off for about one colour in nine. An unfiltered pass's output
// pixel is unweighted in the dump when all its internal cells are.
TEST_F(ExrDump, CellsOfWeightZeroInTheDumpLeaveTheFrameBufferAsItIs) {
    Buffers src(6, 5, 2, {{"diffuse", true}, {"id", false}});
    src.fill(11);
    for (int X = 0; X < 4; ++X)  // output pixels (0, 0) and (1, 0) without a sample
        for (int Y = 0; Y < 2; ++Y) {
            // Eight internal cells are cleared, the full 2 x 2 footprints of two output pixels, so
            // that the unfiltered pass also has pixels whose summed weight is zero.
            const size_t k = exrCellIndex(X, Y, 2, 6);
            src.cells[0][k].w = src.cells[1][k].w = 0.0f;
            src.alpha[k] = 0.0f;
        }
    const std::string path = write(src, "sparse.exr");
    Buffers dst(6, 5, 2, {{"diffuse", true}, {"id", false}});
    dst.fill(12);
    for (auto& rec : dst.cells)
        for (auto& c : rec) c.w = 1.0f + 3.0f * c.w;  // every cell weighted
    // A weight above zero in the whole target matters: an empty cell would not show whether its
    // colour had been recomputed.
    const Buffers before = dst;
    ASSERT_TRUE(merge(dst, path));
    int unchanged = 0;
    for (size_t i = 0; i < dst.cells.size(); ++i) {
        const int rm = dst.mults[i];
        for (int Y = 0; Y < rm * 5; ++Y)
            for (int X = 0; X < rm * 6; ++X) {
                const size_t k = exrCellIndex(X, Y, rm, 6);
                // The weight the dump carries for this cell: the beauty cell's own at multiplier
                // 2, the sum over the pixel's 2 x 2 beauty cells for the unfiltered pass.
                float N = 0.0f;
                if (rm == 2) N = src.cells[0][k].w;
                else
                    for (int y = 0; y < 2; ++y)
                        for (int x = 0; x < 2; ++x) N += src.cells[0][exrCellIndex(2 * X + x, 2 * Y + y, 2, 6)].w;
                if (N != 0.0f) continue;
                ++unchanged;
                EXPECT_EQ(std::memcmp(&dst.cells[i][k], &before.cells[i][k], sizeof(FrameBufferCell)), 0)
                    << "record " << i << " cell " << X << "," << Y;
            }
    }
    // Keeps the test from passing without checking much. The cleared area alone gives 8 + 8 + 2 =
    // 18 cells, and the random zero weights, about one in eight of the other 112 cells, add to
    // that in both filtered records.
    EXPECT_GT(unchanged, 20);
}

// The file has diffuse and extra, the target diffuse and gloss: a pass unknown to the target is
// ignored, and one absent from the file does not make the merge fail.
TEST_F(ExrDump, PassChannelsAreMatchedByName) {
    Buffers src(4, 3, 2, {{"diffuse", true}, {"extra", true}});
    src.fill(7);
    const std::string path = write(src, "passes.exr");
    Buffers dst(4, 3, 2, {{"diffuse", true}, {"gloss", true}});
    ASSERT_TRUE(merge(dst, path));
    for (size_t k = 0; k < src.cells[0].size(); ++k) {
        if (src.cells[0][k].w == 0) continue;
        EXPECT_EQ(dst.cells[1][k].r, src.cells[1][k].r);  // known pass merged
        EXPECT_EQ(dst.cells[2][k].r, 0.0f);               // missing pass: zeros with the file's weights
        EXPECT_EQ(dst.cells[2][k].w, src.cells[0][k].w);
    }
}

TEST_F(ExrDump, MemoryDumpCarriesStatistics) {
    Buffers src(3, 3, 1);
    src.fill(8);
    const std::string stats = "samples=99";
    std::vector<unsigned char> with = readBytes(write(src, "s.exr", {}, &stats));
    std::vector<unsigned char> without = readBytes(write(src, "n.exr"));

    Buffers dst(3, 3, 1);
    ExrBufferView v = dst.view();
    std::string got = "unchanged", err;
    ASSERT_TRUE(mergeExrDumpBytes(v, with.data(), with.size(), &got, &err)) << err;
    EXPECT_EQ(got, stats);
    got = "unchanged";
    ASSERT_TRUE(mergeExrDumpBytes(v, without.data(), without.size(), &got, &err)) << err;
    // Without the attribute the output string is not touched, so a caller must set it to a
    // sensible value beforehand.
    EXPECT_EQ(got, "unchanged");
}

// Writes an EXR with the given channels (all FLOAT, value v, weights w) over a data window.
void writeRaw(const std::string& path, Imath::Box2i display, Imath::Box2i data, std::vector<std::string> channels) {
    Imf::Header h(display, data);
    const int w = data.max.x - data.min.x + 1, hgt = data.max.y - data.min.y + 1;
    static std::vector<float> values;
    // The channels all share this one buffer, so each pixel is 1 in each of them. The base pointer
    // must be taken after this call, since assign may move the storage.
    values.assign(size_t(w) * hgt, 1.0f);
    Imf::FrameBuffer fb;
    // OpenEXR addresses a pixel as base + x * xStride + y * yStride in absolute coordinates, so
    // the base is shifted back by the window's origin. For a window starting at (1, 0) it lies one
    // float before the buffer, and x = 1 lands on the first element.
    char* base = reinterpret_cast<char*>(values.data()) - (data.min.x + ptrdiff_t(data.min.y) * w) * ptrdiff_t(sizeof(float));
    for (auto& c : channels) {
        h.channels().insert(c, Imf::Channel(Imf::FLOAT));
        fb.insert(c, Imf::Slice(Imf::FLOAT, base, sizeof(float), w * sizeof(float)));
    }
    // The header is handed over here, so the channels have to be inserted before this line.
    Imf::OutputFile out(path.c_str(), h);
    out.setFrameBuffer(fb);
    out.writePixels(hgt);
}

// A plain EXR (an image, not a dump: no weights, no recorded multiplier) is refused as no dump,
// whatever its size, never named as an image of a guessed size.
TEST_F(ExrDump, APlainExrIsRefusedAsNoDumpWhateverItsSize) {
    struct Case {
        int w, h;  // the plain image
        int W, H, M;  // the render resumed from it
    };
    // The sizes cover an image equal to the render's output size, one equal to its internal size
    // at multiplier 1, and one equal to its internal size at multiplier 2 (32 = 2 * 16). Even
    // where the dimensions fit exactly, the missing weights decide.
    const Case cases[] = {{16, 12, 16, 12, 2}, {16, 12, 16, 12, 1}, {32, 24, 16, 12, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " into multiplier " + std::to_string(c.M));
        const std::string path = file("plain.exr");
        const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(c.w - 1, c.h - 1));
        writeRaw(path, window, window, {"R", "G", "B", "A"});
        Buffers target(c.W, c.H, c.M);
        std::string err;
        EXPECT_FALSE(merge(target, path, &err));
        EXPECT_EQ(err, "EXR dump has no NUVELA_FB_WEIGHTS channel");
    }
}

TEST_F(ExrDump, BadDumpsAreRefusedAndChangeNothing) {
    const int W = 4, H = 4, m = 2;
    auto dumpOf = [&](int w, int h, int mult, std::function<void(Buffers&)> spoil) {
        // Captures by copy because the returned function runs after dumpOf has returned;
        // references to its parameters would dangle.
        return [=, this](const std::string& path) {
            Buffers b(w, h, mult);
            b.fill(9);
            if (spoil) spoil(b);
            // Only the file name is passed on, since write puts the file into the fixture's folder
            // itself.
            write(b, fs::path(path).filename().string());
        };
    };
    const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(m * W - 1, m * H - 1));
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const std::vector<Case> cases = {
        {"wrong size", dumpOf(W + 1, H, m, nullptr)},
        {"wrong multiplier", dumpOf(W, H, 1, nullptr)},
        {"negative weight", dumpOf(W, H, m, [](Buffers& b) { b.cells[0][5].w = -1.0f; })},
        {"NaN weight", dumpOf(W, H, m, [](Buffers& b) { b.cells[0][3].w = std::numeric_limits<float>::quiet_NaN(); })},
        {"infinite weight", dumpOf(W, H, m, [](Buffers& b) { b.cells[0][0].w = INFINITY; })},
        {"NaN colour", dumpOf(W, H, m, [](Buffers& b) { b.cells[0][1].g = std::numeric_limits<float>::quiet_NaN(); })},
        {"missing weights channel", [&](const std::string& p) { writeRaw(p, display, display, {"A", "R", "G", "B"}); }},
        {"misaligned data window",
         [&](const std::string& p) {
             // The window starts at column 1, in the middle of an output pixel at multiplier 2.
             // The channels are complete, so the alignment is the reason for refusal.
             writeRaw(p, display, Imath::Box2i(Imath::V2i(1, 0), Imath::V2i(6, 3)), {"A", "NUVELA_FB_WEIGHTS", "R", "G", "B"});
         }},
        {"not an EXR file", [](const std::string& p) { std::ofstream(p) << "this is not an image\n"; }},
        {"truncated",
         [&, this](const std::string& p) {
             Buffers b(W, H, m);
             b.fill(9);
             const std::vector<unsigned char> bytes = readBytes(write(b, "full.exr"));
             // Half of a valid dump keeps the start intact, so the failure comes from data that
             // ends too early and not from an unrecognised file.
             std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size() / 2);
         }},
        {"missing file", [](const std::string&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(std::string("bad_") + std::to_string(&c - cases.data()) + ".exr");
        c.make(path);
        Buffers target(W, H, m);
        // The target is filled, not empty, so that a partly applied merge would show up in the
        // comparison below.
        target.fill(11);
        const Buffers before = target;
        std::string err;
        EXPECT_FALSE(merge(target, path, &err));
        EXPECT_FALSE(err.empty());
        EXPECT_TRUE(target.sameAs(before));
        // The missing-file case has no bytes to read and is skipped; the others must fail alike
        // through both entry points.
        if (fs::exists(path)) {  // the same from memory
            const std::vector<unsigned char> bytes = readBytes(path);
            ExrBufferView v = target.view();
            EXPECT_FALSE(mergeExrDumpBytes(v, bytes.data(), bytes.size(), nullptr, &err));
            EXPECT_TRUE(target.sameAs(before));
        }
    }
}

bool allFinite(const Buffers& b) {
    for (const auto& rec : b.cells)
        for (const FrameBufferCell& c : rec)
            if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.w)) return false;
    for (float a : b.alpha)
        if (!std::isfinite(a)) return false;
    return true;
}

// dst with the whole-image dump of src added, cell by cell in single precision: the merge's
// arithmetic, which dumps within the bounds must keep bit for bit.
Buffers mergedByHand(const Buffers& dst, const Buffers& src) {
    Buffers out = dst;
    const int m = src.m, W = src.width;
    // Adds a value v of weight N to a cell as a running weighted mean. With P = 1, colour 2, N = 3
    // and v = 6, the result is (1 * 2 + 3 * 6) / 4 = 5 with weight 4.
    auto add = [](FrameBufferCell& cell, float N, const FrameBufferCell& v) {
        const float P = cell.w;
        if (N == 0.0f) return;
        if (P == 0.0f && N > 0.0f) {
            // An empty cell takes the value unchanged. Going through the mean would compute N * v
            // / N, which can round to a neighbouring float and break the bitwise comparison.
            cell = {v.r, v.g, v.b, N};
        } else if (P + N > 0.0f) {
            cell = {(P * cell.r + N * v.r) / (P + N), (P * cell.g + N * v.g) / (P + N), (P * cell.b + N * v.b) / (P + N),
                    P + N};
        }
    };
    for (size_t k = 0; k < src.alpha.size(); ++k) {
        const float w = src.cells[0][k].w;
        // Reproduces the trip through the file: the division happens on writing, the product on
        // merging. The floor of 1e-6 avoids dividing by zero, and a cell of weight 0 adds 0.
        out.alpha[k] += w * (src.alpha[k] / std::max(w, 1e-6f));
    }
    for (size_t i = 0; i < src.cells.size(); ++i)
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < W; ++x) {
                if (src.mults[i] == m) {
                    for (int Y = m * y; Y < m * (y + 1); ++Y)
                        for (int X = m * x; X < m * (x + 1); ++X) {
                            const size_t k = exrCellIndex(X, Y, m, W);
                            add(out.cells[i][k], src.cells[0][k].w, src.cells[i][k]);
                        }
                    continue;
                }
                float N = 0.0f;  // the pixel's weight, summed from its top row down as the file is read
                // Float addition is not associative, so summing the same weights in another order
                // could change the last bit and fail the bitwise check.
                for (int Y = m * (y + 1) - 1; Y >= m * y; --Y)
                    for (int X = m * x; X < m * (x + 1); ++X) N += src.cells[0][exrCellIndex(X, Y, m, W)].w;
                // A record at multiplier 1 is plain row-major, so y * W + x is its cell index.
                add(out.cells[i][size_t(y) * W + x], N, src.cells[i][size_t(y) * W + x]);
            }
    return out;
}

// What a dump claims is bounded by what a render can gather: beyond the bounds it is refused
// by name and changes nothing; within them (to the edges, denormals and both signs included)
// it merges exactly as before and leaves every cell finite.
// A received dump whose chunk offsets point near the end of the 64-bit range: position plus
// size wraps around, and the memory stream must still see that the bytes lie past its end.
TEST_F(ExrDump, ChunkOffsetsBeyondTheDumpAreAnEndOfFile) {
    // 20 rows at multiplier 1 make two ZIP chunks, one of 16 rows and one of 4, so the offset
    // table has two entries of 8 bytes.
    Buffers src(4, 20, 1);
    src.fill(12);
    const std::vector<unsigned char> good = readBytes(write(src, "d.exr"));
    // The offset table follows the header: two chunks of 16 rows, the first right after it.
    const std::size_t chunks = 2;
    std::size_t table = 0;
    // Starts after the 8 bytes of magic number and version. The table is recognised by its first
    // entry, which points just behind the table itself, at p + 16. The bytes are copied because
    // the position need not be aligned.
    for (std::size_t p = 8; p + 8 <= good.size() && !table; ++p) {
        std::uint64_t v = 0;
        std::memcpy(&v, good.data() + p, 8);
        if (v == p + 8 * chunks) table = p;
    }
    ASSERT_NE(table, 0u) << "offset table found";
    // The first two offsets wrap past zero once a large enough size is added: 2^64 - 4 plus 4 is
    // 0. The third does not wrap but turns negative if it is ever treated as a signed number.
    for (const std::uint64_t offset : {~std::uint64_t(0) - 3, ~std::uint64_t(0) - 200, std::uint64_t(1) << 63}) {
        SCOPED_TRACE(offset);
        std::vector<unsigned char> bad = good;
        for (std::size_t c = 0; c < chunks; ++c) std::memcpy(bad.data() + table + 8 * c, &offset, 8);
        Buffers dst(4, 20, 1);
        const Buffers before = dst;
        ExrBufferView v = dst.view();
        std::string err;
        EXPECT_FALSE(mergeExrDumpBytes(v, bad.data(), bad.size(), nullptr, &err));
        EXPECT_TRUE(dst.sameAs(before));
    }
    // The stream itself, read and mapped, at such positions.
    MyInputStream in(good.data(), good.size());
    char bytes[4];
    // From 2^64 - 2, reading 4 bytes would end at position 2 after wrapping, which looks well
    // inside the buffer; size + 1 is past the end without any wrap. Seeking there must not throw,
    // only the read that follows.
    for (const std::uint64_t at : {~std::uint64_t(0) - 1, std::uint64_t(good.size()) + 1}) {
        in.seekg(at);
        EXPECT_THROW(in.read(bytes, 4), Iex::InputExc);
        // Seeks again so that the mapped read starts from the same position whatever the failed
        // read did to it.
        in.seekg(at);
        EXPECT_THROW(in.readMemoryMapped(4), Iex::InputExc);
    }
    // The last four bytes end exactly at the buffer's size, which is still a valid read; a check
    // that is too strict by one would fail here.
    in.seekg(good.size() - 4);
    EXPECT_NO_THROW(in.read(bytes, 4));
}

TEST_F(ExrDump, AClaimNoRenderCanMakeIsRefusedAndMergesStayFinite) {
    const int W = 4, H = 3, m = 2;
    const std::vector<std::pair<std::string, bool>> passes = {{"diffuse", true}, {"Z", false}};
    // The next representable float after each bound is the smallest value that has to be refused;
    // the bounds themselves are accepted by later cases.
    const float above = std::nextafter(kMaxDumpWeight, INFINITY);
    const float beyond = std::nextafter(kMaxDumpValue, INFINITY);
    // Applies f to the cells of all records and passes the index within the record, which some
    // cases use to alternate signs.
    auto every = [](Buffers& b, const std::function<void(FrameBufferCell&, size_t)>& f) {
        for (auto& rec : b.cells)
            for (size_t k = 0; k < rec.size(); ++k) f(rec[k], k);
    };
    struct Case {
        const char* name;
        std::function<void(Buffers&)> spoil;
        // A part of the expected message, searched for as a substring. Positions in it count from
        // the top in the pass's own grid: cell 1 of Z is x = 1 on the bottom row, which is pixel
        // (1, 2) when H is 3.
        const char* refusal;  // null: merged
    };
    const std::vector<Case> cases = {
        {"huge weights", [&](Buffers& b) { every(b, [](FrameBufferCell& c, size_t) { c.w = 3e38f; }); },
         "EXR dump has a weight of 3e+38 in NUVELA_FB_WEIGHTS at pixel (0, 0)"},
        {"the largest float as a weight", [](Buffers& b) { b.cells[0][9].w = FLT_MAX; }, "weight of 3.40282e+38"},
        {"a weight just above the bound", [&](Buffers& b) { b.cells[0][7].w = above; }, "in NUVELA_FB_WEIGHTS"},
        {"a negative denormal weight", [](Buffers& b) { b.cells[0][2].w = -1e-42f; }, "a weight of -1"},
        {"a huge colour", [](Buffers& b) { b.cells[0][3].g = 1e30f; }, "EXR dump has a value of 1e+30 in G at pixel"},
        {"a pass value just beyond the bound", [&](Buffers& b) { b.cells[1][2].r = -beyond; }, "in diffuse.R"},
        {"a huge unfiltered value", [](Buffers& b) { b.cells[2][1].b = 3e38f; }, "value of 3e+38 in Z.B at pixel (1, 2)"},
        {"a huge alpha",
         [](Buffers& b) {
             // The random fill may have left this weight at 0, so it is set to 1 to make the mean
             // alpha exactly the 1e30 that the message quotes.
             b.cells[0][4].w = 1.0f;
             b.alpha[4] = 1e30f;
         },
         "EXR dump has an alpha of 1e+30"},
        {"well-behaved", nullptr, nullptr},
        {"weights at the bound", [&](Buffers& b) { every(b, [](FrameBufferCell& c, size_t) { c.w = kMaxDumpWeight; }); },
         nullptr},
        {"values at the bound, of both signs",
         [&](Buffers& b) {
             every(b, [](FrameBufferCell& c, size_t k) {
                 const float s = k % 2 ? 1.0f : -1.0f;
                 c = {s * kMaxDumpValue, -s * kMaxDumpValue, s * 0.5f, kMaxDumpWeight};
             });
         },
         nullptr},
        {"denormal weights", [&](Buffers& b) { every(b, [](FrameBufferCell& c, size_t) { c.w = 1e-42f; }); }, nullptr},
        {"denormal values",
         [&](Buffers& b) { every(b, [](FrameBufferCell& c, size_t k) { c.r = k % 2 ? 1e-40f : -3e-42f; }); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffers src(W, H, m, passes);
        src.fill(21);
        if (c.spoil) c.spoil(src);
        const std::string path = write(src, "claim.exr");
        for (bool fromMemory : {false, true}) {
            Buffers target(W, H, m, passes);
            target.fill(22);
            every(target, [](FrameBufferCell& cell, size_t k) {  // of the other sign where the dump is at the bound
                // Gives every third red a large value of opposite sign, so that merging mixes
                // magnitudes and signs. Reds start below 4 and weights below 3, so the product
                // stays under about 1.2e21, far from overflow.
                if (k % 3 == 0) cell.r = -cell.r * 1e20f;
            });
            const Buffers before = target;
            std::string err;
            ExrBufferView v = target.view();
            const std::vector<unsigned char> bytes = readBytes(path);
            const bool merged = fromMemory ? mergeExrDumpBytes(v, bytes.data(), bytes.size(), nullptr, &err)
                                           : mergeExrDumpFile(v, path, nullptr, &err);
            // Checked for refused and merged dumps alike, before the two outcomes are told apart.
            EXPECT_TRUE(allFinite(target));
            if (c.refusal) {
                EXPECT_FALSE(merged);
                EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
                EXPECT_TRUE(target.sameAs(before));
            } else {
                ASSERT_TRUE(merged) << err;
                // Bitwise equality with the hand-computed result shows that the bounds checks do
                // not alter the arithmetic of an accepted dump.
                EXPECT_TRUE(target.sameAs(mergedByHand(before, src)));
            }
        }
    }
}

// Dumps each within the bounds add up until their sum would leave single precision (with room
// for the render's own samples); that one is refused and the image stays as it was.
TEST_F(ExrDump, TheSumOfAcceptedDumpsCannotOverflow) {
    const int W = 3, H = 2, m = 2;
    Buffers src(W, H, m, {{"Z", false}});
    for (auto& rec : src.cells)
        for (FrameBufferCell& c : rec) c = {kMaxDumpValue, -kMaxDumpValue, 1.0f, kMaxDumpWeight};
    // Equal to the weight, so the mean alpha is 1 and the refusal has to come from the colours or
    // weights.
    for (float& a : src.alpha) a = kMaxDumpWeight;
    const std::string path = write(src, "edge.exr");
    Buffers target(W, H, m, {{"Z", false}});
    int accepted = 0;
    std::string err;
    // The same dump is merged until one is refused. The limit of 1000 only ends the loop if that
    // never happens, which the upper check below then reports.
    for (; accepted < 1000; ++accepted) {
        const Buffers before = target;
        if (!merge(target, path, &err)) {
            EXPECT_TRUE(target.sameAs(before));
            break;
        }
        ASSERT_TRUE(allFinite(target)) << "after " << accepted + 1 << " dumps";
    }
    EXPECT_GT(accepted, 10);
    EXPECT_LT(accepted, 1000);
    // Z reaches the limit before the beauty because its pixel gathers the weight of 2 x 2 beauty
    // cells, four times as much per dump. Pixel (0, 1) counts from the top of a two-row grid, so
    // it is the first cell in memory.
    EXPECT_NE(err.find("merging the EXR dump would overflow the pass Z at pixel (0, 1)"), std::string::npos) << err;
    // The master's own samples still add to what was merged.
    const float w = target.cells[0][0].w;
    // Weight times colour is the sum that a further sample is added to; one more of weight 1 at
    // the largest value must still fit in a float.
    EXPECT_TRUE(std::isfinite(w * target.cells[0][0].r + 1.0f * kMaxDumpValue));
}

TEST_F(ExrDump, FailedWriteLeavesNoFileBehind) {
    Buffers b(2, 2, 1);
    b.fill(12);
    std::string err;
    // The final name is taken by a folder: the rename fails and the temporary file is removed.
    fs::create_directories(dir / "taken.exr" / "inside");
    EXPECT_FALSE(writeExrDump(b.view(), file("taken.exr"), nullptr, {}, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(writeExrDump(b.view(), file("no/such/folder.exr"), nullptr, {}, &err));
    // The region reaches column 3 of an image 2 pixels wide and has to be refused without creating
    // a file.
    EXPECT_FALSE(writeExrDump(b.view(), file("outside.exr"), nullptr, ExrRegion{0, 0, 3, 2}, &err));
    // The iterator does not descend, so only the folder taken.exr is counted; any leftover from
    // the three failed writes would raise the number.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A good write replaces an existing dump whole.
    std::ofstream(file("old.exr")) << "old";
    ASSERT_TRUE(writeExrDump(b.view(), file("old.exr"), nullptr, {}, &err)) << err;
    Buffers back(2, 2, 1);
    ASSERT_TRUE(merge(back, file("old.exr")));
}

// A name that is a device (here a link to one) is refused, never replaced by a regular file.
TEST_F(ExrDump, ADeviceIsNeverReplaced) {
    Buffers b(2, 2, 1);
    b.fill(3);
    fs::create_symlink("/dev/null", dir / "null.exr");
    std::string err;
    EXPECT_FALSE(writeExrDump(b.view(), file("null.exr"), nullptr, {}, &err));
    EXPECT_NE(err.find("a device, not a regular file"), std::string::npos) << err;
    // symlink_status looks at the link itself without following it. Renaming a finished temporary
    // file over the name would have swapped the link for a regular file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "null.exr")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary is left";
}

TEST_F(ExrDump, FullDiskFailsAndKeepsTheOldDump) {
    // A 128 x 128 internal grid with five float channels is 327,680 bytes before compression, and
    // random values shrink little, so the 4096-byte limit is surely hit during the write.
    Buffers b(64, 64, 2);
    b.fill(5);
    std::ofstream(file("full.exr")) << "old";
    std::string err;
    {
        // The limit is confined to this block so that it covers only the write being tested.
        FileSizeLimit full(4096);
        EXPECT_FALSE(writeExrDump(b.view(), file("full.exr"), nullptr, {}, &err));
    }
    // This is the system's text for EFBIG, so the message has to carry the cause of the failed
    // write and not just the fact.
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    std::ifstream in(file("full.exr"));
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary is left";
}

TEST_F(ExrDump, SizeMismatchNamesTheImageSizesTheUserChose) {
    struct Case {
        int w, h, m;  // the dump's image
        int W, H, M;  // the render resumed from it
        const char* message;
    };
    // Each message names only what differs: the image size, the multiplier, or both. The window
    // alone could not tell: 32 x 24 cells may be an 8 x 6 image at multiplier 4 or a 16 x 12 one
    // at 2, so the multiplier recorded in the dump is needed.
    const Case cases[] = {
        {.w = 32, .h = 24, .m = 2, .W = 16, .H = 12, .M = 2, .message = "the dump is a 32 x 24 image, this render is 16 x 12"},
        {.w = 8, .h = 6, .m = 4, .W = 8, .H = 6, .M = 2,
         .message = "the dump is this 8 x 6 image at resolution multiplier 4, this render uses 2"},
        {.w = 8, .h = 6, .m = 1, .W = 16, .H = 12, .M = 2,
         .message = "the dump is a 8 x 6 image at resolution multiplier 1, this render is 16 x 12 at multiplier 2"},
    };
    for (const Case& c : cases) {
        Buffers dump(c.w, c.h, c.m);
        dump.fill(3);
        const std::string path = write(dump, "size.exr");
        Buffers target(c.W, c.H, c.M);
        std::string err;
        EXPECT_FALSE(merge(target, path, &err));
        EXPECT_EQ(err, c.message);
    }
}

}  // namespace
