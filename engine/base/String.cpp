/*
 * Implements the wide text type, its conversions to and from narrow bytes, number formatting and a
 * compact byte form for names. The wide units are the text itself; edits change them alone, and
 * the narrow copy follows only when updateNarrow is called. The wide buffer is not zero-terminated
 * in general, so code that needs a terminator goes through wideZ. CompactName encodes in its
 * constructor and decodes in toString, and the first byte tells the two forms apart.
 */
#include "String.h"

#include <cstring>
#include <cwchar>
#include <locale>
#include <sstream>

#include "win/CodePage.h"

namespace Nuvela {

namespace {

// For "abc" the capacity becomes 4 and the size 3, with the zero in slot 3. reallocate leaves the
// size alone, so resize has to follow it.
void assignWide(Stack<wchar_t>& out, const std::wstring& w) {
    // capacity = converted count including the terminating zero, size = count.
    out.reallocate(static_cast<int>(w.size()) + 1);
    out.resize(static_cast<int>(w.size()));
    if (!w.empty()) std::wmemcpy(out.data(), w.data(), w.size());
    out.data()[w.size()] = 0;
}

bool isTrimmed(wchar_t c) {
    return c == L'\n' || c == L'\t' || c == L'\v' || c == L'\f' || c == L'\r' || c == L' ';
}

} // namespace

String::String(const char* narrow) {
    // A null pointer counts as empty text; strlen must not see it.
    if (!narrow) narrow = "";
    assignWide(wide_, Win::multiByteToWide(narrow, std::strlen(narrow)));
}

String::String(const std::string& narrow) { assignWide(wide_, Win::multiByteToWide(narrow.data(), narrow.size())); }

String::String(const wchar_t* wide) {
    if (!wide) return;
    for (; *wide; ++wide) wide_.push(*wide);
}

// Takes exactly count units, zeros among them included, where the constructor above stops at the
// first zero.
String::String(const wchar_t* wide, int count) {
    wide_.reserve(count);
    for (int i = 0; i < count; ++i) wide_.push(wide[i]);
}

String::String(const std::wstring& wide) : String(wide.data(), static_cast<int>(wide.size())) {}

const char* String::updateNarrow() {
    std::string bytes = Win::wideToMultiByte(wide_.data(), static_cast<std::size_t>(wide_.size()));
    // Unlike the wide text, the narrow copy counts its terminator in its size: three bytes of text
    // give a size of 4. The returned pointer holds until the narrow copy is next changed.
    int count = static_cast<int>(bytes.size()) + 1;
    narrow_.reserve(count);
    narrow_.resize(count);
    std::memcpy(narrow_.data(), bytes.c_str(), static_cast<std::size_t>(count));
    return narrow_.data();
}

const wchar_t* String::wideZ() {
    // The size stays as it was, so the next append overwrites the zero; call this again after any
    // change to the text.
    wide_.reserve(wide_.size() + 1);
    wide_.data()[wide_.size()] = 0;
    return wide_.data();
}

std::string String::toNarrow() const { return Win::wideToMultiByte(wide_.data(), static_cast<std::size_t>(wide_.size())); }

String& String::operator+=(const String& other) {
    // Pushing may move the buffer that the loop below is reading, so appending a text to itself
    // works from a copy.
    if (&other == this) {
        String copy(other);
        return *this += copy;
    }
    for (wchar_t c : other) wide_.push(c);
    return *this;
}

String& String::operator+=(const wchar_t* other) {
    for (; other && *other; ++other) wide_.push(*other);
    return *this;
}

String& String::appendNarrow(char c) {
    std::wstring w = Win::multiByteToWide(&c, 1);
    // Only the first unit of the conversion is kept, and an empty conversion appends nothing.
    if (!w.empty()) wide_.push(w[0]);
    return *this;
}

String String::substring(int start, int count) const {
    String out;
    if (start < 0) start = 0;
    // Clips to what exists: from 5 units, start 3 and count 10 yield 2. A start past the end makes
    // count negative and the result empty. A negative start becomes 0 without shortening count.
    if (count > wide_.size() - start) count = wide_.size() - start;
    if (count <= 0) return out;
    out.wide_.reserve(count);
    for (int i = 0; i < count; ++i) out.wide_.push(wide_[start + i]);
    return out;
}

void String::trim() {
    int first = 0;
    int last = wide_.size() - 1;
    while (first <= last && isTrimmed(wide_[first])) ++first;
    while (last >= first && isTrimmed(wide_[last])) --last;
    // Holds for empty text, where last starts at -1, and for text of blanks alone.
    if (first > last) {
        wide_.resize(0);
        return;
    }
    if (first == 0 && last == wide_.size() - 1) return;
    // The assignment below replaces both stacks, and a substring has an empty narrow copy. Saving
    // it keeps trim from altering the narrow copy on any path.
    Stack<char> keepNarrow = narrow_;
    *this = substring(first, last - first + 1);
    narrow_ = keepNarrow;
}

bool String::operator==(const String& other) const {
    if (size() != other.size()) return false;
    // Two empty texts are equal without a call to wmemcmp, since their data pointers may be null.
    return size() == 0 || std::wmemcmp(wide_.data(), other.wide_.data(), static_cast<std::size_t>(size())) == 0;
}

bool String::operator==(const wchar_t* other) const {
    int n = 0;
    for (; other[n]; ++n) {
        // The bound is tested first, so a longer other ends the comparison before wide_ is read
        // past its size. other must not be null.
        if (n >= size() || wide_[n] != other[n]) return false;
    }
    return n == size();
}

bool String::operator<(const String& other) const {
    if (size() != other.size()) return size() < other.size();
    for (int i = 0; i < size(); ++i) {
        if (wide_[i] != other.wide_[i]) return wide_[i] < other.wide_[i];
    }
    return false;
}

String operator+(const String& a, const String& b) {
    String out(a);
    out += b;
    return out;
}
String operator+(const char* a, const String& b) {
    String out(a);
    out += b;
    return out;
}
String operator+(const String& a, const char* b) { return a + String(b); }
String operator+(const String& a, const wchar_t* b) {
    String out(a);
    out += b;
    return out;
}

namespace {

template <class V>
String streamText(const V& v) {
    std::ostringstream s;
    // A new stream takes the global locale, which could change the decimal point or group digits.
    // The stream's default precision stays: 1234567.0f becomes "1.23457e+06".
    s.imbue(std::locale::classic());
    s << v;
    return String(s.str());
}

struct CommaFacet : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    // The character's value 3, not the digit, is the group size, and it repeats: 1234567 becomes
    // 1,234,567.
    std::string do_grouping() const override { return "\3"; }
};

} // namespace

String Str::fromInt(std::int32_t v) { return streamText(v); }
String Str::fromUnsigned(std::uint64_t v) { return streamText(v); }
String Str::fromFloat(float v) { return streamText(v); }
String Str::fromDouble(double v) { return streamText(v); }
String Str::fromNarrow(const std::string& s) { return String(s); }
String Str::fromVec3(float x, float y, float z) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << x << ' ' << y << ' ' << z;
    return String(s.str());
}

String Str::getFormatted(std::uint64_t n) {
    std::ostringstream s;
    // The locale owns the facet and deletes it with its last reference.
    s.imbue(std::locale(std::locale::classic(), new CommaFacet));
    if (n < 100000000ULL) {
        s << n;
    } else {
        // The division drops the remainder: 1234567890 gives "1,234 M", while 99999999 is still
        // written out as "99,999,999".
        s << n / 1000000ULL << " M";
    }
    return String(s.str());
}

namespace {

bool isScalarValue(std::uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Expects a scalar value, so four bytes are enough. U+20AC takes the three-byte branch and gives
// E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

CompactName::CompactName(const String& text) {
    bool utf8 = true;
    for (wchar_t c : text) utf8 = utf8 && isScalarValue(static_cast<std::uint32_t>(c));
    if (utf8) {
        bytes_.reserve(static_cast<std::size_t>(text.size()));
        for (wchar_t c : text) appendUtf8(bytes_, static_cast<std::uint32_t>(c));
        return;
    }
    // One unit outside the scalar values puts the whole text in raw form: the mark, then each
    // unit's bytes as they lie in memory. Empty text never gets here.
    bytes_.resize(1 + sizeof(wchar_t) * static_cast<std::size_t>(text.size()));
    bytes_[0] = static_cast<char>(RAW_MARK);
    std::memcpy(bytes_.data() + 1, text.begin(), sizeof(wchar_t) * static_cast<std::size_t>(text.size()));
}

String CompactName::toString() const {
    String out;
    if (!isUtf8()) {
        const std::size_t count = (bytes_.size() - 1) / sizeof(wchar_t);
        for (std::size_t i = 0; i < count; ++i) {
            wchar_t c;
            // The units start at offset 1 and so may be misaigned for wchar_t; memcpy reads them
            // regardless.
            std::memcpy(&c, bytes_.data() + 1 + i * sizeof(wchar_t), sizeof(wchar_t));
            out += c;
        }
        return out;
    }
    // Well-formed by construction: a lead byte gives the sequence's length.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data());
    const auto* end = p + bytes_.size();
    while (p < end) {
        std::uint32_t cp = *p++;
        int more = 0;
        // Tested from the highest lead down, since an F0 lead would also pass the lower tests. E2
        // 82 AC starts as 2 with two bytes to follow, becomes 0x82, then 0x20AC.
        if (cp >= 0xF0) {
            cp &= 0x07;
            more = 3;
        } else if (cp >= 0xE0) {
            cp &= 0x0F;
            more = 2;
        } else if (cp >= 0xC0) {
            cp &= 0x1F;
            more = 1;
        }
        for (; more > 0 && p < end; --more) cp = (cp << 6) | (*p++ & 0x3F);
        out += static_cast<wchar_t>(cp);
    }
    return out;
}

} // namespace Nuvela
