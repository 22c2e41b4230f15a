/*
 * Turns the text of an IES photometric file into a grid of intensities scaled to a peak of 1, and
 * samples that grid by direction. load reads the bytes and hands them to parse, which finds the
 * TILT line and then pulls the numbers after it, in file order, through one Numbers cursor; each
 * reader leaves the cursor where the next one starts, so their calls cannot be reordered. Results
 * are built in locals and moved into the members after the last check, so a failed parse leaves
 * the web empty. relative turns a direction into two angles in degrees, and at folds and
 * interpolates them over the stored planes.
 */
#include "PhotometricWeb.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "Excerpt.h"
#include "NativeMtl.h"
#include "win/CodePage.h"

namespace host {

namespace {

// Bounds one count and also the product nv * nh. With both counts at most 2^24 the product is at
// most 2^48, so it cannot wrap a 64-bit size_t before parse compares it.
constexpr size_t kMaxValues = size_t(1) << 24;
constexpr size_t kMaxFileBytes = size_t(64) << 20;

// Whitespace-separated numbers after the TILT line, read without the process locale.
class Numbers {
public:
    // Holds a reference, so the string must outlive this object.
    Numbers(const std::string& text, size_t pos) : text_(text), pos_(pos) {}

    bool next(double& value, std::wstring& error) {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            error = L"the file ends early";
            return false;
        }
        const char* begin = text_.data() + pos_;
        const char* end = text_.data() + text_.size();
        const char* stop = begin;
        while (stop < end && !std::isspace(static_cast<unsigned char>(*stop))) {
            ++stop;
        }
        // The whole word has to be consumed: "12abc" stops early and fails ptr != stop, while
        // "inf" and "nan" parse but fail isfinite. The cursor moves past a word only on success.
        const auto [ptr, ec] = std::from_chars(begin, stop, value);
        if (ec != std::errc() || ptr != stop || !std::isfinite(value)) {
            error = quotedExcerpt(std::string(begin, stop)) + L" is not a number";
            return false;
        }
        pos_ = static_cast<size_t>(stop - text_.data());
        return true;
    }

    bool count(size_t& n, std::wstring& error, double least = 1.0) {
        double v = 0.0;
        if (!next(v, error)) {
            return false;
        }
        // Tested on the double before the cast, because converting an out-of-range double to
        // size_t is undefined. 2.5 fails the floor test; 0 passes only where the caller lowers
        // `least`, as skipTilt does.
        if (v < least || v > double(kMaxValues) || v != std::floor(v)) {
            error = L"bad angle count " + std::to_wstring(v);
            return false;
        }
        n = static_cast<size_t>(v);
        return true;
    }

    // n angles of a list named by `list`, after which `following` numbers are due (the later
    // lists and the candela values).
    bool angles(size_t n, std::vector<float>& out, const wchar_t* list, size_t following, std::wstring& error) {
        out.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // Kept so that an angle out of order can be counted again among the words left.
            const size_t start = pos_;
            double v = 0.0;
            if (!next(v, error)) {
                return false;
            }
            out[i] = static_cast<float>(v);
            // Equal neighbours are accepted. The comparison is made on the floats, the values
            // bracket later searches.
            if (i > 0 && out[i] < out[i - 1]) {
                const std::wstring of = L" of " + std::to_wstring(n), which = std::wstring(list) + L" angle " + std::to_wstring(i + 1) + of;
                const std::wstring order = L" (" + number(out[i]) + L") is smaller than the one before it (" + number(out[i - 1]) + L")";
                // The list ran short: the file lacks as many numbers as the list still has angles
                // to give, and the number read in place of the first of them begins the next list.
                const size_t due = n - i + following, left = numbersFrom(start);
                // Example: 5 vertical angles and 1 horizontal are announced, so `following` is 1 +
                // 5 = 6, but only 0 45 90 are given. At i = 3 the horizontal angle 0 is read; due
                // is 2 + 6 = 8 and left is 6. The gap of 2 equals n - i, so angles 4 to 5 are
                // reported missing.
                if (left < due && due - left == n - i) {
                    error = (n - i == 1 ? which + L" is missing"
                                        : std::wstring(list) + L" angles " + std::to_wstring(i + 1) + L" to " + std::to_wstring(n) + of +
                                              L" are missing") +
                            L": the file holds " + std::to_wstring(due - left) + (due - left == 1 ? L" number" : L" numbers") +
                            L" fewer than its counts need, and the number read in " + (n - i == 1 ? L"its place" : L"place of " + which) +
                            order;
                } else {
                    error = which + order;
                }
                return false;
            }
        }
        return true;
    }

private:
    // Whitespace-separated words from byte `from` to the end.
    size_t numbersFrom(size_t from) const {
        size_t words = 0;
        for (size_t i = from; i < text_.size();) {
            while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i]))) ++i;
            if (i == text_.size()) break;
            ++words;
            while (i < text_.size() && !std::isspace(static_cast<unsigned char>(text_[i]))) ++i;
        }
        return words;
    }
    static std::wstring number(float v) {
        wchar_t text[32];
        // %g prints 22.5 where std::to_wstring would print 22.500000.
        std::swprintf(text, 32, L"%g", double(v));
        return text;
    }

    const std::string& text_;
    size_t pos_;
};

// Index i with a[i] <= v <= a[i + 1] and the weight of a[i + 1]; v is inside the range.
void bracket(const std::vector<float>& a, float v, size_t& i, float& t) {
    // Needs at least two entries, since a.size() - 2 would wrap for one; callers treat a single
    // angle themselves. With {0, 45, 90}, v = 45 gives upper = 2, i = 1, t = 0; v = 90 gives upper
    // = 3, held back to i = 1 with t = 1.
    const size_t upper = static_cast<size_t>(std::upper_bound(a.begin(), a.end(), v) - a.begin());
    i = upper == 0 ? 0 : std::min(upper - 1, a.size() - 2);
    const float span = a[i + 1] - a[i];
    // Two equal neighbouring angles have a span of 0; the weight 0 then avoids the division.
    t = span > 0.f ? std::clamp((v - a[i]) / span, 0.f, 1.f) : 0.f;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The keyword lines, up to the TILT line: where the numbers begin, and the TILT line's value.
bool findTilt(const std::string& text, size_t& pos, std::string& tilt, std::wstring& error) {
    pos = 0;
    while (pos < text.size()) {
        const size_t eol = std::min(text.find('\n', pos), text.size());
        std::string line = text.substr(pos, eol - pos);
        // One past the end when the TILT line has no newline; parse clamps it before building
        // Numbers.
        pos = eol + 1;
        if (line.size() >= 5 && upper(line.substr(0, 5)) == "TILT=") {
            tilt = line.substr(5);
            // Also drops the '\r' of a CRLF file, which would keep "INCLUDE\r" from matching in
            // parse.
            while (!tilt.empty() && std::isspace(static_cast<unsigned char>(tilt.back()))) {
                tilt.pop_back();
            }
            return true;
        }
        if (pos >= text.size()) {
            error = L"no TILT line";
            return false;
        }
    }
    return true;
}

// Lamp-to-luminaire geometry, then the tilt angles and factors: they do not shape the web.
bool skipTilt(Numbers& nums, std::wstring& error) {
    double v = 0.0;
    size_t n = 0;
    if (!nums.next(v, error) || !nums.count(n, error, 0.0)) {
        return false;
    }
    // n angles are followed by n factors: with n = 3, six numbers are passed over, and with n = 0
    // none.
    for (size_t i = 0; i < 2 * n; ++i) {
        if (!nums.next(v, error)) {
            return false;
        }
    }
    return true;
}

// Lamps, lumens per lamp, multiplier, vertical and horizontal counts, photometric type,
// units, width, length, height; ballast factor, ballast-lamp factor, input watts.
bool readHeader(Numbers& nums, size_t& nv, size_t& nh, std::wstring& error) {
    double v = 0.0;
    // Fields count from 0, so 2 is the multiplier, 3 is nv and 4 is nh. The multiplier is checked
    // but not stored: a common positive factor cancels when readCandela divides by the peak.
    for (int field = 0; field < 13; ++field) {
        if (field == 3 || field == 4) {
            if (!nums.count(field == 3 ? nv : nh, error)) {
                return false;
            }
        } else if (!nums.next(v, error)) {
            return false;
        } else if (field == 2 && !(v > 0.0)) {
            error = L"the candela multiplier is not positive";
            return false;
        }
    }
    return true;
}

// The candela values, scaled to a peak of 1.
bool readCandela(Numbers& nums, std::vector<float>& candela, std::wstring& error) {
    double v = 0.0;
    float peak = 0.f;
    // The caller's sizing of the vector decides how many numbers are read.
    for (float& c : candela) {
        if (!nums.next(v, error)) {
            return false;
        }
        if (v < 0.0) {
            error = L"a negative candela value";
            return false;
        }
        c = static_cast<float>(v);
        peak = std::max(peak, c);
    }
    // Guards the division below. Values too small for a float arrive here as 0 as well.
    if (!(peak > 0.f)) {
        error = L"every candela value is zero";
        return false;
    }
    for (float& c : candela) {
        c /= peak;
    }
    return true;
}

} // namespace

bool PhotometricWeb::load(const std::wstring& path, std::wstring& error) {
    *this = PhotometricWeb();
    const std::string name = Nuvela::Win::wideToMultiByte(path.data(), path.size());
    std::vector<unsigned char> bytes;
    if (!readRegularFile(name, bytes, error, kMaxFileBytes)) {
        // The reason from readRegularFile continues the quoted path as one sentence; the one from
        // parse follows a colon.
        error = L"\"" + path + L"\" " + error;
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    if (!parse(text, error)) {
        error = L"\"" + path + L"\": " + error;
        return false;
    }
    return true;
}

bool PhotometricWeb::parse(const std::string& text, std::wstring& error) {
    *this = PhotometricWeb();
    size_t pos = 0;
    std::string tilt;
    if (!findTilt(text, pos, tilt, error)) {
        return false;
    }
    Numbers nums(text, std::min(pos, text.size()));
    // With another TILT value no lamp data is skipped, and the header is read straight after the
    // TILT line.
    if (upper(tilt) == "INCLUDE" && !skipTilt(nums, error)) {
        return false;
    }
    size_t nv = 0, nh = 0;
    if (!readHeader(nums, nv, nh, error)) {
        return false;
    }
    if (nv * nh > kMaxValues) {
        error = L"too many candela values";
        return false;
    }
    std::vector<float> vertical, horizontal;
    // The counts passed on let angles recognise a list cut short: nh angles and nv * nh candela
    // values are due after the vertical list, only the candela values after the horizontal one.
    if (!nums.angles(nv, vertical, L"vertical", nh + nv * nh, error) || !nums.angles(nh, horizontal, L"horizontal", nv * nh, error)) {
        return false;
    }
    // One run of nv values per horizontal plane: plane hi, vertical index vi is at hi * nv + vi.
    std::vector<float> candela(nv * nh);
    if (!readCandela(nums, candela, error)) {
        return false;
    }
    vertical_ = std::move(vertical);
    horizontal_ = std::move(horizontal);
    candela_ = std::move(candela);
    return true;
}

// Needs a loaded web, since front() of an empty vector is undefined; relative checks this first.
float PhotometricWeb::at(float h, float vAngle) const {
    const size_t nv = vertical_.size();
    if (vAngle < vertical_.front() || vAngle > vertical_.back()) {
        return 0.f;
    }
    auto column = [&](size_t hi) {
        const float* c = candela_.data() + hi * nv;
        // bracket needs two angles, and the range test above has already pinned vAngle to the
        // single one.
        if (nv == 1) {
            return c[0];
        }
        size_t i = 0;
        float t = 0.f;
        bracket(vertical_, vAngle, i, t);
        return c[i] + t * (c[i + 1] - c[i]);
    };
    const size_t nh = horizontal_.size();
    // One plane means the light is the same all around its axis, so h is ignored.
    if (nh == 1) {
        return column(0);
    }
    // Fold the angle into the planes the file gives, by its symmetry.
    const float last = horizontal_.back();
    // With last = 90, 200 becomes 160 and then 20. With last = 180, 200 becomes 160 and stays.
    // Beyond 180 the angle is used as it is.
    if (last <= 90.f) {
        h = h > 180.f ? 360.f - h : h;
        h = h > 90.f ? 180.f - h : h;
    } else if (last <= 180.f) {
        h = h > 180.f ? 360.f - h : h;
    }
    if (h >= horizontal_.front() && h <= last) {
        size_t i = 0;
        float t = 0.f;
        bracket(horizontal_, h, i, t);
        return column(i) + t * (column(i + 1) - column(i));
    }
    // Between the last plane and the first one a turn later.
    const float first = horizontal_.front() + 360.f;
    // Planes 0, 90, 180, 270 and h = 315: first is 360, span 90, t = 0.5, halfway between plane
    // 270 and plane 0. An angle below the first plane is raised by a turn to lie on the same
    // stretch.
    const float hh = h < horizontal_.front() ? h + 360.f : h;
    const float span = first - last;
    const float t = span > 0.f ? std::clamp((hh - last) / span, 0.f, 1.f) : 0.f;
    return column(nh - 1) + t * (column(0) - column(nh - 1));
}

float PhotometricWeb::relative(float x, float y, float z) const {
    if (candela_.empty()) {
        return 1.f;
    }
    const float len = std::sqrt(x * x + y * y + z * z);
    // A zero vector has no direction; written as a negation, the test catches a NaN length too.
    if (!(len > 0.f)) {
        return 0.f;
    }
    // The cosine against -Z is -z / len: (0, 0, -1) gives 0, (1, 0, 0) gives 90, (0, 0, 1) gives
    // 180. The clamp keeps rounding just past 1 from making acos answer NaN.
    const float vertical = std::acos(std::clamp(-z / len, -1.f, 1.f)) * (180.f / kPi);
    float horizontal = std::atan2(y, x) * (180.f / kPi);
    // atan2 answers -180 to 180, while at folds angles from 0 to 360: -45 becomes 315.
    if (horizontal < 0.f) {
        horizontal += 360.f;
    }
    return at(horizontal, vertical);
}

} // namespace host
