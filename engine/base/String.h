#pragma once
#include <cstdint>
#include <string>

#include "api/Export.h"
#include "Stack.h"

namespace Nuvela {

// Wide text with a cached narrow (UTF-8) copy, rebuilt on demand.
class String : public Object {
public:
    String() = default;
    NUVELA_API String(const char* narrow);      // NOLINT(google-explicit-constructor)
    NUVELA_API String(const wchar_t* wide);     // NOLINT(google-explicit-constructor)
    String(const wchar_t* wide, int count);
    NUVELA_API explicit String(const std::string& narrow);
    NUVELA_API explicit String(const std::wstring& wide);
    String(const String&) = default;
    String(String&&) noexcept = default;
    String& operator=(const String&) = default;
    String& operator=(String&&) noexcept = default;

    int size() const { return wide_.size(); }
    bool empty() const { return wide_.size() == 0; }
    wchar_t operator[](int i) const { return wide_[i]; }
    wchar_t& operator[](int i) { return wide_[i]; }
    const wchar_t* begin() const { return wide_.begin(); }
    const wchar_t* end() const { return wide_.end(); }

    // Refreshes the narrow copy and returns it (zero-terminated).
    const char* updateNarrow();
    // Zero-terminated wide view; the zero sits past the size.
    NUVELA_API const wchar_t* wideZ();
    // The narrow copy as it stands (may be stale or empty).
    const Stack<char>& narrowCache() const { return narrow_; }
    const Stack<wchar_t>& wideStack() const { return wide_; }

    NUVELA_API std::string toNarrow() const;
    std::wstring toWide() const { return std::wstring(wide_.begin(), wide_.end()); }

    NUVELA_API String& operator+=(const String& other);
    NUVELA_API String& operator+=(const wchar_t* other);
    String& operator+=(wchar_t c) {
        wide_.push(c);
        return *this;
    }
    // Appends a narrow character (converted as one code unit).
    String& appendNarrow(char c);

    String substring(int start, int count) const;
    NUVELA_API void trim();

    NUVELA_API bool operator==(const String& other) const;
    bool operator!=(const String& other) const { return !(*this == other); }
    bool operator==(const wchar_t* other) const;
    bool operator==(const char* other) const { return *this == String(other); }
    // The shorter text first; texts of equal length by their UTF-16 code units from the first
    // ("10.0.0.9" before "10.0.0.10").
    bool operator<(const String& other) const;

    void clear() { wide_.resize(0); }

private:
    Stack<wchar_t> wide_;
    Stack<char> narrow_;
};

NUVELA_API String operator+(const String& a, const String& b);
NUVELA_API String operator+(const char* a, const String& b);
NUVELA_API String operator+(const String& a, const char* b);
NUVELA_API String operator+(const String& a, const wchar_t* b);

// A name held in as few bytes as the text allows: UTF-8 in a std::string, so that a short name
// (up to 15 bytes) needs no storage of its own. Text with code units that are no Unicode
// scalar value (lone surrogates, values past U+10FFFF) is kept unit for unit instead, so that
// every String comes back exactly as it was given.
class CompactName {
public:
    CompactName() = default;
    explicit CompactName(const String& text);

    // The text as it was given.
    String toString() const;
    // True when bytes() is the text's UTF-8 (every code unit a scalar value).
    bool isUtf8() const { return bytes_.empty() || static_cast<unsigned char>(bytes_[0]) != RAW_MARK; }
    // The UTF-8 bytes when isUtf8(), else the raw form.
    const std::string& bytes() const { return bytes_; }

private:
    // Leads the raw form; never a byte of UTF-8.
    static constexpr unsigned char RAW_MARK = 0xFF;
    std::string bytes_;
};

// Number text in the "C" locale.
struct Str {
    NUVELA_API static String fromInt(std::int32_t v);
    NUVELA_API static String fromUnsigned(std::uint64_t v);
    NUVELA_API static String fromFloat(float v);
    static String fromDouble(double v);
    static String fromNarrow(const std::string& s);
    static String fromVec3(float x, float y, float z);
    // Thousands grouped by ','; from 100,000,000 on, millions followed by " M".
    NUVELA_API static String getFormatted(std::uint64_t n);
};

} // namespace Nuvela
