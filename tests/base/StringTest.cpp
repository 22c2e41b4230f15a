/*
 * Checks the base layer: the growing Stack, the wide String with its narrow copy, number texts,
 * exceptions and owned pointers. String keeps its text in a wide stack and fills a separate narrow
 * cache on updateNarrow(), so several tests look at sizes and capacities that include the
 * terminator. Exact capacities and message texts are part of what is checked, so a change of
 * growth rule or wording shows up here.
 */
#include <gtest/gtest.h>

#include "base/Exception.h"
#include "io/BinaryStream.h"
#include "base/String.h"

using namespace Nuvela;

namespace {

// Counts destructor runs in a static that all objects share, so a test must reset it before
// counting.
struct Counted : Polymorphic {
    static int destroyed;
    ~Counted() override { ++destroyed; }
};
int Counted::destroyed = 0;
struct Derived : Counted {
    static int derivedDestroyed;
    ~Derived() override { ++derivedDestroyed; }
};
int Derived::derivedDestroyed = 0;

} // namespace

TEST(Stack, GrowthRule) {
    Stack<int> s;
    // A full stack doubles: the fifth push finds four slots taken and goes to 8, the ninth goes
    // from 8 to 16.
    int expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        s.push(i);
        EXPECT_EQ(s.capacity(), expected[i]) << i;
        EXPECT_EQ(s.size(), i + 1);
    }
    Stack<int> five(5);
    // A reservation takes the larger of the request and twice the old capacity: 12 beats 10 here,
    // while the request for 7 below ends at 10.
    five.reserve(12);
    EXPECT_EQ(five.capacity(), 12);
    Stack<int> five2(5);
    five2.reserve(7);
    EXPECT_EQ(five2.capacity(), 10);
}

TEST(Stack, ReallocateKeepsSizeAndFreesAtZero) {
    Stack<int> s;
    for (int i = 0; i < 3; ++i) s.push(i * 10);
    s.reallocate(8);
    EXPECT_EQ(s.size(), 3);
    EXPECT_EQ(s.capacity(), 8);
    EXPECT_EQ(s[2], 20);
    s.reallocate(0);
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_EQ(s.data(), nullptr);
    // Freeing a stack that has no store any more must be harmless.
    s.reallocate(0);
    EXPECT_EQ(s.data(), nullptr);
}

TEST(Stack, RemoveRangeClipsAndCopiesKeepCapacity) {
    Stack<int> s;
    for (int i = 0; i < 6; ++i) s.push(i);
    // Ten elements from index 4 reach past the end, so the range is cut to the two that exist. The
    // next call takes out 1 and 2 and leaves 0 and 3.
    s.remove(4, 10);
    ASSERT_EQ(s.size(), 4);
    s.remove(1, 2);
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 3);
    Stack<int> copy(s);
    EXPECT_EQ(copy.capacity(), s.capacity());
    EXPECT_EQ(copy.size(), 2);
    Stack<int> empty;
    Stack<int> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.data(), nullptr);
    // Assignment takes over the capacity as well as the elements, so the old store is given up.
    copy = empty;
    EXPECT_EQ(copy.capacity(), 0);
    EXPECT_EQ(copy.size(), 0);
}

TEST(Stack, HoldsNonTrivialElements) {
    Stack<String> names;
    for (int i = 0; i < 20; ++i) names.push(Str::fromInt(i));
    Stack<String> copy = names;
    // The remaining strings slide down ten places, and the copy must still hold its own twenty.
    names.remove(0, 10);
    EXPECT_EQ(names[0], String("10"));
    EXPECT_EQ(copy[19], String("19"));
}

TEST(String, NarrowAndWideCopies) {
    String empty;
    EXPECT_STREQ(empty.updateNarrow(), "");
    // The single element is the terminator, which the cache counts although size() of the string
    // does not.
    EXPECT_EQ(empty.narrowCache().size(), 1);

    String ab = "ab" + String("cd");
    EXPECT_EQ(ab.size(), 4);
    EXPECT_EQ(ab, String(L"abcd"));
    // Joining and comparing work on the wide text and leave the narrow cache empty.
    EXPECT_EQ(ab.narrowCache().size(), 0);
    EXPECT_STREQ(ab.updateNarrow(), "abcd");
    EXPECT_EQ(ab.narrowCache().size(), 5);

    // The literal is split before the e because a hex escape would otherwise swallow it as another
    // digit. Eleven bytes decode to seven characters.
    String utf("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
    EXPECT_EQ(utf.size(), 7);
    EXPECT_EQ(utf[2], L'\u00fc');
    EXPECT_STREQ(utf.updateNarrow(), "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");

    String fromNarrow("xyz");
    // Three letters and room for the terminator. Asking for the terminated text must not make
    // size() count it.
    EXPECT_EQ(fromNarrow.wideStack().capacity(), 4);
    EXPECT_EQ(fromNarrow.size(), 3);
    EXPECT_EQ(std::wstring(fromNarrow.wideZ()), L"xyz");
    EXPECT_EQ(fromNarrow.size(), 3);
}

TEST(String, SubstringAndTrim) {
    String s("hello world");
    // A count past the end is cut; a start at or past the end, or a count of zero, gives an empty
    // string.
    EXPECT_EQ(s.substring(6, 100), String("world"));
    EXPECT_EQ(s.substring(0, 5), String("hello"));
    EXPECT_EQ(s.substring(11, 3).size(), 0);
    EXPECT_EQ(s.substring(20, 3).size(), 0);
    EXPECT_EQ(s.substring(3, 0).size(), 0);

    struct Case { const char* in; const char* out; };
    Case cases[] = {{"  a b \t\r\n", "a b"}, {"\n\t\v\f\r ", ""}, {"x", "x"}, {"", ""}, {" x", "x"}};
    for (const auto& c : cases) {
        String t(c.in);
        t.trim();
        EXPECT_EQ(t, String(c.out)) << c.in;
    }
    // trim() changes the wide text alone, so the narrow cache still shows the text from before,
    // trailing space included.
    String stale("ab ");
    stale.updateNarrow();
    stale.trim();
    EXPECT_EQ(stale.size(), 2);
    EXPECT_STREQ(stale.narrowCache().data(), "ab ");
}

TEST(String, OrderIsShorterFirstThenByCodeUnits) {
    struct Case { const wchar_t* a; const wchar_t* b; bool less; };
    const Case cases[] = {
        {L"10.0.0.9", L"10.0.0.10", true},  // shorter first, whatever the letters
        {L"10.0.0.10", L"10.0.0.9", false},
        {L"zz", L"aaa", true},
        {L"", L"a", true},
        {L"abc", L"abd", true},             // equal length: by code units from the first
        {L"abd", L"abc", false},
        {L"B", L"a", true},                 // code units, not letter case
        {L"é", L"z", false},
        {L"same", L"same", false},          // equal texts are not less than each other
        {L"", L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(String(c.a) < String(c.b), c.less) << String(c.a).toNarrow() << " < " << String(c.b).toNarrow();
}

TEST(Str, NumberTexts) {
    struct Case { std::uint64_t n; const char* text; };
    // Below 100,000,000 the number is written in full. From there on it is cut, not rounded, to
    // whole millions: 1234567890123 gives 1,234,567 although the rest is 890,123.
    Case cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {99999999, "99,999,999"},
                    {100000000, "100 M"}, {1234567890123ULL, "1,234,567 M"}};
    for (const auto& c : cases) EXPECT_EQ(Str::getFormatted(c.n).toNarrow(), c.text) << c.n;

    EXPECT_EQ(Str::fromVec3(1.f, 0.5f, -2.f).toNarrow(), "1 0.5 -2");
    EXPECT_EQ(Str::fromFloat(0.1f).toNarrow(), "0.1");
    // Floats are written with six significant digits, so 1234567 loses its last one.
    EXPECT_EQ(Str::fromFloat(1234567.f).toNarrow(), "1.23457e+06");
    EXPECT_EQ(Str::fromInt(-42).toNarrow(), "-42");
    EXPECT_EQ(Str::fromUnsigned(18446744073709551615ULL).toNarrow(), "18446744073709551615");
    EXPECT_EQ(Str::fromDouble(2.5).toNarrow(), "2.5");
}

TEST(Exception, TextsCodesAndCopies) {
    Exception file = makeFileException(String("/tmp/x.conf"));
    EXPECT_STREQ(file.what(), "Cannot open/read/write file '/tmp/x.conf'");
    EXPECT_EQ(file.getCode(), 456);

    auto* first = new Exception(String("boom"), 123);
    Exception copy(*first);
    // The original goes before the copy is read, so a copy that merely pointed at its text would
    // fail here.
    delete first;
    EXPECT_STREQ(copy.what(), "boom");
    EXPECT_EQ(copy.getCode(), 123);

    // Every check names its unit below the core's source folder; the text is always the same form.
    try {
        // The message puts a fixed prefix before the unit and turns its slashes into backslashes.
        // FAIL() is reached only if nothing is thrown.
        NUVELA_STOP("misc/io/ConfParser", 104);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage(), String("STOP@NuvelaCore\\misc\\io\\ConfParser(104)"));
        EXPECT_EQ(e.getCode(), 123);
    }
    try {
        NUVELA_STOP("core/Core", 344);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "STOP@NuvelaCore\\core\\Core(344)");
    }
    EXPECT_THROW(BinaryStream::throwCorrupt(), Exception);
}

TEST(Memory, AllocatorAndOwnedPointers) {
    nuvelaFree(nullptr);
    try {
        nuvelaMalloc(~0ULL);
        FAIL();
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    Counted* p = nullptr;
    deleteOwned(p);
    Counted::destroyed = Derived::derivedDestroyed = 0;
    // Deleted through a base pointer, so both counters reach 1 only if the virtual destructor runs
    // the derived part too. The pointer is then null, which makes the second call do nothing.
    p = new Derived;
    deleteOwned(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Counted::destroyed, 1);
    EXPECT_EQ(Derived::derivedDestroyed, 1);
    deleteOwned(p);
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST(String, InvalidUtf8BecomesReplacementCharacter) {
    struct Case { const char* bytes; int size; };
    // An overlong zero, a surrogate, a value above U+10FFFF, a sequence cut short and a byte that
    // UTF-8 never uses. The size only labels failures.
    Case cases[] = {{"\xC0\x80", 2}, {"\xED\xA0\x80", 3}, {"\xF4\x90\x80\x80", 4}, {"\xE2\x82", 2}, {"\xFF", 1}};
    for (const auto& c : cases) {
        String s(c.bytes);
        ASSERT_GE(s.size(), 1) << c.size;
        EXPECT_EQ(s[0], L'\xFFFD') << c.size;
        // The overlong zero must not decode to a real zero, which would end the text early for
        // code that reads up to a terminator.
        for (int i = 0; i < s.size(); ++i) EXPECT_NE(s[i], L'\0');
    }
}
