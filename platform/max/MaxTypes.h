/*
 * Supplies the small value types on which the host layer is built: platform typedefs, wide
 * strings, class identifiers, time ranges, vectors, colours, boxes, transforms, units and a
 * checked array. Points are multiplied from the left, p * M, and rotations expressed as matrices,
 * quaternions or angle and axis convert into one another under that convention. Matrix3 caches
 * which of its parts are identity, so code that writes its floats directly must refresh the flags.
 * Empty intervals and boxes have their own encodings, which the combining operators recognise.
 * Most of the arithmetic is inline, while the longer matrix, quaternion and unit routines are
 * defined out of line.
 */
#pragma once
// Basic value types of the host layer: identifiers, time, vectors, colours, boxes, matrices.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

typedef wchar_t MCHAR;
typedef wchar_t TCHAR;
// The width of unsigned long depends on the platform, whereas DWORD and LONG are fixed at 32 bits.
// The identifier classes cast their ULONG arguments down for that reason.
typedef unsigned long ULONG;
typedef unsigned short USHORT;
typedef unsigned char UBYTE;
typedef unsigned int UINT;
typedef int BOOL;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef unsigned char BYTE;
// The _PTR integers are 64 bits wide on each platform, enough to carry a pointer.
typedef uint64_t DWORD_PTR;
typedef uint64_t ULONG_PTR;
typedef int64_t LONG_PTR;
typedef int64_t INT_PTR;
typedef int32_t LONG;
typedef void* HINSTANCE;
typedef void* HMODULE;
typedef void* HANDLE;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#ifndef _T
// The L prefix is pasted onto the token itself, so the argument has to be a literal; a macro name
// passed here is not expanded first.
#define _T(x) L##x
#define _M(x) L##x
#endif

// Wide text with the few operations plug-ins use.
class MSTR : public std::wstring {
public:
    // The base class has no virtual destructor, so an MSTR must not be deleted through a
    // std::wstring pointer.
    MSTR() = default;
    // A null pointer becomes an empty string, because constructing std::wstring from null is
    // undefined.
    MSTR(const wchar_t* s) : std::wstring(s ? s : L"") {}
    MSTR(const std::wstring& s) : std::wstring(s) {}
    MSTR(std::wstring&& s) : std::wstring(std::move(s)) {}
    int Length() const { return static_cast<int>(size()); }
    // True for an empty string; there is no separate null state.
    bool isNull() const { return empty(); }
    // The pointer, like the one from the implicit conversion below, belongs to the string and
    // becomes invalid when the string changes or is destroyed.
    const wchar_t* ToMCHAR() const { return c_str(); }
    operator const wchar_t*() const { return c_str(); }
};
typedef MSTR TSTR;
typedef MSTR WStr;

// ---- Identifiers -----------------------------------------------------------------------------
typedef ULONG SClass_ID;

// A 64-bit identifier in two halves. The parts are stored as 32 bits whatever the width of ULONG,
// so equal ids compare equal on each platform. A default-constructed id has all bits set and thus
// differs from the id (0, 0).
class Class_ID {
public:
    constexpr Class_ID() : a_(0xFFFFFFFFu), b_(0xFFFFFFFFu) {}
    constexpr Class_ID(ULONG a, ULONG b) : a_(static_cast<uint32_t>(a)), b_(static_cast<uint32_t>(b)) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    void SetPartA(ULONG a) { a_ = static_cast<uint32_t>(a); }
    void SetPartB(ULONG b) { b_ = static_cast<uint32_t>(b); }
    constexpr bool operator==(const Class_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
    constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }
    // Orders by the first part and then by the second, which lets the id serve as a key in sorted
    // containers.
    constexpr bool operator<(const Class_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }

private:
    uint32_t a_, b_;
};

// Built like Class_ID but kept as a separate type, so the compiler rejects one where the other is
// expected. It has no ordering, so a sorted container would need its own comparator.
class Interface_ID {
public:
    constexpr Interface_ID() : a_(0xFFFFFFFFu), b_(0xFFFFFFFFu) {}
    constexpr Interface_ID(ULONG a, ULONG b) : a_(static_cast<uint32_t>(a)), b_(static_cast<uint32_t>(b)) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Interface_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
    constexpr bool operator!=(const Interface_ID& o) const { return !(*this == o); }

private:
    uint32_t a_, b_;
};

// Super classes.
constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x0002;
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x0010;
constexpr SClass_ID CAMERA_CLASS_ID = 0x0020;
constexpr SClass_ID LIGHT_CLASS_ID = 0x0030;
constexpr SClass_ID SHAPE_CLASS_ID = 0x0040;
constexpr SClass_ID HELPER_CLASS_ID = 0x0050;
constexpr SClass_ID SYSTEM_CLASS_ID = 0x0060;
constexpr SClass_ID REF_MAKER_CLASS_ID = 0x0100;
constexpr SClass_ID OSM_CLASS_ID = 0x0810;
constexpr SClass_ID WSM_CLASS_ID = 0x0820;
constexpr SClass_ID MATERIAL_CLASS_ID = 0x0C00;
constexpr SClass_ID TEXMAP_CLASS_ID = 0x0C10;
constexpr SClass_ID UVGEN_CLASS_ID = 0x0C20;
constexpr SClass_ID RENDERER_CLASS_ID = 0x0F00;
constexpr SClass_ID BASENODE_CLASS_ID = 0x0001;
constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x0082;
constexpr SClass_ID SHADOW_TYPE_CLASS_ID = 0x10D0;
constexpr SClass_ID RENDER_ELEMENT_CLASS_ID = 0x1150;
constexpr SClass_ID TAB_DIALOG_PROC_CLASS_ID = 0x1170;
constexpr SClass_ID REF_TARGET_CLASS_ID = 0x0200;
constexpr SClass_ID CTRL_FLOAT_CLASS_ID = 0x9003;

// Texture map categories.
#define TEXMAP_CAT_2D L"2D"
#define TEXMAP_CAT_3D L"3D"
#define TEXMAP_CAT_COMP L"Compositors"
#define TEXMAP_CAT_COLMOD L"Color Mods"
#define TEXMAP_CAT_ENV L"Env"

// ---- Time ------------------------------------------------------------------------------------
typedef int TimeValue;
// Common frame rates divide this evenly: a frame lasts 200 ticks at 24 per second, 192 at 25 and
// 160 at 30.
constexpr TimeValue TIME_TICKSPERSEC = 4800;
constexpr TimeValue TIME_NegInfinity = static_cast<TimeValue>(0x80000000);
constexpr TimeValue TIME_PosInfinity = 0x7FFFFFFF;

// A range of ticks with both ends included. Emptiness is encoded as the single tick
// TIME_NegInfinity + 1 at both ends, so that instant cannot be used as an ordinary range. The
// setters store what they are given and do not put start and end in order.
class Interval {
public:
    constexpr Interval() : start_(TIME_NegInfinity + 1), end_(TIME_NegInfinity + 1) {} // empty
    constexpr Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}
    void Set(TimeValue s, TimeValue e) { start_ = s; end_ = e; }
    void SetStart(TimeValue s) { start_ = s; }
    void SetEnd(TimeValue e) { end_ = e; }
    void SetInfinite() { start_ = TIME_NegInfinity; end_ = TIME_PosInfinity; }
    void SetEmpty() { start_ = end_ = TIME_NegInfinity + 1; }
    void SetInstant(TimeValue t) { start_ = end_ = t; }
    constexpr TimeValue Start() const { return start_; }
    constexpr TimeValue End() const { return end_; }
    // Both ends count, so [0, 160] lasts 161 ticks. The ends must be close enough for their
    // difference to fit in an int.
    constexpr TimeValue Duration() const { return end_ - start_ + 1; }
    constexpr bool Empty() const { return start_ == TIME_NegInfinity + 1 && end_ == TIME_NegInfinity + 1; }
    // The empty marker is itself a tick, so without the Empty test an empty range would claim to
    // contain it.
    constexpr bool InInterval(TimeValue t) const { return !Empty() && t >= start_ && t <= end_; }
    constexpr bool InInterval(const Interval& i) const { return InInterval(i.start_) && InInterval(i.end_); }
    // Intersection.
    Interval operator&(const Interval& o) const {
        if (Empty() || o.Empty()) {
            return Interval();
        }
        const TimeValue s = std::max(start_, o.start_);
        const TimeValue e = std::min(end_, o.end_);
        // Overlap of [0, 100] and [50, 200] is [50, 100]. For [0, 10] and [20, 30] the start 20
        // passes the end 10, and the result is the empty encoding rather than a reversed range.
        return s <= e ? Interval(s, e) : Interval();
    }
    // Suits gathering validity: begin with FOREVER, which leaves the other operand unchanged, and
    // narrow it with each value that is read.
    Interval& operator&=(const Interval& o) { return *this = *this & o; }
    constexpr bool operator==(const Interval& o) const { return start_ == o.start_ && end_ == o.end_; }
    constexpr bool operator!=(const Interval& o) const { return !(*this == o); }

private:
    TimeValue start_, end_;
};

// Covers each tick, the empty marker included, yet is not empty itself because its start is one
// tick earlier. NEVER equals a default-constructed Interval.
constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
constexpr Interval NEVER(TIME_NegInfinity + 1, TIME_NegInfinity + 1);

// ---- Vectors and colours ----------------------------------------------------------------------
class Point2 {
public:
    float x = 0, y = 0;
    Point2() = default;
    constexpr Point2(float x_, float y_) : x(x_), y(y_) {}
    // Indexing steps through the members from x, so they must stay adjacent and in this order. The
    // index is not checked and must be 0 or 1.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    Point2 operator+(const Point2& o) const { return {x + o.x, y + o.y}; }
    Point2 operator-(const Point2& o) const { return {x - o.x, y - o.y}; }
    Point2 operator*(float f) const { return {x * f, y * f}; }
    bool operator==(const Point2& o) const { return x == o.x && y == o.y; }
};

constexpr float kPi = 3.14159265358979f;

// Three floats used for positions, directions and scales alike. The constructors for doubles and
// ints keep calls such as Point3(0, 0, 0) from being ambiguous, but the three arguments should
// share one type: a mix such as (1.0, 0, 0) matches no overload best and fails to compile.
class Point3 {
public:
    float x = 0, y = 0, z = 0;
    Point3() = default;
    constexpr Point3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    Point3(double x_, double y_, double z_) : x(float(x_)), y(float(y_)), z(float(z_)) {}
    Point3(int x_, int y_, int z_) : x(float(x_)), y(float(y_)), z(float(z_)) {}
    explicit Point3(const float* a) : x(a[0]), y(a[1]), z(a[2]) {}
    // Valid for 0 to 2 without a check; matrix code relies on it to reach the scale of axis i.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    Point3 operator+(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Point3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Point3 operator-() const { return {-x, -y, -z}; }
    Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
    Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
    // Multiplies component by component, as scaling needs; the scalar product is DotProd.
    Point3 operator*(const Point3& o) const { return {x * o.x, y * o.y, z * o.z}; }
    Point3& operator+=(const Point3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Point3& operator-=(const Point3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Point3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    // Exact comparison, so results of different calculations rarely match even when they are
    // close.
    bool operator==(const Point3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Point3& o) const { return !(*this == o); }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    float LengthSquared() const { return x * x + y * y + z * z; }
    Point3 Normalize() const {
        const float l = Length();
        // A zero vector comes back unchanged instead of being divided by zero, so the result is
        // not guaranteed to have length 1.
        return l > 0 ? *this / l : *this;
    }
    // Changes the vector in place, unlike Normalize, which returns a copy.
    Point3& Unify() { return *this = Normalize(); }
    static const Point3 Origin;
    static const Point3 XAxis;
    static const Point3 YAxis;
    static const Point3 ZAxis;
};
inline Point3 operator*(float f, const Point3& p) { return p * f; }
inline float DotProd(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: X cross Y gives Z. Swapping the arguments flips the sign, which Matrix3::Parity
// depends on.
inline Point3 CrossProd(const Point3& a, const Point3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Point3 Normalize(const Point3& p) { return p.Normalize(); }
inline float Length(const Point3& p) { return p.Length(); }

class Point4 {
public:
    float x = 0, y = 0, z = 0, w = 0;
    Point4() = default;
    constexpr Point4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    Point4(const Point3& p, float w_) : x(p.x), y(p.y), z(p.z), w(w_) {}
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    Point4 operator+(const Point4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    Point4 operator-(const Point4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    Point4 operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
    bool operator==(const Point4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Point4& o) const { return !(*this == o); }
};

typedef uint32_t COLORREF;
// Red occupies the lowest byte, so RGB(255, 128, 0) is 0x0080FF. Each channel is cut to 8 bits,
// not clamped, so values must already lie in 0 to 255.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

// Floating-point colour whose channels may exceed 1, for instance for light intensities; limits
// apply just where ClampMinMax or toRGB is called. It converts implicitly to and from Point3, so
// colours can go wherever vectors are accepted.
class Color {
public:
    float r = 0, g = 0, b = 0;
    Color() = default;
    constexpr Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
    Color(double r_, double g_, double b_) : r(float(r_)), g(float(g_)), b(float(b_)) {}
    Color(int r_, int g_, int b_) : r(float(r_)), g(float(g_)), b(float(b_)) {}
    Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
    // Explicit, so that a plain integer is not silently taken for a packed colour. Dividing by 255
    // matches the rounding in toRGB, and a byte survives the round trip.
    explicit Color(COLORREF c) : r(GetRValue(c) / 255.f), g(GetGValue(c) / 255.f), b(GetBValue(c) / 255.f) {}
    operator Point3() const { return {r, g, b}; }
    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }
    Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b}; }
    Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b}; }
    Color operator*(float f) const { return {r * f, g * f, b * f}; }
    Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b}; }
    Color& operator+=(const Color& o) { r += o.r; g += o.g; b += o.b; return *this; }
    Color& operator*=(float f) { r *= f; g *= f; b *= f; return *this; }
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Color& o) const { return !(*this == o); }
    void Black() { r = g = b = 0; }
    void White() { r = g = b = 1; }
    // Each channel is limited on its own, which can shift the hue: (2, 1, 0.5) becomes (1, 1,
    // 0.5).
    void ClampMinMax() {
        r = std::clamp(r, 0.f, 1.f);
        g = std::clamp(g, 0.f, 1.f);
        b = std::clamp(b, 0.f, 1.f);
    }
    COLORREF toRGB() const;
};
inline Color operator*(float f, const Color& c) { return c * f; }

// Colour with alpha. A default-constructed value is fully zero, alpha included, while building
// from a Color or from three floats gives alpha 1.
class AColor {
public:
    float r = 0, g = 0, b = 0, a = 0;
    AColor() = default;
    constexpr AColor(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    AColor(const Color& c, float a_ = 1.0f) : r(c.r), g(c.g), b(c.b), a(a_) {}
    AColor(const Point4& p) : r(p.x), g(p.y), b(p.z), a(p.w) {}
    operator Point4() const { return {r, g, b, a}; }
    // Drops alpha as it is; the channels are not divided by it.
    operator Color() const { return {r, g, b}; }
    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }
    AColor operator+(const AColor& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    // Scales alpha together with the colour, as weighted sums of samples require.
    AColor operator*(float f) const { return {r * f, g * f, b * f, a * f}; }
    bool operator==(const AColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const AColor& o) const { return !(*this == o); }
};

// Integer rectangle whose right and bottom edges belong to it: (0, 0, 639, 479) is 640 wide and
// 480 high. The default, with right and bottom at -1, is empty and has width and height 0.
class Box2 {
public:
    int left = 0, top = 0, right = -1, bottom = -1;
    Box2() = default;
    Box2(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    bool IsEmpty() const { return right < left || bottom < top; }
    void SetEmpty() { left = top = 0; right = bottom = -1; }
    int w() const { return right - left + 1; }
    int h() const { return bottom - top + 1; }
};

class Matrix3;

// Axis-aligned box that grows as points are added. The empty state has its minimum above its
// maximum, so the first point added becomes both corners. Check IsEmpty before using Center or
// Width, which give meaningless numbers for an empty box.
class Box3 {
public:
    Point3 pmin {1e30f, 1e30f, 1e30f};
    Point3 pmax {-1e30f, -1e30f, -1e30f};
    Box3() = default;
    Box3(const Point3& a, const Point3& b) : pmin(a), pmax(b) {}
    void Init() { *this = Box3(); }
    // A box around a single point has equal corners and is not empty.
    bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
    Point3 Min() const { return pmin; }
    Point3 Max() const { return pmax; }
    Point3 Center() const { return (pmin + pmax) * 0.5f; }
    Point3 Width() const { return pmax - pmin; }
    Box3& operator+=(const Point3& p) {
        pmin = {std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z)};
        pmax = {std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z)};
        return *this;
    }
    Box3& operator+=(const Box3& b) {
        // Adding the inverted corners of an empty box would stretch this one out to 1e30 on each
        // side.
        if (!b.IsEmpty()) {
            *this += b.pmin;
            *this += b.pmax;
        }
        return *this;
    }
    bool Contains(const Point3& p) const {
        return p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z && p.z <= pmax.z;
    }
    // Moves each face by s, so a width of 10 enlarged by 1 becomes 12. A negative s shrinks the
    // box and can turn it inside out, which IsEmpty then reports.
    void EnlargeBy(float s) {
        pmin -= Point3(s, s, s);
        pmax += Point3(s, s, s);
    }
    Point3 operator[](int i) const { // corner i: bit 0 x, bit 1 y, bit 2 z
        // Corner 5 has bits 0 and 2 set and is (max x, min y, max z). Indices 0 to 7 visit each
        // corner once.
        return {(i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z};
    }
    Box3 operator*(const Matrix3& tm) const;
};

// ---- Matrices and rotations -------------------------------------------------------------------
// Flags of Matrix3: which parts are known to be identity.
constexpr DWORD POS_IDENT = 1;
constexpr DWORD ROT_IDENT = 2;
constexpr DWORD SCL_IDENT = 4;
constexpr DWORD MAT_IDENT = POS_IDENT | ROT_IDENT | SCL_IDENT;

class Quat;
class AngAxis;

// Affine transform: four rows of three floats (rows 0-2 the axes, row 3 the translation),
// applied to row vectors (p * M), and 32 bits of flags. Layout is fixed: 52 bytes.
class Matrix3 {
public:
    // A new matrix is the identity, not zeros, so the rotation builders need to write just the
    // elements that differ.
    Matrix3() { IdentityMatrix(); }
    // The argument is ignored: passing 0 also gives the identity.
    explicit Matrix3(int /*identity*/) { IdentityMatrix(); }
    // The flags are validated once every row is in place.
    Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3)
        : m{{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}, {r3.x, r3.y, r3.z}}, flags(0) {
        ValidateFlags();
    }
    void IdentityMatrix();
    void Zero();
    Point3 GetRow(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    void SetRow(int i, const Point3& p) {
        m[i][0] = p.x;
        m[i][1] = p.y;
        m[i][2] = p.z;
        // Keeps the flags true after each row change, at the cost of a full check per call.
        ValidateFlags();
    }
    Point4 GetColumn(int i) const { return {m[0][i], m[1][i], m[2][i], m[3][i]}; }
    Point3 GetColumn3(int i) const { return {m[0][i], m[1][i], m[2][i]}; }
    Point3 GetTrans() const { return GetRow(3); }
    void SetTrans(const Point3& p) { SetRow(3, p); }
    void NoTrans() { SetRow(3, Point3(0.f, 0.f, 0.f)); }
    void NoRot();
    void NoScale();
    // Hands out the raw floats, as GetAddr does, without touching the flags. Call ValidateFlags
    // after writing through it; setting m[3][0] = 5 on an identity matrix otherwise leaves
    // IsIdentity answering true.
    float* operator[](int i) { return m[i]; }
    const float* operator[](int i) const { return m[i]; }
    const float (*GetAddr() const)[3] { return m; }
    float (*GetAddr())[3] { return m; }
    DWORD GetIdentFlags() const { return flags; }
    // Stores the caller's claim without checking it; the next ValidateFlags or SetRow replaces it.
    void SetIdentFlags(DWORD f) { flags = f; }
    void ClearIdentFlag(DWORD f) { flags &= ~f; }
    // Reads the cached flags and not the floats, so it is as current as the last validation.
    BOOL IsIdentity() const { return (flags & MAT_IDENT) == MAT_IDENT; }
    // Recomputes the identity flags from the values.
    void ValidateFlags();

    Matrix3 operator*(const Matrix3& b) const; // this first, then b
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
    bool operator==(const Matrix3& b) const;
    bool operator!=(const Matrix3& b) const { return !(*this == b); }
    bool Equals(const Matrix3& b, float eps = 1e-6f) const;

    void Translate(const Point3& p); // post-multiply by a translation
    void PreTranslate(const Point3& p);
    void RotateX(float a);
    void RotateY(float a);
    void RotateZ(float a);
    void Scale(const Point3& s, BOOL trans = FALSE);
    void PreRotateX(float a);
    void PreRotateY(float a);
    void PreRotateZ(float a);
    void PreScale(const Point3& s, BOOL trans = FALSE);
    void SetRotate(const Quat& q);
    void Invert();
    void Orthogonalize();
    // For positions: the translation row is added, as though p had a fourth component of 1.
    Point3 PointTransform(const Point3& p) const {
        return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
    }
    // For directions and offsets: translation is left out. Surface normals under a non-uniform
    // scale need the inverse transpose instead.
    Point3 VectorTransform(const Point3& p) const {
        return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
    }
    bool Parity() const; // true when the axes are left-handed

    // Public so that the builders can fill elements directly; they must finish with ValidateFlags.
    float m[4][3];
    DWORD flags;
};
// Twelve floats and one DWORD make 48 + 4 bytes. Another member or a virtual function would change
// the size and stop the build here.
static_assert(sizeof(Matrix3) == 52, "Matrix3 layout is 4 x 3 floats plus 32-bit flags");

// Lets transforms chain from left to right: p * A * B equals p * (A * B) apart from rounding.
inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
inline Point3 VectorTransform(const Matrix3& m, const Point3& p) { return m.VectorTransform(p); }
inline Point3 VectorTransform(const Point3& p, const Matrix3& m) { return m.VectorTransform(p); }
Matrix3 Inverse(const Matrix3& m);
Matrix3 TransMatrix(const Point3& p);
Matrix3 RotateXMatrix(float a);
Matrix3 RotateYMatrix(float a);
Matrix3 RotateZMatrix(float a);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 RotateYPRMatrix(float yaw, float pitch, float roll);

// Rotation by an angle in radians about an axis. The default, zero about Z, is also what
// converting an identity quaternion gives. The axis is stored as passed, and the conversion to
// Quat normalises it.
class AngAxis {
public:
    Point3 axis {0.f, 0.f, 1.f};
    float angle = 0;
    AngAxis() = default;
    AngAxis(const Point3& a, float ang) : axis(a), angle(ang) {}
    explicit AngAxis(const Quat& q);
};

// Rotation stored with the vector part first and the scalar w last, which matters when calling the
// four-float constructor. The default is the identity. Use as a rotation assumes unit length;
// products of unit quaternions drift slightly through rounding, and Normalize corrects that.
class Quat {
public:
    float x = 0, y = 0, z = 0, w = 1;
    Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    explicit Quat(const Matrix3& m);
    explicit Quat(const AngAxis& aa);
    void Identity() { x = y = z = 0; w = 1; }
    // An exact test that answers false for (0, 0, 0, -1), although this is the same rotation.
    bool IsIdentity() const { return x == 0 && y == 0 && z == 0 && w == 1; }
    // In a * b the left operand a turns the vector first and b second, so converting the product
    // to a matrix matches the matrix of a times the matrix of b.
    Quat operator*(const Quat& q) const; // rotation q then this, as in Matrix3 order: this * q
    // Equals the inverse for unit quaternions and saves the division that Inverse makes.
    Quat Conjugate() const { return {-x, -y, -z, w}; }
    Quat Inverse() const;
    void Normalize();
    void MakeMatrix(Matrix3& m, bool keepTrans = false) const;
    bool operator==(const Quat& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
};
// Expects unit quaternions. t = 0 gives a and t = 1 gives the rotation b; t is not limited to that
// range.
Quat Slerp(const Quat& a, const Quat& b, float t);
Quat QFromAngAxis(float angle, const Point3& axis);
// Overwrites the whole matrix and clears its translation; call MakeMatrix with keepTrans set to
// retain it.
inline void QuatToMatrix(const Quat& q, Matrix3& m) { q.MakeMatrix(m); }

// Decomposes an affine matrix into translation, rotation and scale (no shear).
void DecomposeMatrix(const Matrix3& m, Point3& pos, Quat& rot, Point3& scale);

// ---- Units ------------------------------------------------------------------------------------
constexpr int UNITS_INCHES = 0;
constexpr int UNITS_FEET = 1;
constexpr int UNITS_MILES = 2;
constexpr int UNITS_MILLIMETERS = 3;
constexpr int UNITS_CENTIMETERS = 4;
constexpr int UNITS_METERS = 5;
constexpr int UNITS_KILOMETERS = 6;

// Length of one system unit in the given unit (-1 asks for the system unit count itself).
double GetMasterScale(int type);
// System unit type and count (one system unit is `scale` units of `type`); default one inch.
void SetMasterScale(int type, double scale);
void GetMasterUnitInfo(int* type, double* scale);

// ---- Tab: a growable array with checked indexing ----------------------------------------------
template <class T>
class Tab {
public:
    // Elements live in a std::vector, so pointers and references obtained from the table may
    // dangle after any call that adds, removes or reallocates elements.
    Tab() = default;
    int Count() const { return static_cast<int>(items_.size()); }
    void ZeroCount() { items_.clear(); }
    // Added elements are value-initialised, which means zero for numbers and null for pointers. A
    // negative count is treated as 0, and the second argument has no effect.
    void SetCount(int n, bool /*resize*/ = true) { items_.resize(n < 0 ? 0 : static_cast<size_t>(n)); }
    // Reserves capacity and leaves Count unchanged; use SetCount to create elements.
    void Resize(int n) { items_.reserve(n < 0 ? 0 : static_cast<size_t>(n)); }
    void Shrink() { items_.shrink_to_fit(); }
    // Throws when element i does not exist, so Addr(0) fails on an empty table, where begin() is
    // still allowed.
    T* Addr(int i) { return &at(i); }
    // Appends num items (from el when not null), answers the index of the first one.
    int Append(int num, const T* el, int /*allocExtra*/ = 0) {
        // Taken before the loop: appending 2 items to a table of 3 returns 3 and leaves a count of
        // 5.
        const int at = Count();
        for (int i = 0; i < num; ++i) {
            // The source must not lie inside this table, since push_back may move the storage
            // while el is still being read.
            items_.push_back(el ? el[i] : T());
        }
        return at;
    }
    int Insert(int at, int num, const T* el) {
        // A position equal to Count is accepted and appends. Unlike Append, a null el is not
        // replaced by default items, so it must point to num elements outside this table.
        if (at < 0 || at > Count()) {
            throw std::out_of_range("Tab::Insert: index out of range");
        }
        items_.insert(items_.begin() + at, el, el + num);
        return at;
    }
    int Delete(int start, int num) {
        // Checked as a whole before erasing, so a range that runs past the end throws and removes
        // nothing.
        if (start < 0 || num < 0 || start + num > Count()) {
            throw std::out_of_range("Tab::Delete: range out of range");
        }
        items_.erase(items_.begin() + start, items_.begin() + start + num);
        return Count();
    }
    T& operator[](int i) { return at(i); }
    const T& operator[](int i) const { return at(i); }
    void Sort(int (*cmp)(const void*, const void*)) {
        // Adapts a qsort-style comparator by testing for a negative result. Elements that compare
        // equal may end up in any order.
        std::sort(items_.begin(), items_.end(), [cmp](const T& a, const T& b) { return cmp(&a, &b) < 0; });
    }
    // Raw pointers for range-based loops and array interfaces; on an empty table begin and end are
    // equal.
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + items_.size(); }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + items_.size(); }

private:
    // Both index operators and Addr pass through this one check, so a bad index raises an
    // exception instead of reading past the storage.
    T& at(int i) {
        if (i < 0 || i >= Count()) {
            throw std::out_of_range("Tab index " + std::to_string(i) + " out of range (count " + std::to_string(Count()) + ")");
        }
        return items_[static_cast<size_t>(i)];
    }
    // Reuses the non-const check; the cast does no harm to const tables because that function
    // modifies nothing.
    const T& at(int i) const { return const_cast<Tab*>(this)->at(i); }
    std::vector<T> items_;
};

// ---- Version ----------------------------------------------------------------------------------
// The host is the 2015 release of the modelling program.
constexpr DWORD MAX_RELEASE = 17000;
// Packed into 8 bits by Get3DSMAXVersion, as is MAX_SDK_REV, so both must stay below 256 or they
// spill into the field above.
constexpr DWORD MAX_API_NUM = 46;
constexpr DWORD MAX_SDK_REV = 0;
constexpr DWORD HOST_DR_YEAR = 2015;
DWORD Get3DSMAXVersion();
