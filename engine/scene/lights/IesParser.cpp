#include "IesParser.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <sstream>
#include <string>

#include "base/Exception.h"

namespace Nuvela {

namespace {

constexpr float DEGREES_PER_RADIAN = 57.2957764f;
constexpr float PI_F = 3.14159265f;
// Angles this close to 90 (last horizontal angle: quadrant files) or 180 (bilateral files) count as equal.
constexpr float ANGLE_TOLERANCE = 1e-4f;

// The message is fixed; the reason says what in the file is wrong.
[[noreturn]] void fail(const std::string& reason) {
    throw Exception("Error in IES file", Exception::CODE_STOP, String(reason), ErrorKind::Refusal);
}

std::string numberText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Name of entry i (from 0) of a list of count items, for the reason of a failure.
std::string entryName(const char* list, std::int64_t i, std::int64_t count) {
    return std::string(list) + " " + std::to_string(i + 1) + " of " + std::to_string(count);
}

// One line without its line feed; a CR right before the line feed is dropped, as text mode does.
void readLine(std::istream& stream, std::string& line) {
    std::getline(stream, line);
    if (!stream.eof() && !line.empty() && line.back() == '\r') line.pop_back();
}

bool startsWithTilt(const std::string& line) { return line.compare(0, 5, "TILT=") == 0; }

// Reads one number; item() names it for the reason of a failure (called only then). last: the
// file's last number, which a character must still follow.
template <class T, class Name>
T readEntry(std::istream& stream, const Name& item, bool last = false) {
    T value{};
    stream >> value;
    // Any failure (bad token, end of input) is final: the stream stays not good and the file
    // would be refused after its last value anyway.
    if (!stream.good()) {
        if (!stream.fail())
            fail("the file ends right after " + std::string(item()) + (last ? "; a line end must follow it" : ""));
        if (stream.eof()) fail("the file ends before " + std::string(item()));
        fail(std::string(item()) + " is not a number or out of range");
    }
    return value;
}

template <class T>
T readNumber(std::istream& stream, const char* item) {
    return readEntry<T>(stream, [item] { return item; });
}

// Whitespace-separated words left in the stream (a failed parse reads them to its end).
std::int64_t wordsLeft(std::istream& stream) {
    std::int64_t words = 0;
    for (std::string word; stream >> word;) ++words;
    return words;
}

// count angles of a list, after which `following` numbers are due (the later list and the
// candela values).
void readAngles(std::istream& stream, const char* list, std::int32_t count, std::int64_t following, Stack<float>& out) {
    for (std::int32_t i = 0; i < count; ++i) {
        float a = readEntry<float>(stream, [&] { return entryName(list, i, count); });
        // The lookups bisect the angle lists, so they must not descend.
        if (i > 0 && a < out.last()) {
            // The list ran short: the file lacks as many numbers as the list still has angles to
            // give, and the number read in place of the first of them begins the next list.
            const std::int64_t due = count - i + following, left = 1 + wordsLeft(stream);
            if (due - left == count - i)
                fail((count - i == 1 ? entryName(list, i, count) + " is missing"
                                     : std::string(list) + "s " + std::to_string(i + 1) + " to " + std::to_string(count) + " of " +
                                           std::to_string(count) + " are missing") +
                     ": the file holds " + std::to_string(due - left) + (due - left == 1 ? " number" : " numbers") +
                     " fewer than its counts need, and the number read in " +
                     (count - i == 1 ? std::string("its place") : "place of " + entryName(list, i, count)) + " (" +
                     numberText(a) + ") is smaller than the one before it (" + numberText(out.last()) + ")");
            fail(entryName(list, i, count) + " (" + numberText(a) + ") is smaller than the one before it (" +
                 numberText(out.last()) + ")");
        }
        out.push(a);
    }
    out.reallocate(out.size());
}

// Bracket of x in the ascending list a[0..n-1]: the two neighbouring indices and the fraction
// between them; below the first and at or above the last angle the fraction clamps the end angle.
struct Bracket {
    std::int32_t lo, hi;
    float f;
};

Bracket bracket(const float* a, std::int32_t n, float x) {
    auto k = static_cast<std::int32_t>(std::upper_bound(a, a + n, x) - a);
    Bracket b;
    b.lo = std::max(k - 1, 0);
    b.hi = k >= 2 ? std::min(n - 1, k) : std::min(n - 1, 1);
    b.f = b.lo != b.hi && x > a[0] ? (x - a[b.lo]) / (a[b.hi] - a[b.lo]) : 0.0f;
    return b;
}

// Cells for one axis from the steepest change per degree: four per unit of relative slope over
// the axis span, at most 250, never fewer than the file's angles.
std::int32_t cellsFor(std::int32_t count, double steepest, float average, double span) {
    if (!(average > 0.0f)) return count;
    double q = steepest / average * span;
    if (!std::isfinite(q)) return count;
    std::int32_t cells = q >= 63.0 ? 250 : std::min(250, 4 * static_cast<std::int32_t>(q));
    return std::max(count, cells);
}

} // namespace

DirectionDistributionImpl::DirectionDistributionImpl(Stack<float>&& verticalAngles_, Stack<float>&& horizontalAngles_,
                                                     Stack<float>&& candela_, std::int32_t horizontalCount_,
                                                     std::int32_t verticalCount_)
    : verticalAngles(std::move(verticalAngles_)), horizontalAngles(std::move(horizontalAngles_)),
      candela(std::move(candela_)), horizontalCount(horizontalCount_), verticalCount(verticalCount_) {
    double sum = 0.0;
    maximum = 0.0f;
    for (float c : candela) {
        sum += c;
        maximum = std::max(maximum, c);
    }
    std::int64_t n = std::int64_t(horizontalCount) * verticalCount;
    average = n > 0 ? static_cast<float>(sum / static_cast<double>(n)) : 0.0f;
}

float DirectionDistributionImpl::eval(const Dir& d) const {
    float z = std::clamp(d.z, -1.0f, 1.0f);
    float v = (PI_F - std::acos(z)) * DEGREES_PER_RADIAN;
    float phi = std::atan2(d.y, d.x);
    if (phi < 0.0f) phi += 2.0f * PI_F;
    float h = phi * DEGREES_PER_RADIAN;
    if (std::fabs(horizontalAngles.last() - 180.0f) < ANGLE_TOLERANCE && h > 180.0f) h = 360.0f - h;

    Bracket bh = bracket(horizontalAngles.data(), horizontalCount, h);
    Bracket bv = bracket(verticalAngles.data(), verticalCount, v);
    auto t = [&](std::int32_t hi, std::int32_t vi) { return candela[hi * verticalCount + vi]; };
    float low = (1.0f - bv.f) * t(bh.lo, bv.lo) + bv.f * t(bh.lo, bv.hi);
    float high = (1.0f - bv.f) * t(bh.hi, bv.lo) + bv.f * t(bh.hi, bv.hi);
    return low * (1.0f - bh.f) + high * bh.f;
}

Pixel DirectionDistributionImpl::getResolution() const {
    auto t = [&](std::int32_t h, std::int32_t v) { return static_cast<double>(candela[h * verticalCount + v]); };
    // Only increases count along the azimuth; the last vertical angle takes no part. A repeated
    // angle with a jump gives an infinite slope, one without a jump no slope.
    double steepestH = 0.0;
    for (std::int32_t h = 0; h + 1 < horizontalCount; ++h) {
        double step = static_cast<double>(horizontalAngles[h + 1]) - horizontalAngles[h];
        for (std::int32_t v = 0; v + 1 < verticalCount; ++v) {
            double rise = t(h + 1, v) - t(h, v);
            double slope = step > 0.0 ? rise / step : (rise > 0.0 ? HUGE_VAL : 0.0);
            steepestH = std::max(steepestH, slope);
        }
    }
    double steepestV = 0.0;
    for (std::int32_t h = 0; h < horizontalCount; ++h) {
        for (std::int32_t v = 0; v + 1 < verticalCount; ++v) {
            double step = static_cast<double>(verticalAngles[v + 1]) - verticalAngles[v];
            double rise = std::fabs(t(h, v + 1) - t(h, v));
            double slope = step > 0.0 ? rise / step : (rise > 0.0 ? HUGE_VAL : 0.0);
            steepestV = std::max(steepestV, slope);
        }
    }
    return Pixel(cellsFor(horizontalCount, steepestH, average, 360.0),
                 cellsFor(verticalCount, steepestV, average, 180.0));
}

IesLight IesParser::parseIesLight(std::istream& stream) {
    IesLight result;

    std::string line;
    readLine(stream, line);
    int version = line == "IESNA91" ? 0 : line == "IESNA:LM-63-1995" ? 1 : 2;

    while (!startsWithTilt(line) && stream.good()) {
        result.text += String(line);
        readLine(stream, line);
    }
    if (!startsWithTilt(line)) fail("it has no line starting \"TILT=\"");

    String tilt(line.substr(5));
    tilt.trim();
    if (tilt == "INCLUDE") {
        readLine(stream, line); // lamp-to-luminaire geometry
        auto tiltCount = readNumber<std::int32_t>(stream, "the number of tilt angles");
        if (tiltCount < 0) fail("the number of tilt angles is " + std::to_string(tiltCount));
        for (std::int64_t i = 0; i < 2 * std::int64_t(tiltCount); ++i)
            readEntry<float>(stream, [&] { return entryName("tilt value", i, 2 * std::int64_t(tiltCount)); });
    }
    // Any other value names a tilt file, which is not read.

    readNumber<std::int32_t>(stream, "the number of lamps");
    readNumber<float>(stream, "the lumens per lamp");
    float multiplier = readNumber<float>(stream, "the candela multiplier");
    auto verticalCount = readNumber<std::int32_t>(stream, "the number of vertical angles");
    auto horizontalCount = readNumber<std::int32_t>(stream, "the number of horizontal angles");
    readNumber<std::int32_t>(stream, "the photometric type");
    readNumber<std::int32_t>(stream, "the units type");
    readNumber<float>(stream, "the luminous width");
    readNumber<float>(stream, "the luminous length");
    readNumber<float>(stream, "the luminous height");
    // A table without angles has nothing to evaluate; an oversized one is refused before it is read.
    if (verticalCount <= 0) fail("the number of vertical angles is " + std::to_string(verticalCount));
    if (horizontalCount <= 0) fail("the number of horizontal angles is " + std::to_string(horizontalCount));
    std::int64_t valueCount = std::int64_t(verticalCount) * horizontalCount;
    if (valueCount > MAX_VALUES)
        fail("the table holds " + std::to_string(valueCount) + " candela values, more than " + std::to_string(MAX_VALUES));

    float ballast = readNumber<float>(stream, "the ballast factor");
    float ballastLamp = readNumber<float>(stream, "the ballast-lamp photometric factor");
    readNumber<float>(stream, "the input watts");
    if (version == 1) ballastLamp = 1.0f;

    Stack<float> verticalAngles, horizontalAngles, candela;
    readAngles(stream, "vertical angle", verticalCount, horizontalCount + valueCount, verticalAngles);
    readAngles(stream, "horizontal angle", horizontalCount, valueCount, horizontalAngles);
    if (std::fabs(90.0f - horizontalAngles.last()) < ANGLE_TOLERANCE) {
        for (float& a : horizontalAngles) a += 90.0f;
    }

    for (std::int64_t i = 0; i < valueCount; ++i) {
        // good() after the very last value too: a file must not end right after its last digit.
        float c = readEntry<float>(stream, [&] { return entryName("candela value", i, valueCount); }, i + 1 == valueCount) *
                  ballastLamp * ballast * multiplier;
        // Negative or overflowing intensities would make the light's power meaningless.
        if (!(c >= 0.0f) || !std::isfinite(c))
            fail(entryName("candela value", i, valueCount) + " scaled by the file's factors is " + numberText(c) +
                 (std::isfinite(c) ? ", below 0" : ", beyond the float range"));
        candela.push(c);
    }
    candela.reallocate(candela.size());

    result.distribution = std::make_unique<DirectionDistributionImpl>(std::move(verticalAngles), std::move(horizontalAngles),
                                                                      std::move(candela), horizontalCount, verticalCount);
    // A lamp that emits nothing cannot be normalised into a light.
    if (!(result.distribution->average > 0.0f)) fail("every candela value is 0: the lamp emits nothing");
    return result;
}

} // namespace Nuvela
