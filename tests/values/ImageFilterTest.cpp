/*
 * Checks the pixel footprint and the weights that the image filters give for a sample position.
 * FakeSettings supplies the values, a filter is built from them through make, its constructor or
 * the factory, and the footprint helper returns the covered rectangle with one weight per column
 * and per row. For the box, tent and Gaussian kinds the expected numbers follow from halfWidth =
 * imagefilter.width x multiplier / 2, measured from the sample to the pixel centres.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "api/Settings.h"
#include "base/Exception.h"
#include "filters/BoxImageFilter.h"
#include "filters/GaussianImageFilter.h"
#include "filters/ImageFilterFactory.h"
#include "filters/NoImageFilter.h"
#include "filters/TentImageFilter.h"

using namespace Nuvela;

namespace {

// The settings the filters read, in a map (independent of the property registry).
class FakeSettings : public Abstract::Settings {
public:
    // These defaults give halfWidth = 1.5 x 1 / 2 = 0.75 and, with ends of 0, a region of the
    // whole 640 x 480 image.
    FakeSettings() {
        values_[139] = PropertyValue(3);     // imageFilter
        values_[140] = PropertyValue(1);     // fb.internalResolutionMult
        values_[141] = PropertyValue(0.5f);  // imagefilter.blurring
        values_[142] = PropertyValue(1.5f);  // imagefilter.width
        values_[110] = PropertyValue(640);   // image.width
        values_[111] = PropertyValue(480);   // image.height
        values_[124] = PropertyValue(0);     // image.region.startX
        values_[125] = PropertyValue(0);
        values_[126] = PropertyValue(0);     // 0: image width
        values_[127] = PropertyValue(0);
    }
    PropertyValue get(int id) const override {
        auto it = values_.find(id);
        // A filter that reads an id not listed here fails its test instead of silently getting a
        // default.
        if (it == values_.end()) throw Exception(String("no such setting"), Exception::CODE_STOP);
        return it->second;
    }
    void set(int id, const PropertyValue& value) override { values_[id] = value; }

private:
    std::map<int, PropertyValue> values_;
};

struct Result {
    Abstract::ImageFilter::Footprint rect;
    std::vector<float> wx, wy;
};

// The rectangle is half open: start is included, end is not. The arrays have four slots more than
// MAX_FOOTPRINT, all preset to -123, a value no weight should take, so that writes just past the
// footprint show up.
Result footprint(const Abstract::ImageFilter& f, float x, float y) {
    Result r;
    float wx[Abstract::ImageFilter::MAX_FOOTPRINT + 4], wy[Abstract::ImageFilter::MAX_FOOTPRINT + 4];
    for (float& w : wx) w = -123.0f;
    for (float& w : wy) w = -123.0f;
    r.rect = f.getFootprint(Vector2(x, y), wx, wy);
    for (int i = 0; i < r.rect.end.x - r.rect.start.x; ++i) r.wx.push_back(wx[i]);
    for (int i = 0; i < r.rect.end.y - r.rect.start.y; ++i) r.wy.push_back(wy[i]);
    // nothing written past the footprint
    for (int i = std::max(0, r.rect.end.x - r.rect.start.x); i < Abstract::ImageFilter::MAX_FOOTPRINT + 4; ++i)
        EXPECT_EQ(wx[i], -123.0f);
    // An empty range can have its end below its start; without max the index would be negative.
    for (int i = std::max(0, r.rect.end.y - r.rect.start.y); i < Abstract::ImageFilter::MAX_FOOTPRINT + 4; ++i)
        EXPECT_EQ(wy[i], -123.0f);
    return r;
}

// For filters that are set up in a second step after construction; GaussianImageFilter takes the
// settings in its constructor.
template <class F>
std::unique_ptr<F> make(const FakeSettings& s) {
    auto f = std::make_unique<F>();
    f->initFromSettings(s);
    return f;
}

} // namespace

TEST(ImageFilters, CommonSetUp) {
    FakeSettings s;
    s.set(140, PropertyValue(2));
    s.set(142, PropertyValue(2.0f));
    s.set(124, PropertyValue(10));
    s.set(125, PropertyValue(20));
    s.set(126, PropertyValue(100));
    auto f = make<BoxImageFilter>(s);
    EXPECT_FLOAT_EQ(f->getHalfWidth(), 2.0f);
    // The offsets are 0.5 - 2 and 0.5 + 2. Added to a sample position and rounded down, they give
    // the first covered pixel and the one after the last.
    EXPECT_EQ(f->getLowOffset(), Vector2(-1.5f, -1.5f));
    EXPECT_EQ(f->getHighOffset(), Vector2(2.5f, 2.5f));
    // the region in internal pixels; an end of 0 stands for the image height
    EXPECT_EQ(f->getRegion().start, Pixel(20, 40));
    // The end is a position, not a size: x is 100 x 2 = 200, not (10 + 100) x 2. For y, 0 becomes
    // 480 x 2 = 960.
    EXPECT_EQ(f->getRegion().end, Pixel(200, 960));
}

TEST(ImageFilters, NoFilterIsTheOwnPixel) {
    NoImageFilter f;
    Result r = footprint(f, 10.9f, 20.1f);
    EXPECT_EQ(r.rect.start, Pixel(10, 20));
    EXPECT_EQ(r.rect.end, Pixel(11, 21));
    EXPECT_EQ(r.wx, std::vector<float>{1.0f});
    EXPECT_EQ(r.wy, std::vector<float>{1.0f});
    r = footprint(f, 0.0f, 479.99f);
    EXPECT_EQ(r.rect.start, Pixel(0, 479));
}

TEST(ImageFilters, FootprintWidth15) {
    FakeSettings s;
    auto box = make<BoxImageFilter>(s);
    auto tent = make<TentImageFilter>(s);
    // a sample at a pixel centre covers only its pixel
    for (const Abstract::ImageFilter* f : {static_cast<const Abstract::ImageFilter*>(box.get()),
                                           static_cast<const Abstract::ImageFilter*>(tent.get())}) {
        Result r = footprint(*f, 10.5f, 20.5f);
        EXPECT_EQ(r.rect.start, Pixel(10, 20));
        EXPECT_EQ(r.rect.end, Pixel(11, 21));
        // Column centres 10.5 and 11.5 lie 0.4 and 0.6 away, both within 0.75. For the sample at
        // 10.5 the neighbours were 1.0 away and dropped out.
        r = footprint(*f, 10.9f, 20.1f);
        EXPECT_EQ(r.rect.start, Pixel(10, 19));
        EXPECT_EQ(r.rect.end, Pixel(12, 21));
    }
    Result r = footprint(*tent, 10.9f, 20.1f);
    ASSERT_EQ(r.wx.size(), 2u);
    // The tent weight is halfWidth - distance + 0.0005, here 0.75 - 0.4 + 0.0005; the weights are
    // not normalised to a sum of 1.
    EXPECT_NEAR(r.wx[0], 0.3505f, 1e-6f);
    EXPECT_NEAR(r.wx[1], 0.1505f, 1e-6f);
    ASSERT_EQ(r.wy.size(), 2u);
    EXPECT_NEAR(r.wy[0], 0.1505f, 1e-6f); // row 19: distance 0.6
    EXPECT_NEAR(r.wy[1], 0.3505f, 1e-6f); // row 20: distance 0.4
    r = footprint(*tent, 10.5f, 20.5f);
    EXPECT_NEAR(r.wx[0], 0.7505f, 1e-6f);
    r = footprint(*box, 10.9f, 20.1f);
    EXPECT_EQ(r.wx, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(r.wy, (std::vector<float>{1.0f, 1.0f}));
}

TEST(ImageFilters, TentWithMultiplier2) {
    FakeSettings s;
    s.set(140, PropertyValue(2));
    auto tent = make<TentImageFilter>(s);
    EXPECT_FLOAT_EQ(tent->getHalfWidth(), 1.5f);
    Result r = footprint(*tent, 10.0f, 30.0f);
    EXPECT_EQ(r.rect.start.x, 9);
    EXPECT_EQ(r.rect.end.x, 12);
    // Centres 9.5 and 10.5 are 0.5 away, 11.5 exactly 1.5. Of two pixels exactly at halfWidth, the
    // upper one is covered and the lower one is not; the extra 0.0005 keeps the weight there above
    // zero.
    ASSERT_EQ(r.wx.size(), 3u);
    EXPECT_NEAR(r.wx[0], 1.0005f, 1e-6f);
    EXPECT_NEAR(r.wx[1], 1.0005f, 1e-6f);
    EXPECT_NEAR(r.wx[2], 0.0005f, 1e-6f);
    // column 8 lies at the same distance as column 11 but outside the footprint
    EXPECT_GT(r.rect.start.x, 8);
}

TEST(ImageFilters, Gaussian) {
    FakeSettings s;
    s.set(139, PropertyValue(2));
    GaussianImageFilter g(s);
    EXPECT_FLOAT_EQ(g.getAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(g.getInverseHalfWidth(), 1.0f / 0.75f);
    // The weight is exp(-alpha x r x r) minus this offset, with r the distance over halfWidth. At
    // r = 1 that leaves 0.001, so the weight stays positive at the edge.
    EXPECT_NEAR(g.getEdgeOffset(), std::exp(-0.5f) - 0.001f, 1e-7f);
    Result r = footprint(g, 10.9f, 20.5f);
    ASSERT_EQ(r.wx.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        float d = std::fabs(10.9f - (10.5f + float(i)));
        float rr = d / 0.75f;
        // For column 10, d = 0.4 and rr = 0.5333 give about 0.8674 - 0.6055 = 0.2619; for column
        // 11, rr = 0.8 gives about 0.1206.
        EXPECT_NEAR(r.wx[i], std::exp(-rr * 0.5f * rr) - (std::exp(-0.5f) - 0.001f), 1e-6f);
    }
    ASSERT_EQ(r.wy.size(), 1u);
    EXPECT_NEAR(r.wy[0], 1.0f - std::exp(-0.5f) + 0.001f, 1e-6f);
    // blurring 0: every weight is 0.001
    s.set(141, PropertyValue(0.0f));
    // With alpha 0 the exponential is 1 at any distance and the edge offset is 0.999, which leaves
    // the same weight everywhere.
    GaussianImageFilter flat(s);
    r = footprint(flat, 10.9f, 20.1f);
    for (float w : r.wx) EXPECT_NEAR(w, 0.001f, 1e-7f);
    for (float w : r.wy) EXPECT_NEAR(w, 0.001f, 1e-7f);
    // any blurring: a pixel centre at distance halfWidth weighs 0.001
    for (float blur : {0.1f, 0.5f, 1.0f}) {
        for (int mult : {1, 2, 3}) {
            s.set(141, PropertyValue(blur));
            s.set(140, PropertyValue(mult));
            s.set(142, PropertyValue(2.0f)); // halfWidth = mult: a whole number of pixels
            GaussianImageFilter gg(s);
            r = footprint(gg, 50.5f, 50.5f);
            // the pixel at distance halfWidth is inside the footprint only through the +0.0
            // boundary; check the weight function directly at that distance instead
            float rr = (gg.getHalfWidth()) * gg.getInverseHalfWidth();
            EXPECT_NEAR(std::exp(-(rr * blur * rr)) - gg.getEdgeOffset(), 0.001f, 1e-6f);
            for (float w : r.wx) EXPECT_GE(w, 0.001f - 1e-6f);
        }
    }
}

TEST(ImageFilters, RegionClipping) {
    FakeSettings s;
    s.set(124, PropertyValue(5));
    s.set(125, PropertyValue(6));
    s.set(126, PropertyValue(50));
    s.set(127, PropertyValue(60));
    s.set(142, PropertyValue(3.0f)); // halfWidth 1.5
    auto tent = make<TentImageFilter>(s);
    // near the left edge: x0 = region.startX
    Result r = footprint(*tent, 5.2f, 30.0f);
    // Unclipped, the columns would start at 4; the first weight has to belong to column 5, not to
    // the column cut off.
    EXPECT_EQ(r.rect.start.x, 5);
    EXPECT_EQ(r.rect.end.x, 7);
    EXPECT_NEAR(r.wx[0], 1.5005f - std::fabs(5.2f - 5.5f), 1e-6f);
    // near the right and bottom edges
    r = footprint(*tent, 49.9f, 59.9f);
    // Unclipped, the ends would be 51 and 61.
    EXPECT_EQ(r.rect.end, Pixel(50, 60));
    EXPECT_EQ(r.rect.start, Pixel(48, 58));
    // far outside: empty range, no weights written on that axis
    r = footprint(*tent, -100.0f, 30.0f);
    // The axes are clipped separately: x starts at 5 but ends below it, while y still covers rows
    // 29 to 31. Users of a footprint have to treat start >= end as empty.
    EXPECT_GE(r.rect.start.x, r.rect.end.x);
    EXPECT_TRUE(r.wx.empty());
    EXPECT_EQ(r.wy.size(), 3u);
    r = footprint(*tent, 30.0f, 500.0f);
    EXPECT_GE(r.rect.start.y, r.rect.end.y);
    EXPECT_TRUE(r.wy.empty());
}

TEST(ImageFilters, FootprintBoundsAndPositiveWeights) {
    // over all widths and multipliers, the footprint stays within MAX_FOOTPRINT and every
    // weight inside it is positive
    for (int mult = 1; mult <= 4; ++mult) {
        for (float width : {1.0f, 1.5f, 2.2f, 3.0f}) {
            FakeSettings s;
            s.set(140, PropertyValue(mult));
            s.set(142, PropertyValue(width));
            s.set(141, PropertyValue(1.0f));
            auto box = make<BoxImageFilter>(s);
            auto tent = make<TentImageFilter>(s);
            GaussianImageFilter gauss(s);
            // The most pixel centres that fit into a span of 2 x halfWidth; the largest case is
            // 3.0 x 4 / 2 = 6, so 13.
            int bound = int(2.0f * box->getHalfWidth()) + 1;
            ASSERT_LE(bound, Abstract::ImageFilter::MAX_FOOTPRINT);
            for (int i = 0; i < 997; ++i) {
                // The uneven steps place the samples at many different offsets within a pixel.
                float x = 100.0f + float(i) * 0.01003f, y = 200.0f - float(i) * 0.0071f;
                for (const Abstract::ImageFilter* f : {static_cast<const Abstract::ImageFilter*>(box.get()),
                                                       static_cast<const Abstract::ImageFilter*>(tent.get()),
                                                       static_cast<const Abstract::ImageFilter*>(&gauss)}) {
                    Result r = footprint(*f, x, y);
                    ASSERT_LE(int(r.wx.size()), bound);
                    ASSERT_LE(int(r.wy.size()), bound);
                    // Holds because the smallest halfWidth tested is 1.0 x 1 / 2 = 0.5, enough to
                    // reach the centre of the sample's own pixel.
                    ASSERT_GE(r.wx.size(), 1u);
                    // the sample's own pixel is always covered
                    ASSERT_LE(r.rect.start.x, int(x));
                    ASSERT_GT(r.rect.end.x, int(x));
                    for (float w : r.wx) ASSERT_GT(w, 0.0f);
                    for (float w : r.wy) ASSERT_GT(w, 0.0f);
                    // every covered centre lies within halfWidth (+ rounding) of the sample
                    ASSERT_LE(std::fabs(x - (float(r.rect.start.x) + 0.5f)), f->getHalfWidth() + 1e-4f);
                    ASSERT_LE(std::fabs(x - (float(r.rect.end.x - 1) + 0.5f)), f->getHalfWidth() + 1e-4f);
                }
            }
        }
    }
}

TEST(ImageFilters, Factory) {
    FakeSettings s;
    s.set(140, PropertyValue(2));
    const struct {
        int value;
        const std::type_info& type;
    } kinds[] = {{0, typeid(NoImageFilter)}, {1, typeid(BoxImageFilter)}, {2, typeid(GaussianImageFilter)},
                 {3, typeid(TentImageFilter)}};
    for (const auto& k : kinds) {
        s.set(139, PropertyValue(k.value));
        const std::unique_ptr<Abstract::ImageFilter> f = createImageFilter(s);
        ASSERT_NE(f, nullptr);
        // typeid of the dereferenced pointer gives the dynamic type; the null check comes first
        // because typeid would throw on a null pointer.
        EXPECT_EQ(typeid(*f), k.type);
        // set up from the settings (the no-filter kind has none)
        EXPECT_FLOAT_EQ(f->getHalfWidth(), k.value == 0 ? 0.0f : 1.5f);
    }
    // 4 is the first value past the known kinds and -1 the nearest below them; both have to be
    // refused, not mapped to a default filter.
    s.set(139, PropertyValue(4));
    try {
        createImageFilter(s);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
        EXPECT_STREQ(e.what(), "STOP@NuvelaCore\\core\\ComponentsFactory(162)");
    }
    s.set(139, PropertyValue(-1));
    EXPECT_THROW(createImageFilter(s), Exception);
}
