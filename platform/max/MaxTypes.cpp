/*
 * Carries out the matrix, quaternion, box and unit arithmetic declared for the basic value types.
 * Transforms act on row vectors, so the left factor of a product is applied first, and quaternion
 * products follow the same order. Products and rotation builders finish by recomputing the
 * identity flags from the stored numbers. Decomposition takes mirroring and scale out of the rows
 * before it asks for a quaternion, because that conversion expects a right-handed rotation. The
 * system unit is shared by the whole process, and a mutex keeps its type and count consistent.
 */
#include "MaxTypes.h"

#include <atomic>
#include <mutex>

// The float literals select the constexpr constructor, so these constants hold their values before
// dynamic initialisers elsewhere run.
const Point3 Point3::Origin(0.f, 0.f, 0.f);
const Point3 Point3::XAxis(1.f, 0.f, 0.f);
const Point3 Point3::YAxis(0.f, 1.f, 0.f);
const Point3 Point3::ZAxis(0.f, 0.f, 1.f);

// Clamping comes first because the RGB macro keeps the low 8 bits: 1.2 would become 306 and wrap
// to 50. Rounding is to nearest, so 0.5 gives 127.5 and is stored as 128.
COLORREF Color::toRGB() const {
    auto c = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
    return RGB(c(r), c(g), c(b));
}

Box3 Box3::operator*(const Matrix3& tm) const {
    Box3 out;
    // The corners of an empty box sit at plus and minus 1e30, so transforming them would produce a
    // huge box that no longer counts as empty.
    if (IsEmpty()) {
        return out;
    }
    // The result is the axis-aligned bound of the eight moved corners, which can be larger than
    // the input: a box from -1 to 1 turned 45 degrees about Z spans about -1.414 to 1.414 in x and
    // y.
    for (int i = 0; i < 8; ++i) {
        out += (*this)[i] * tm;
    }
    return out;
}

void Matrix3::IdentityMatrix() {
    // Zero must run first, since it wipes the diagonal and the flags that are set next.
    Zero();
    m[0][0] = m[1][1] = m[2][2] = 1.f;
    flags = MAT_IDENT;
}

void Matrix3::Zero() {
    std::memset(m, 0, sizeof m);
    flags = 0;
}

// Tests are exact, without tolerance. ROT_IDENT means that the off-diagonal terms are zero, so a
// pure scale by 2 gets POS_IDENT and ROT_IDENT, while a 30 degree rotation gets POS_IDENT alone,
// because SCL_IDENT is considered just for diagonal matrices.
void Matrix3::ValidateFlags() {
    flags = 0;
    if (m[3][0] == 0 && m[3][1] == 0 && m[3][2] == 0) {
        flags |= POS_IDENT;
    }
    bool diagOnly = true;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (r != c && m[r][c] != 0) {
                diagOnly = false;
            }
        }
    }
    if (diagOnly) {
        flags |= ROT_IDENT;
        if (m[0][0] == 1 && m[1][1] == 1 && m[2][2] == 1) {
            flags |= SCL_IDENT;
        }
    }
}

// Row lengths become the diagonal, so the scale survives but the sign of a mirrored axis does not.
// The translation row is left alone.
void Matrix3::NoRot() {
    const Point3 s(GetRow(0).Length(), GetRow(1).Length(), GetRow(2).Length());
    SetRow(0, Point3(s.x, 0.f, 0.f));
    SetRow(1, Point3(0.f, s.y, 0.f));
    SetRow(2, Point3(0.f, 0.f, s.z));
}

// Rows are made unit length one by one: shear and handedness remain, and a zero row stays zero.
void Matrix3::NoScale() {
    for (int i = 0; i < 3; ++i) {
        SetRow(i, GetRow(i).Normalize());
    }
}

Matrix3 Matrix3::operator*(const Matrix3& b) const {
    Matrix3 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Rows 0 to 2 are directions and row 3 is a point, so b's translation is added to row
            // 3 alone.
            r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + (i == 3 ? b.m[3][j] : 0.f);
        }
    }
    r.ValidateFlags();
    return r;
}

// Compares the bits of the twelve floats and ignores the flags; 0.0 and -0.0 therefore differ.
// Equals is the test with a tolerance.
bool Matrix3::operator==(const Matrix3& b) const { return std::memcmp(m, b.m, sizeof m) == 0; }

bool Matrix3::Equals(const Matrix3& b, float eps) const {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (std::fabs(m[i][j] - b.m[i][j]) > eps) {
                return false;
            }
        }
    }
    return true;
}

Matrix3 TransMatrix(const Point3& p) {
    Matrix3 m;
    m.SetTrans(p);
    return m;
}

// Angles are in radians. A positive angle turns Y towards Z here, Z towards X in RotateYMatrix and
// X towards Y in RotateZMatrix; the signs of the sine terms follow from rows being axis images.
Matrix3 RotateXMatrix(float a) {
    Matrix3 m;
    const float c = std::cos(a), s = std::sin(a);
    m.m[1][1] = c;
    m.m[1][2] = s;
    m.m[2][1] = -s;
    m.m[2][2] = c;
    m.ValidateFlags();
    return m;
}

Matrix3 RotateYMatrix(float a) {
    Matrix3 m;
    const float c = std::cos(a), s = std::sin(a);
    m.m[0][0] = c;
    m.m[0][2] = -s;
    m.m[2][0] = s;
    m.m[2][2] = c;
    m.ValidateFlags();
    return m;
}

Matrix3 RotateZMatrix(float a) {
    Matrix3 m;
    const float c = std::cos(a), s = std::sin(a);
    m.m[0][0] = c;
    m.m[0][1] = s;
    m.m[1][0] = -s;
    m.m[1][1] = c;
    m.ValidateFlags();
    return m;
}

Matrix3 ScaleMatrix(const Point3& s) {
    Matrix3 m;
    m.m[0][0] = s.x;
    m.m[1][1] = s.y;
    m.m[2][2] = s.z;
    m.ValidateFlags();
    return m;
}

// With row vectors the leftmost factor acts first: roll about Z, then pitch about X, then yaw
// about Y.
Matrix3 RotateYPRMatrix(float yaw, float pitch, float roll) {
    return RotateZMatrix(roll) * RotateXMatrix(pitch) * RotateYMatrix(yaw);
}

void Matrix3::Translate(const Point3& p) { *this = *this * TransMatrix(p); }
// Same result as TransMatrix(p) * *this without the full product: p is taken through the axes
// first. Under a scale of 2, PreTranslate by (1, 0, 0) moves the origin by 2, where Translate
// moves it by 1.
void Matrix3::PreTranslate(const Point3& p) { SetTrans(GetTrans() + VectorTransform(p)); }
// The post-multiplying rotations also turn the translation row about the origin; the Pre versions
// below leave it as it was.
void Matrix3::RotateX(float a) { *this = *this * RotateXMatrix(a); }
void Matrix3::RotateY(float a) { *this = *this * RotateYMatrix(a); }
void Matrix3::RotateZ(float a) { *this = *this * RotateZMatrix(a); }
void Matrix3::PreRotateX(float a) { *this = RotateXMatrix(a) * *this; }
void Matrix3::PreRotateY(float a) { *this = RotateYMatrix(a) * *this; }
void Matrix3::PreRotateZ(float a) { *this = RotateZMatrix(a) * *this; }

void Matrix3::Scale(const Point3& s, BOOL trans) {
    // Saved because the product scales the translation row as well, and it has to be restored when
    // trans is false.
    const Point3 t = GetTrans();
    *this = *this * ScaleMatrix(s);
    if (!trans) {
        SetTrans(t);
    }
}

void Matrix3::PreScale(const Point3& s, BOOL trans) {
    const Point3 t = GetTrans();
    *this = ScaleMatrix(s) * *this;
    // Pre-multiplying leaves the translation at t, so the trans case has to apply s to it
    // separately.
    SetTrans(trans ? t * s : t);
}

void Matrix3::SetRotate(const Quat& q) { q.MakeMatrix(*this, false); }

void Matrix3::Invert() { *this = Inverse(*this); }

// Gram-Schmidt with row 0 as the fixed direction; each row gets its old length back and the
// translation is untouched. For x = (1, 0, 0) and y = (1, 1, 0), y turns into (0, 1, 0) times
// 1.414.
void Matrix3::Orthogonalize() {
    Point3 x = GetRow(0), y = GetRow(1), z = GetRow(2);
    const float sx = x.Length(), sy = y.Length(), sz = z.Length();
    x = x.Normalize();
    y = (y - x * DotProd(x, y)).Normalize();
    const Point3 zz = CrossProd(x, y);
    // The cross product gives a right-handed z; flipping it towards the old z keeps a mirrored
    // matrix mirrored.
    z = DotProd(zz, z) < 0 ? -zz : zz;
    SetRow(0, x * sx);
    SetRow(1, y * sy);
    SetRow(2, z * sz);
}

bool Matrix3::Parity() const { return DotProd(CrossProd(GetRow(0), GetRow(1)), GetRow(2)) < 0; }

Matrix3 Inverse(const Matrix3& a) {
    const float(*m)[3] = a.m;
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix3 r;
    // An exactly singular matrix yields all zeros with no flags set, which a caller can test for.
    if (det == 0) {
        r.Zero();
        return r;
    }
    const float id = 1.f / det;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * id;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * id;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * id;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * id;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * id;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * id;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * id;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * id;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * id;
    const Point3 t = a.GetTrans();
    // Undoing p * R + t means subtracting t before applying the inverse axes. For a scale of 2
    // with translation (4, 0, 0), the inverse has 0.5 on the diagonal and translation (-2, 0, 0).
    const Point3 it = -r.VectorTransform(t);
    r.m[3][0] = it.x;
    r.m[3][1] = it.y;
    r.m[3][2] = it.z;
    r.ValidateFlags();
    return r;
}

// ---- Quaternions ------------------------------------------------------------------------------
Quat::Quat(const AngAxis& aa) { *this = QFromAngAxis(aa.angle, aa.axis); }

// The axis may have any non-zero length. A quarter turn about Z gives (0, 0, 0.7071, 0.7071).
Quat QFromAngAxis(float angle, const Point3& axis) {
    const Point3 a = axis.Normalize();
    const float s = std::sin(angle * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}

AngAxis::AngAxis(const Quat& q) {
    Quat n = q;
    n.Normalize();
    // This is the sine of the half angle. The limits here and in acos absorb rounding that would
    // otherwise produce NaN.
    const float s = std::sqrt(std::max(0.f, 1.f - n.w * n.w));
    angle = 2.f * std::acos(std::clamp(n.w, -1.f, 1.f));
    // Near a zero or full turn the division loses its meaning, so Z stands in as the axis.
    axis = s < 1e-7f ? Point3(0.f, 0.f, 1.f) : Point3(n.x / s, n.y / s, n.z / s);
}

Quat Quat::operator*(const Quat& q) const {
    // Hamilton product q * this: applying the result rotates by this first, then by q,
    // the order of Matrix3 products (row vectors).
    const Quat& a = q;
    const Quat& b = *this;
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Dividing by the squared length makes this correct for non-unit quaternions too; a zero
// quaternion yields the identity.
Quat Quat::Inverse() const {
    const float n = x * x + y * y + z * z + w * w;
    return n > 0 ? Quat(-x / n, -y / n, -z / n, w / n) : Quat();
}

void Quat::Normalize() {
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n > 0) {
        x /= n;
        y /= n;
        z /= n;
        w /= n;
    }
}

// Expects a unit quaternion, as nothing here divides by the length. The old translation is kept or
// replaced by zero according to keepTrans.
void Quat::MakeMatrix(Matrix3& m, bool keepTrans) const {
    const Point3 t = m.GetTrans();
    // Row-vector convention: row i is the image of axis i.
    const float xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
    m.m[0][0] = 1 - 2 * (yy + zz);
    m.m[0][1] = 2 * (xy + wz);
    m.m[0][2] = 2 * (xz - wy);
    m.m[1][0] = 2 * (xy - wz);
    m.m[1][1] = 1 - 2 * (xx + zz);
    m.m[1][2] = 2 * (yz + wx);
    m.m[2][0] = 2 * (xz + wy);
    m.m[2][1] = 2 * (yz - wx);
    m.m[2][2] = 1 - 2 * (xx + yy);
    m.m[3][0] = keepTrans ? t.x : 0.f;
    m.m[3][1] = keepTrans ? t.y : 0.f;
    m.m[3][2] = keepTrans ? t.z : 0.f;
    m.ValidateFlags();
}

Quat::Quat(const Matrix3& src) {
    Matrix3 mm = src;
    // Scale has to go first because the formulas read the rows as unit axes. A mirrored matrix has
    // no quaternion; DecomposeMatrix removes the mirroring before it calls this.
    mm.NoScale();
    const float(*m)[3] = mm.m;
    const float tr = m[0][0] + m[1][1] + m[2][2];
    // Each branch derives one component from a square root and divides the rest by it, chosen so
    // that the divisor stays away from zero. A half turn about X has diagonal (1, -1, -1) and
    // trace -1, so the next branch runs with s = 4 and x = 1.
    if (tr > 0) {
        const float s = std::sqrt(tr + 1.f) * 2.f;
        w = 0.25f * s;
        x = (m[1][2] - m[2][1]) / s;
        y = (m[2][0] - m[0][2]) / s;
        z = (m[0][1] - m[1][0]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const float s = std::sqrt(1.f + m[0][0] - m[1][1] - m[2][2]) * 2.f;
        w = (m[1][2] - m[2][1]) / s;
        x = 0.25f * s;
        y = (m[1][0] + m[0][1]) / s;
        z = (m[2][0] + m[0][2]) / s;
    } else if (m[1][1] > m[2][2]) {
        const float s = std::sqrt(1.f + m[1][1] - m[0][0] - m[2][2]) * 2.f;
        w = (m[2][0] - m[0][2]) / s;
        x = (m[1][0] + m[0][1]) / s;
        y = 0.25f * s;
        z = (m[2][1] + m[1][2]) / s;
    } else {
        const float s = std::sqrt(1.f + m[2][2] - m[0][0] - m[1][1]) * 2.f;
        w = (m[0][1] - m[1][0]) / s;
        x = (m[2][0] + m[0][2]) / s;
        y = (m[2][1] + m[1][2]) / s;
        z = 0.25f * s;
    }
    Normalize();
}

Quat Slerp(const Quat& a, const Quat& bIn, float t) {
    Quat b = bIn;
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation; flipping b makes the blend take the
    // shorter way round.
    if (d < 0) {
        d = -d;
        b = Quat(-b.x, -b.y, -b.z, -b.w);
    }
    float wa = 1 - t, wb = t;
    // Below this limit the angle exceeds about 0.03 radians. Closer inputs use linear weights,
    // which avoids dividing by a sine near zero and calling acos on a value rounded above 1.
    if (d < 0.9995f) {
        const float th = std::acos(d), s = std::sin(th);
        wa = std::sin((1 - t) * th) / s;
        wb = std::sin(t * th) / s;
    }
    Quat r(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb);
    r.Normalize();
    return r;
}

void DecomposeMatrix(const Matrix3& m, Point3& pos, Quat& rot, Point3& scale) {
    pos = m.GetTrans();
    scale = Point3(m.GetRow(0).Length(), m.GetRow(1).Length(), m.GetRow(2).Length());
    // Negating all three scales moves the mirroring out of the axes. For ScaleMatrix(-1, 1, 1) the
    // scale becomes (-1, -1, -1) and the rotation a half turn about X.
    if (m.Parity()) {
        scale = -scale;
    }
    Matrix3 r = m;
    for (int i = 0; i < 3; ++i) {
        // A collapsed axis is left as it is to avoid dividing by zero.
        r.SetRow(i, scale[i] != 0 ? r.GetRow(i) / scale[i] : r.GetRow(i));
    }
    rot = Quat(r);
}

// ---- Units ------------------------------------------------------------------------------------
namespace {
std::mutex gUnitMutex;
int gUnitType = UNITS_INCHES;
double gUnitScale = 1.0;

double metersPerUnit(int type) {
    switch (type) {
    case UNITS_INCHES:
        return 0.0254;
    case UNITS_FEET:
        return 0.3048;
    case UNITS_MILES:
        return 1609.344;
    case UNITS_MILLIMETERS:
        return 0.001;
    case UNITS_CENTIMETERS:
        return 0.01;
    case UNITS_METERS:
        return 1.0;
    case UNITS_KILOMETERS:
        return 1000.0;
    }
    // Zero marks an unknown unit type; both callers test for it.
    return 0.0;
}
} // namespace

// A negative type returns the raw count, and an unknown one returns -1. With one unit set to 1
// inch, centimetres give 0.0254 / 0.01 = 2.54.
double GetMasterScale(int type) {
    std::lock_guard<std::mutex> lock(gUnitMutex);
    if (type < 0) {
        return gUnitScale;
    }
    const double target = metersPerUnit(type);
    if (target <= 0) {
        return -1.0;
    }
    return gUnitScale * metersPerUnit(gUnitType) / target;
}

void SetMasterScale(int type, double scale) {
    // Checked before anything is stored, so a rejected call leaves the old unit in place. Writing
    // the test as !(scale > 0) also rejects NaN.
    if (metersPerUnit(type) <= 0 || !(scale > 0)) {
        throw std::invalid_argument("SetMasterScale: unknown unit type or non-positive scale");
    }
    std::lock_guard<std::mutex> lock(gUnitMutex);
    gUnitType = type;
    gUnitScale = scale;
}

// Either pointer may be null when the caller needs just the other value; both are read under one
// lock and so belong together.
void GetMasterUnitInfo(int* type, double* scale) {
    std::lock_guard<std::mutex> lock(gUnitMutex);
    if (type) {
        *type = gUnitType;
    }
    if (scale) {
        *scale = gUnitScale;
    }
}

// Release in the high 16 bits, API number in bits 8 to 15, revision in the low byte: 17000, 46 and
// 0 give 0x42682E00.
DWORD Get3DSMAXVersion() { return (MAX_RELEASE << 16) | (MAX_API_NUM << 8) | MAX_SDK_REV; }
