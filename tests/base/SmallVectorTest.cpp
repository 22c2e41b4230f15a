/*
 * Checks an int array that holds up to two elements inside itself and moves them to the heap from
 * the third on. Each test compares the contents with a std::vector, and most also ask where the
 * elements are held. Nearly every test builds its arrays with filled(), so insertion has to work
 * before the results for copying, moving and clearing mean anything.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/SmallVector.h"

using namespace Nuvela;

namespace {

using Small = SmallVector<int, 2>;

std::vector<int> contents(const Small& v) { return std::vector<int>(v.begin(), v.end()); }

// Whether the elements are held inside the array object itself.
bool heldInPlace(const Small& v) {
    const auto* self = reinterpret_cast<const char*>(&v);
    const auto* first = reinterpret_cast<const char*>(v.begin());
    return first >= self && first < self + sizeof v;
}

// 1 .. n inserted at the front, the end and the middle in turn.
Small filled(int n) {
    Small v;
    for (int i = 1; i <= n; ++i) {
        // The position is worked out afresh each turn, since an insertion may move the elements.
        // filled(5) goes 1, then 1 2, then 1 3 2, then 4 1 3 2, then 4 1 3 2 5.
        const int* at = i % 3 == 1 ? v.begin() : i % 3 == 2 ? v.end() : v.begin() + v.size() / 2;
        v.insert(at, i);
    }
    return v;
}

} // namespace

TEST(SmallVector, InsertsInPlaceThenOnTheHeap) {
    Small v;
    EXPECT_EQ(v.size(), 0);
    EXPECT_EQ(v.begin(), v.end());
    EXPECT_EQ(*v.insert(v.end(), 20), 20);
    EXPECT_EQ(*v.insert(v.begin(), 10), 10);
    EXPECT_EQ(contents(v), (std::vector<int>{10, 20}));
    EXPECT_TRUE(heldInPlace(v));
    // The third element no longer fits in place, so all three end up on the heap.
    EXPECT_EQ(*v.insert(v.begin() + 1, 15), 15);
    EXPECT_EQ(contents(v), (std::vector<int>{10, 15, 20}));
    EXPECT_FALSE(heldInPlace(v));
    for (int i = 0; i < 20; ++i) v.insert(v.end(), 100 + i); // the heap grows again
    ASSERT_EQ(v.size(), 23);
    EXPECT_EQ(v.begin()[3], 100);
    EXPECT_EQ(v.end()[-1], 119);
    EXPECT_EQ(contents(filled(5)), (std::vector<int>{4, 1, 3, 2, 5}));
}

// An element of the array inserted into it while it moves to a larger store.
TEST(SmallVector, InsertsItsOwnElementWhileGrowing) {
    for (int n : {2, 4}) {
        Small v = filled(n);
        // The expected contents come from this copy, which stays intact whatever the insertion
        // does to v.
        const std::vector<int> before = contents(v);
        v.insert(v.begin(), v.end()[-1]);
        std::vector<int> expected = before;
        expected.insert(expected.begin(), before.back());
        EXPECT_EQ(contents(v), expected) << n << " elements";
    }
}

TEST(SmallVector, CopiesAreIndependent) {
    for (int n : {0, 2, 3, 9}) {
        const Small source = filled(n);
        Small copy(source);
        EXPECT_EQ(contents(copy), contents(source)) << n;
        EXPECT_EQ(heldInPlace(copy), n <= 2) << n;
        copy.insert(copy.begin(), -1);
        EXPECT_EQ(contents(source), contents(filled(n))) << n;
        // Assigned over both kinds of store.
        for (int m : {1, 7}) {
            // Targets of 1 and 7 elements against sources of 0, 2, 3 and 9 give every pairing of
            // in-place and heap stores.
            Small target = filled(m);
            target = source;
            EXPECT_EQ(contents(target), contents(source)) << n << " over " << m;
        }
    }
    Small self = filled(5);
    const Small& alias = self;
    // Assignment to itself: freeing the old store before reading the source would lose the
    // elements.
    self = alias;
    EXPECT_EQ(contents(self), contents(filled(5)));
}

TEST(SmallVector, MovesTakeTheHeapAndLeaveTheSourceEmpty) {
    for (int n : {2, 6}) {
        Small source = filled(n);
        // For two elements this points into source itself, so the address is compared only for the
        // larger size.
        const int* heap = source.begin();
        Small moved(std::move(source));
        EXPECT_EQ(contents(moved), contents(filled(n))) << n;
        if (n > 2) {
            EXPECT_EQ(moved.begin(), heap) << n;
        }
        EXPECT_EQ(source.size(), 0) << n;
        EXPECT_TRUE(heldInPlace(source)) << n;
        source.insert(source.end(), 7); // the source is usable again
        EXPECT_EQ(contents(source), (std::vector<int>{7}));
        for (int m : {1, 7}) {
            Small target = filled(m);
            target = std::move(moved);
            EXPECT_EQ(contents(target), contents(filled(n))) << n << " over " << m;
            // Hands the elements back so that the next m starts from the same contents.
            moved = std::move(target);
        }
    }
}

TEST(SmallVector, ClearGoesBackInPlace) {
    for (int n : {1, 5}) {
        Small v = filled(n);
        v.clear();
        EXPECT_EQ(v.size(), 0) << n;
        EXPECT_TRUE(heldInPlace(v)) << n;
        v.insert(v.end(), 3);
        v.insert(v.begin(), 1);
        v.insert(v.end(), 4);
        EXPECT_EQ(contents(v), (std::vector<int>{1, 3, 4})) << n;
    }
}
