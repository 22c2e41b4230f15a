/*
 * Checks the vector, colour, matrix, transform and bitmap types in two stages: static_assert fixes
 * sizes, alignment and copyability at compile time, then the tests check values at run time. The
 * layout matters to the tests themselves, since several read an object as a float array or as a
 * register. Results that must be exact use equality or a zero tolerance, and rounded ones go
 * through the expectNear overloads. The bitmap tests also cover what survives a resize and a
 * refused size. Each test builds its own objects, so their order is free.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

// The value types are standard C++ (no anonymous structs or other extensions): their headers
// compile with pedantic diagnostics as errors.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wpedantic"
#include "math/ValueTypes.h"
#pragma GCC diagnostic pop

using namespace Nuvela;

namespace {

// The unnamed namespace keeps this apart from the helper of the same name in the SimdMath tests if
// both are linked into one program.
std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Compares x, y and z with an absolute tolerance and ignores w, as the Pos overload does too.
void expectNear(const Dir& a, const Dir& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expectNear(const Pos& a, const Pos& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Covers all twelve entries, translation included. A tolerance of 0 demands equal values.
void expectNear(const AffineTm& a, const AffineTm& b, float tol = 1e-5f) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << "entry " << i << "," << j;
}

} // namespace

// Layout that SIMD code and stored buffers rely on.
static_assert(sizeof(Dir) == 16 && alignof(Dir) == 16);
static_assert(alignof(Pos) == 16 && alignof(Rgb) == 16 && alignof(WideRGB) == 16);
static_assert(alignof(XYZ) == 16 && alignof(Vector4) == 16);
// These are packed floats without padding: 2, 5 and 6 times 4 bytes.
static_assert(sizeof(Vector2) == 8 && sizeof(Vector5) == 20 && sizeof(Vector6) == 24);
// 64 bytes are exactly four 16-byte colours, so a further component would break this size.
static_assert(sizeof(Pixel) == 8 && sizeof(BsdfComponents) == 64);
// Both take three 16-byte rows. AffineTm uses the fourth lane of each row for its translation.
static_assert(sizeof(Matrix33) == 48 && sizeof(AffineTm) == 48);
static_assert(Vector4::DIMENSION == 4);
static_assert(std::is_trivially_copyable_v<Dir> && std::is_trivially_copyable_v<Rgb>);
static_assert(std::is_trivially_copyable_v<AffineTm> && std::is_trivially_copyable_v<BsdfComponents>);

TEST(ValueTypes, LayoutAndAlignment) {
    // field order
    Rgb c(1, 2, 3, 4);
    // Reads the object as consecutive floats, so reordered members would fail here even though
    // access by name still worked.
    const float* f = reinterpret_cast<const float*>(&c);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[3], 4.0f);
    XYZ x(5, 6, 7);
    EXPECT_EQ(x.X, 5.0f);
    EXPECT_EQ(x.Z, 7.0f);
    // The three-argument constructor must clear the fourth lane instead of leaving it unset.
    EXPECT_EQ(x.w, 0.0f);
}

namespace {

// Four named lanes of T at offsets 0, 4, 8 and 12, the same lanes as T::m, whichever side
// is written; constants made at compile time hold what the run-time constructor makes.
template <class T>
void expectLanes(float T::*const (&fields)[4]) {
    static_assert(std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>);
    // A plain T v; therefore leaves the lanes unset, while T{} zeroes them, as the last check here
    // confirms.
    static_assert(std::is_trivially_default_constructible_v<T>);
    T v(1.0f, 2.0f, 3.0f, 4.0f);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v.m);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v.*fields[i], float(i + 1));
        EXPECT_EQ(lanes[i], float(i + 1));
        EXPECT_EQ(reinterpret_cast<const char*>(&(v.*fields[i])) - reinterpret_cast<const char*>(&v),
                  std::ptrdiff_t(4 * i));
    }
    // Writes through a named field and reads through the register; the assignment to v.m below
    // goes the other way. Neither side may hold a stale copy.
    v.*fields[2] = 7.0f;
    _mm_store_ps(lanes, v.m);
    EXPECT_EQ(lanes[2], 7.0f);
    EXPECT_EQ(lanes[3], 4.0f);
    v.m = _mm_setr_ps(5.0f, 6.0f, 7.0f, 8.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.*fields[i], float(i + 5));
    // A single float fills all four lanes, including w or alpha.
    const T splat(2.5f), fromRegister(_mm_set1_ps(-1.0f));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(splat.*fields[i], 2.5f);
        EXPECT_EQ(fromRegister.*fields[i], -1.0f);
    }
    constexpr T atCompileTime(1.0f, -2.0f, 3.5f, 0.25f);
    // volatile stops the compiler from folding this constructor call, so the run-time path is
    // really compared with the constexpr one.
    volatile float one = 1.0f;
    const T atRunTime(one, -2.0f, 3.5f, 0.25f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(atCompileTime.*fields[i], atRunTime.*fields[i]);
    EXPECT_EQ(T{}.*fields[3], 0.0f);
}

} // namespace

TEST(ValueTypes, LanesAsOneValueAndAsFields) {
    {
        // Failures inside expectLanes report the same lines for each type, so the trace adds the
        // type's name. The braces end it before the next type starts.
        SCOPED_TRACE("Dir");
        expectLanes<Dir>({&Dir::x, &Dir::y, &Dir::z, &Dir::w});
    }
    {
        SCOPED_TRACE("Pos");
        expectLanes<Pos>({&Pos::x, &Pos::y, &Pos::z, &Pos::w});
    }
    {
        SCOPED_TRACE("Rgb");
        expectLanes<Rgb>({&Rgb::r, &Rgb::g, &Rgb::b, &Rgb::a});
    }
    {
        SCOPED_TRACE("WideRGB");
        expectLanes<WideRGB>({&WideRGB::r, &WideRGB::g, &WideRGB::b, &WideRGB::a});
    }
    {
        SCOPED_TRACE("XYZ");
        expectLanes<XYZ>({&XYZ::X, &XYZ::Y, &XYZ::Z, &XYZ::w});
    }
    // Indexed access reaches the same fields, for reading and writing.
    Dir d(1.0f, 2.0f, 3.0f);
    d[1] = 5.0f;
    EXPECT_EQ(d.y, 5.0f);
    EXPECT_EQ(d[2], 3.0f);
    Pos p(4.0f, 5.0f, 6.0f);
    p[0] = -1.0f;
    EXPECT_EQ(p.x, -1.0f);
    EXPECT_EQ(p[2], 6.0f);
    Vector4 v(1.0f, 2.0f, 3.0f, 4.0f);
    // Adding 1 to each lane through the register turns 1, 2, 3, 4 into 2, 3, 4, 5, hence the sum
    // of 14.
    v.m = _mm_add_ps(v.m, _mm_set1_ps(1.0f));
    EXPECT_EQ(v[0], 2.0f);
    EXPECT_EQ(v[3], 5.0f);
    EXPECT_EQ(v.sum(), 14.0f);
}

TEST(ValueTypes, Constants) {
    // Reads four floats from the object's address, so it also sees the fourth lane, which Dir's
    // equality ignores. The argument must be at least 16 bytes long.
    auto lanes = [](const auto& v, float a, float b, float c, float d) {
        const float* f = reinterpret_cast<const float*>(&v);
        EXPECT_EQ(f[0], a);
        EXPECT_EQ(f[1], b);
        EXPECT_EQ(f[2], c);
        EXPECT_EQ(f[3], d);
    };
    lanes(Dir::UNIT_X, 1, 0, 0, 0);
    lanes(Dir::UNIT_Y, 0, 1, 0, 0);
    lanes(Dir::UNIT_Z, 0, 0, 1, 0);
    lanes(Dir::ZERO, 0, 0, 0, 0);
    // ONES and WHITE hold 1 in the fourth lane too, whereas the unit vectors, BLACK and the
    // primary colours hold 0 there.
    lanes(Dir::ONES, 1, 1, 1, 1);
    lanes(Dir::NEGATIVE_ONES, -1, -1, -1, -1);
    lanes(Pos::ZERO, 0, 0, 0, 0);
    lanes(Pos::ONES, 1, 1, 1, 1);
    lanes(Pos::NEGATIVE_ONES, -1, -1, -1, -1);
    lanes(Rgb::BLACK, 0, 0, 0, 0);
    lanes(Rgb::WHITE, 1, 1, 1, 1);
    lanes(Rgb::RED, 1, 0, 0, 0);
    lanes(Rgb::GREEN, 0, 1, 0, 0);
    lanes(Rgb::BLUE, 0, 0, 1, 0);
    lanes(WideRGB::BLACK, 0, 0, 0, 0);
    lanes(WideRGB::WHITE, 1, 1, 1, 1);
    lanes(XYZ::BLACK, 0, 0, 0, 0);
    lanes(XYZ::WHITE, 1, 1, 1, 1);
    // Vector2 has only two floats, so the lanes helper would read past its end.
    EXPECT_EQ(Vector2::ZERO, Vector2(0, 0));
    EXPECT_EQ(Vector2::ONES, Vector2(1, 1));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Vector5::ZERO[i], 0.0f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Vector6::ZERO[i], 0.0f);
    EXPECT_EQ(Pixel::ZERO, Pixel(0, 0));
    for (int i = 0; i < 4; ++i) lanes(BsdfComponents::BLACK[i], 0, 0, 0, 0);
    EXPECT_EQ(Matrix33::IDENTITY, Matrix33(Dir::UNIT_X, Dir::UNIT_Y, Dir::UNIT_Z));
    expectNear(AffineTm::IDENTITY, AffineTm(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0), 0.0f);
}

// What the platform gives is fixed at compile time; the test checks what our constants hold.
static_assert(std::bit_cast<std::uint32_t>(std::numeric_limits<float>::signaling_NaN()) == 0x7FA00000u);
// The two kinds differ in the top mantissa bit: it is set in a quiet NaN and clear in 0x7FA00000.
static_assert(std::bit_cast<std::uint32_t>(NAN) != 0x7FA00000u, "NAN is the quiet NaN of <cmath>");

TEST(ValueTypes, NanConstantsAreSignallingNans) {
    // Starts at the first field and walks the four adjacent lanes, comparing bits because NaNs
    // never compare equal.
    for (const float* f : {&Rgb::NOT_A_NUMBER.r, &WideRGB::NOT_A_NUMBER.r, &XYZ::NOT_A_NUMBER.X})
        for (int i = 0; i < 4; ++i) EXPECT_EQ(bitsOf(f[i]), 0x7FA00000u);
    EXPECT_TRUE(Rgb::NOT_A_NUMBER.hasNaN());
    EXPECT_FALSE(Rgb::NOT_A_NUMBER.isFinite());
}

TEST(ValueTypes, DirArithmetic) {
    Dir a(1, 2, 3), b(4, -5, 6);
    EXPECT_EQ(a + b, Dir(5, -3, 9));
    EXPECT_EQ(a - b, Dir(-3, 7, -3));
    EXPECT_EQ(a * b, Dir(4, -10, 18));
    EXPECT_EQ(a * 2.0f, Dir(2, 4, 6));
    EXPECT_EQ(2.0f * a, Dir(2, 4, 6));
    EXPECT_EQ(a / 2.0f, Dir(0.5f, 1, 1.5f));
    EXPECT_EQ(-a, Dir(-1, -2, -3));
    EXPECT_FLOAT_EQ(dot(a, b), 4 - 10 + 18);
    EXPECT_EQ(cross(Dir::UNIT_X, Dir::UNIT_Y), Dir::UNIT_Z);
    EXPECT_EQ(cross(Dir::UNIT_Y, Dir::UNIT_Z), Dir::UNIT_X);
    // Written out by components, this gives (27, 6, -13).
    EXPECT_EQ(cross(a, b), Dir(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4));
    EXPECT_EQ(cross(a, b).w, 0.0f);
    EXPECT_FLOAT_EQ(Dir(3, 4, 0).length(), 5.0f);
    EXPECT_FLOAT_EQ(lengthSquared(a), 14.0f);
    expectNear(normalize(Dir(3, 4, 0)), Dir(0.6f, 0.8f, 0));
    EXPECT_EQ(min(a, b), Dir(1, -5, 3));
    EXPECT_EQ(max(a, b), Dir(4, 2, 6));
    EXPECT_EQ(abs(b), Dir(4, 5, 6));
    EXPECT_FLOAT_EQ(b.maxComponent(), 6.0f);
    EXPECT_FLOAT_EQ(b.minComponent(), -5.0f);
    // The absolute values are 4, 5 and 6, so the answer is the index 2, not the value.
    EXPECT_EQ(b.maxAbsAxis(), 2);
    // w does not take part in dot products or comparisons
    Dir aw(1, 2, 3, 100);
    // A w of 100 would add 10000 if it were counted.
    EXPECT_FLOAT_EQ(dot(aw, aw), 14.0f);
    EXPECT_EQ(aw, a);
    Dir c = a;
    c += b;
    c -= b;
    c *= 3.0f;
    c /= 3.0f;
    expectNear(c, a);
    EXPECT_EQ(a[1], 2.0f);
}

TEST(ValueTypes, OrthonormalBasis) {
    // (0, 0, -1) is a corner worth keeping: a formula that divides by 1 + z would divide by zero
    // there.
    for (Dir n : {Dir::UNIT_Z, Dir::UNIT_X, Dir(0, 0, -1), normalize(Dir(1, 2, -3)), normalize(Dir(-0.3f, 0.1f, 0.9f))}) {
        Dir u, v;
        orthonormalBasis(n, u, v);
        EXPECT_NEAR(u.length(), 1.0f, 1e-6f);
        EXPECT_NEAR(v.length(), 1.0f, 1e-6f);
        EXPECT_NEAR(dot(u, n), 0.0f, 1e-6f);
        EXPECT_NEAR(dot(v, n), 0.0f, 1e-6f);
        EXPECT_NEAR(dot(u, v), 0.0f, 1e-6f);
        // Fixes the handedness: swapping u and v would pass the length and angle checks above but
        // give -n here.
        expectNear(cross(u, v), n);
    }
}

TEST(ValueTypes, PosArithmetic) {
    Pos p(1, 2, 3), q(4, 6, 3);
    // Subtracting two positions gives a direction, and adding that direction to a position gives a
    // position again.
    Dir d = q - p;
    EXPECT_EQ(d, Dir(3, 4, 0));
    EXPECT_EQ(p + d, q);
    EXPECT_EQ(q - d, p);
    EXPECT_FLOAT_EQ(distance(p, q), 5.0f);
    EXPECT_EQ(lerp(p, q, 0.5f), Pos(2.5f, 4, 3));
    EXPECT_EQ((p + q) * 0.5f, Pos(2.5f, 4, 3));
    EXPECT_EQ(Pos(d), Pos(3, 4, 0));
    EXPECT_EQ(p.toDir(), Dir(1, 2, 3));
}

TEST(ValueTypes, ColourArithmetic) {
    Rgb a(0.5f, 1.0f, 1.5f, 1.0f);
    EXPECT_FLOAT_EQ(a.average(), 1.0f);
    EXPECT_FLOAT_EQ(a.maxComponent(), 1.5f);
    EXPECT_FLOAT_EQ(a.minComponent(), 0.5f);
    EXPECT_EQ(a * Rgb(2, 2, 2), Rgb(1, 2, 3));
    EXPECT_EQ(a + a, a * 2.0f);
    EXPECT_EQ((a * 2.0f).a, 2.0f); // all lanes take part in arithmetic
    EXPECT_TRUE(Rgb::BLACK.isBlack());
    EXPECT_FALSE(a.isBlack());
    EXPECT_TRUE(a.isFinite());
    // One infinite channel is enough to make the whole colour non-finite.
    EXPECT_FALSE(Rgb(1, std::numeric_limits<float>::infinity(), 0).isFinite());
    EXPECT_EQ(clamp(Rgb(-1, 0.5f, 2), 0.0f, 1.0f), Rgb(0, 0.5f, 1));
    WideRGB w(1, 2, 3);
    w *= 2.0f;
    EXPECT_EQ(w, WideRGB(2, 4, 6));
    EXPECT_EQ(w[2], 6.0f);
    w[2] = 1.0f;
    EXPECT_EQ(w.b, 1.0f);
}

TEST(ValueTypes, SmallVectors) {
    Vector2 a(1, 2), b(3, 5);
    EXPECT_EQ(a + b, Vector2(4, 7));
    EXPECT_EQ(b - a, Vector2(2, 3));
    EXPECT_FLOAT_EQ(dot(a, b), 13.0f);
    // In two dimensions the cross product is a single signed number: 1 * 5 - 2 * 3 = -1.
    EXPECT_FLOAT_EQ(cross(a, b), -1.0f);
    Vector4 v(1, 2, 3, 4);
    EXPECT_FLOAT_EQ(dot(v, v), 30.0f);
    EXPECT_FLOAT_EQ(v.sum(), 10.0f);
    EXPECT_EQ(v * 2.0f, Vector4(2, 4, 6, 8));
    EXPECT_NE(v, Vector4(1, 2, 3, 5)); // all four lanes compared
    Vector5 f = Vector5::ZERO;
    f[4] = 2.0f;
    EXPECT_FLOAT_EQ(dot(f, f), 4.0f);
    Vector6 s{1, 2, 3, 4, 5, 6};
    EXPECT_EQ((s + s)[5], 12.0f);
    EXPECT_EQ(Pixel(1, 2) + Pixel(3, 4), Pixel(4, 6));
}

TEST(ValueTypes, BsdfComponents) {
    BsdfComponents c = BsdfComponents::BLACK;
    c.diffuse = WideRGB(1, 0, 0);
    c.translucency = WideRGB(0, 1, 0);
    c.reflect = WideRGB(0, 0, 1);
    c.refract = WideRGB(1, 1, 1);
    // Sums the four components channel by channel; for red that is 1 + 0 + 0 + 1 = 2.
    EXPECT_EQ(c.total(), WideRGB(2, 2, 2));
    // Comparing addresses shows that indexing reaches the member itself, not a copy.
    EXPECT_EQ(&c[2], &c.reflect);
    // Source and target are the same object here, and each component must still come out exactly
    // doubled.
    c += c;
    EXPECT_EQ(c.refract, WideRGB(2, 2, 2));
    EXPECT_EQ((c * 0.5f).diffuse, WideRGB(1, 0, 0));
    // The first four names follow the index order of the components. The fifth, opacity, has no
    // component in this struct.
    EXPECT_STREQ(BsdfComponents::NAMES[0], L"diffuse");
    EXPECT_STREQ(BsdfComponents::NAMES[1], L"translucency");
    EXPECT_STREQ(BsdfComponents::NAMES[2], L"reflect");
    EXPECT_STREQ(BsdfComponents::NAMES[3], L"refract");
    EXPECT_STREQ(BsdfComponents::NAMES[4], L"opacity");
}

TEST(ValueTypes, Matrix33) {
    // The arguments are given row by row, so column(1) below picks 1, 3 and 0.
    Matrix33 m(2, 1, 0, -1, 3, 1, 0.5f, 0, 4);
    EXPECT_EQ(m * Dir(1, 0, 0), Dir(2, -1, 0.5f));
    EXPECT_EQ(m * Dir(1, 2, 3), Dir(4, 8, 12.5f));
    EXPECT_EQ(m.transposed().transposed(), m);
    EXPECT_EQ(m.column(1), Dir(1, 3, 0));
    Matrix33 id = m * m.inverse();
    for (int i = 0; i < 3; ++i) expectNear(id[i], Matrix33::IDENTITY[i]);
    id = m.inverse() * m;
    for (int i = 0; i < 3; ++i) expectNear(id[i], Matrix33::IDENTITY[i]);
    // Expansion along the first row: 2 * 12 - 1 * (-4.5) = 28.5.
    EXPECT_NEAR(m.determinant(), 2 * (12 - 0) - 1 * (-4 - 0.5f), 1e-5f);
    // product order: (a x b) v = a (b v)
    Matrix33 b(0, 1, 0, 1, 0, 0, 0, 0, 2);
    Dir v(1, 2, 3);
    expectNear((m * b) * v, m * (b * v));
}

TEST(ValueTypes, AffineTmApplication) {
    AffineTm t(1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30);
    // out_i = T[i][0] x + T[i][1] y + T[i][2] z + T[i][3]
    EXPECT_EQ(t * Pos(1, 1, 1), Pos(16, 35, 54));
    EXPECT_EQ(t * Pos(1, 0, 0), Pos(11, 24, 37));
    // directions get the linear part only
    EXPECT_EQ(t * Dir(1, 0, 0), Dir(1, 4, 7));
    // colours get the full formula, alpha passes through
    Rgb c = t * Rgb(0, 1, 0, 0.25f);
    // Translation applies to colours as well: 2 + 10, 5 + 20 and 8 + 30.
    EXPECT_EQ(c, Rgb(12, 25, 38));
    EXPECT_EQ(c.a, 0.25f);
    // the fourth lane of the input never leaks into the result
    EXPECT_EQ(t * Pos(1, 1, 1, 123.0f), Pos(16, 35, 54));
    // w is copied from the input but takes no part in the sums: x stays 1 + 2 + 3 + 10 = 16.
    EXPECT_EQ((t * Pos(1, 1, 1, 123.0f)).w, 123.0f);
    // If w scaled the translation, 7 would add 70 to x.
    EXPECT_EQ(t * Dir(0, 0, 1, 7.0f), Dir(3, 6, 9));
    EXPECT_EQ(t.getTranslation(), Dir(10, 20, 30));
    EXPECT_EQ(t.getLinear(), Matrix33(1, 2, 3, 4, 5, 6, 7, 8, 9));
    // normals: transpose of the linear part
    EXPECT_EQ(t.transformNormal(Dir(1, 0, 0)), Dir(1, 2, 3));
}

TEST(ValueTypes, AffineTmProductOrder) {
    AffineTm translate = AffineTm::translation(Dir(1, 2, 3));
    AffineTm scale = AffineTm::scaling(Dir(2, 3, 4));
    // A x B applies B first: scale, then translate
    expectNear(translate * scale, AffineTm(2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3), 0.0f);
    // (1, 1, 1) is scaled to (2, 3, 4) and then moved by (1, 2, 3).
    EXPECT_EQ((translate * scale) * Pos(1, 1, 1), Pos(3, 5, 7));
    // and the other way round: translate, then scale
    EXPECT_EQ((scale * translate) * Pos(1, 1, 1), Pos(4, 9, 16));
    // general transforms: (A x B) p = A (B p)
    AffineTm a = AffineTm::rotation(normalize(Dir(1, 2, 3)), 0.7f) * AffineTm::translation(Dir(-2, 5, 1));
    AffineTm b(1.5f, 0.2f, -0.3f, 4, 0.1f, 0.8f, 0.4f, -1, -0.2f, 0.3f, 1.1f, 2);
    Pos p(0.3f, -1.2f, 2.5f);
    // Both groupings are equal in exact arithmetic but round differently in float, hence the
    // tolerance.
    expectNear((a * b) * p, a * (b * p), 1e-5f);
    expectNear((b * a) * p, b * (a * p), 1e-5f);
    Dir d(0.7f, 0.1f, -0.4f);
    expectNear((a * b) * d, a * (b * d), 1e-5f);
    AffineTm c = a;
    // Multiplies on the right, so b is applied before the old value of c. The zero tolerance
    // requires the same result as a * b.
    c *= b;
    expectNear(c, a * b, 0.0f);
    expectNear(AffineTm::IDENTITY * b, b, 0.0f);
    expectNear(b * AffineTm::IDENTITY, b, 0.0f);
}

TEST(ValueTypes, AffineTmInverse) {
    AffineTm b(1.5f, 0.2f, -0.3f, 4, 0.1f, 0.8f, 0.4f, -1, -0.2f, 0.3f, 1.1f, 2);
    AffineTm inv = b.inverse();
    // Both orders are checked, so the translation of the inverse has to be right as well as its
    // linear part.
    expectNear(inv * b, AffineTm::IDENTITY, 1e-6f);
    expectNear(b * inv, AffineTm::IDENTITY, 1e-6f);
    Pos p(3, -2, 7);
    expectNear(inv * (b * p), p, 1e-5f);
    AffineTm r = AffineTm::rotation(normalize(Dir(-1, 0.5f, 2)), 2.1f) * AffineTm::translation(Dir(7, 8, 9));
    expectNear(r.inverse() * r, AffineTm::IDENTITY, 1e-5f);
    EXPECT_NEAR(AffineTm::rotation(Dir::UNIT_Z, 1.0f).determinant(), 1.0f, 1e-6f);
    // rotation is right-handed: +90 degrees about z takes x to y
    expectNear(AffineTm::rotation(Dir::UNIT_Z, 1.5707964f) * Dir::UNIT_X, Dir::UNIT_Y, 1e-6f);
    // the inverse of the normal transform keeps normals perpendicular to transformed tangents
    Dir tangent(1, -1, 0), normal(1, 1, 0.5f);
    // ASSERT ends the test here because the last check means nothing unless the two start out
    // perpendicular.
    ASSERT_NEAR(dot(tangent, normal), 0.0f, 1e-6f);
    // inv.transformNormal applies the transposed inverse, which cancels b in the dot product and
    // leaves dot(tangent, normal) = 0.
    EXPECT_NEAR(dot(b * tangent, inv.transformNormal(normal)), 0.0f, 1e-5f);
}

TEST(ValueTypes, BitmapLayoutAndResize) {
    Bitmap<float> bm(4, 3);
    EXPECT_EQ(bm.getWidth(), 4);
    EXPECT_EQ(bm.getHeight(), 3);
    EXPECT_EQ(bm.getPixelCount(), 12);
    // The storage must hold exactly width times height, with no spare room.
    EXPECT_EQ(bm.getStorage().capacity(), 12);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y) bm(x, y) = float(10 * x + y);
    // column by column: pixel (x, y) is element x * height + y
    EXPECT_EQ(bm.data()[2 * 3 + 1], 21.0f);
    EXPECT_EQ(bm.column(3)[2], 32.0f);
    EXPECT_EQ(bm[Pixel(1, 2)], 12.0f);
    const float* storage = bm.data();
    // 4 x 3 to 3 x 4 keeps the storage and swaps the dimensions
    bm.setSize(3, 4);
    EXPECT_EQ(bm.data(), storage);
    EXPECT_EQ(bm.getSize(), Pixel(3, 4));
    // Element 7 is untouched but now belongs to pixel (1, 3), because 1 * 4 + 3 = 7. Coordinates
    // from before the resize no longer find their old values.
    EXPECT_EQ(bm.data()[7], 21.0f);
    // a different count reallocates to exactly width x height, keeping the first pixels
    bm.setSize(2, 2);
    EXPECT_EQ(bm.getPixelCount(), 4);
    EXPECT_EQ(bm.getStorage().capacity(), 4);
    // Pixels are kept by storage index, not by coordinates: element 3 was (1, 0) in the 4 x 3
    // bitmap and is (1, 1) in the 2 x 2 one.
    EXPECT_EQ(bm.data()[3], 10.0f);
    bm.setSize(5, 5);
    EXPECT_EQ(bm.getStorage().capacity(), 25);
    EXPECT_EQ(bm.data()[3], 10.0f);
    Bitmap<Rgb> colour(2, 2);
    colour.fill(Rgb::RED);
    EXPECT_EQ(colour(1, 1), Rgb::RED);
    // Colours have 16-byte alignment, so the heap storage has to honour it for aligned SIMD loads.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(colour.data()) % 16, 0u);
}

// A size whose pixel count the storage cannot index is refused like any impossible allocation,
// and the bitmap keeps its size and pixels.
TEST(ValueTypes, BitmapRefusesSizesItCannotHold) {
    // Checking the product alone is not enough: -2 * -3 gives a plausible 6, and 65536 * 65536
    // becomes 0 in 32 bits.
    const Pixel sizes[] = {
        {65536, 65537},  // 2^32 + 65536 pixels: the count wraps to 65536 in 32 bits
        {65536, 65536},  // wraps to 0
        {46341, 46341},  // just above 2^31 - 1
        {-2, -3},        // negative sides
        {-1, 4},
    };
    for (const Pixel& size : sizes) {
        Bitmap<float> bm(2, 2);
        bm.fill(7.0f);
        try {
            bm.setSize(size.x, size.y);
            // Records the failure without leaving the loop, so the remaining sizes are still
            // tried.
            ADD_FAILURE() << size.x << " x " << size.y << " accepted";
        } catch (const std::bad_alloc& e) {
            // The text is checked as well as the type, and libstdc++ words a plain std::bad_alloc
            // differently.
            EXPECT_STREQ(e.what(), "bad allocation");
        }
        // The refusal must come before any member changes, or the size would no longer match the
        // storage.
        EXPECT_EQ(bm.getSize(), Pixel(2, 2)) << size.x << " x " << size.y;
        EXPECT_EQ(bm.getPixelCount(), 4);
        EXPECT_EQ(bm(1, 1), 7.0f);
    }
    // A zero side is valid, unlike a negative one: the bitmap holds no pixels but still remembers
    // its height of 5.
    Bitmap<float> empty(0, 5);
    EXPECT_EQ(empty.getPixelCount(), 0);
    EXPECT_EQ(empty.getSize(), Pixel(0, 5));
}

namespace {
// A minimal implementation whose colour encodes the requested coordinates, so swapped x and y
// would show in the result.
class Checker : public Abstract::BitmapIterator {
public:
    Pixel getSize() const override { return Pixel(2, 3); }
    // Writes through alpha without testing it, so the caller must pass a valid pointer.
    Rgb getPixel(Pixel p, float* alpha) const override {
        *alpha = 0.5f;
        return Rgb(float(p.x), float(p.y), 0);
    }
};
} // namespace

TEST(ValueTypes, BitmapIterator) {
    // Used and deleted through the base pointer, which the language allows only if the base has a
    // virtual destructor.
    Abstract::BitmapIterator* it = new Checker();
    // Starts at a value other than 0.5, so the check below proves that getPixel wrote it.
    float alpha = 0;
    EXPECT_EQ(it->getSize(), Pixel(2, 3));
    EXPECT_EQ(it->getPixel(Pixel(1, 2), &alpha), Rgb(1, 2, 0));
    EXPECT_EQ(alpha, 0.5f);
    delete it;
}
