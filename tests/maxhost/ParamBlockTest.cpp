/*
 * Exercises parameter blocks through their public calls: defaults, typed reads and writes, keys,
 * tables, accessor and validator callbacks, property access by name, cloning and reset. The
 * fixture builds a new BlockOwner for each test and works on the block it holds, while the
 * accessor and validator are shared between tests and so have their state reset first. Tables of
 * cases run in order against one block, so later rows and the checks after a loop see what earlier
 * rows wrote. The last test makes ownerless blocks from its own descriptor and deletes them
 * itself.
 */
#include <gtest/gtest.h>

#include <climits>
#include <limits>

#include "HostTestSupport.h"

using namespace hosttest;

namespace {

// The owner is the object to delete: pb is borrowed from it and is not deleted separately.
class ParamBlockFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ownerAccessor().calls.clear();
        ownerAccessor().tabSizes.clear();
        ownerAccessor().doubleOnGet = 0;
        ownerAccessor().clampSetId = 0;
        ownerValidator().calls = 0;
        owner = host::create<BlockOwner>(REF_TARGET_CLASS_ID, Class_ID(0x7E57, 2));
        ASSERT_NE(owner, nullptr);
        pb = owner->pblock;
        ASSERT_NE(pb, nullptr);
    }
    void TearDown() override {
        // Animate mode is global. A failed ASSERT between AnimateOn and AnimateOff leaves the test
        // with the mode still on, and the next test would then set keys instead of constants.
        AnimateOff();
        owner->DeleteMe();
    }
    int accessorCalls(const std::string& what, ParamID id) {
        int n = 0;
        for (const auto& c : ownerAccessor().calls) {
            n += c.what == what && c.id == id;
        }
        return n;
    }
    BlockOwner* owner = nullptr;
    IParamBlock2* pb = nullptr;
};

TEST_F(ParamBlockFixture, DefaultsOfEveryType) {
    EXPECT_EQ(pb->GetOwner(), owner);
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloat), 0.25f);
    EXPECT_EQ(pb->GetInt(kInt), 3);
    EXPECT_EQ(pb->GetInt(kBool), 1);
    EXPECT_EQ(pb->GetColor(kColor), Color(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(pb->GetPoint3(kPoint3), Point3(1.f, 2.f, 3.f));
    EXPECT_FLOAT_EQ(pb->GetFloat(kWorld), 10.f);
    EXPECT_EQ(pb->GetAColor(kFrgba), AColor(1.f, 0.5f, 0.25f, 0.75f));
    EXPECT_EQ(pb->GetPoint4(kPoint4), Point4(4.f, 3.f, 2.f, 1.f));
    EXPECT_STREQ(pb->GetStr(kString), L"hello");
    EXPECT_STREQ(pb->GetStr(kFilename), L"");
    EXPECT_EQ(pb->GetTexmap(kTexmap), nullptr);
    EXPECT_EQ(pb->GetMtl(kMtl), nullptr);
    EXPECT_EQ(pb->Count(kNodeTab), 0);
    EXPECT_EQ(pb->Count(kFloatTab), 2);
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloatTab, 0, 1), 0.5f);
    EXPECT_EQ(pb->Count(kIntTab), 1);
    EXPECT_EQ(pb->GetInt(kIntTab), 9);
    EXPECT_TRUE(pb->GetMatrix3(kMatrix).IsIdentity());
    // Descriptor lookups.
    EXPECT_EQ(pb->IDtoIndex(kMatrix), 16);
    EXPECT_EQ(pb->IDtoIndex(999), -1);
    EXPECT_EQ(pb->GetParameterType(kNodeTab), TYPE_INODE_TAB);
    EXPECT_EQ(pb->GetParamDef(kFloat).tooltip, L"A float");
    EXPECT_EQ(pb->GetDesc()->version, 7);
}

TEST_F(ParamBlockFixture, TypedAccessRulesAsATable) {
    struct Case {
        const char* what;
        std::function<BOOL()> call;
        BOOL expected;
    };
    Interval iv = FOREVER;
    float f = -1;
    int i = -1;
    Point3 p;
    const MCHAR* s = nullptr;
    ReferenceTarget* r = nullptr;
    // The lambdas capture by reference and run later, in the loop, so their targets must outlive
    // the table. Ownership is settled per row: the refused material is deleted by the row itself,
    // the accepted map is left to the block.
    const std::vector<Case> cases = {
        {"float read as int", [&] { return pb->GetValue(kFloat, 0, i, iv); }, TRUE},
        {"int read as float", [&] { return pb->GetValue(kInt, 0, f, iv); }, TRUE},
        {"string read as float", [&] { return pb->GetValue(kString, 0, f, iv); }, FALSE},
        {"colour read as point", [&] { return pb->GetValue(kColor, 0, p, iv); }, TRUE},
        {"float read as text", [&] { return pb->GetValue(kFloat, 0, s, iv); }, FALSE},
        {"unknown id", [&] { return pb->GetValue(999, 0, f, iv); }, FALSE},
        {"table index past the end", [&] { return pb->GetValue(kFloatTab, 0, f, iv, 2); }, FALSE},
        {"negative table index", [&] { return pb->GetValue(kFloatTab, 0, f, iv, -1); }, FALSE},
        {"reference read", [&] { return pb->GetValue(kTexmap, 0, r, iv); }, TRUE},
        {"set text on a float", [&] { return pb->SetValue(kFloat, 0, L"x"); }, FALSE},
        {"set a material into a map slot", [&] { auto* m = new TestMtl(); const BOOL ok = pb->SetValue(kTexmap, 0, m); if (!ok) m->DeleteThis(); return ok; }, FALSE},
        {"set a map into a map slot", [&] { return pb->SetValue(kTexmap, 0, new TestMap()); }, TRUE},
        {"set past the table end", [&] { return pb->SetValue(kFloatTab, 0, 1.0f, 5); }, FALSE},
        {"validator refuses", [&] { return pb->SetValue(kInt, 0, -4); }, FALSE},
        {"validator accepts", [&] { return pb->SetValue(kInt, 0, 7); }, TRUE},
        {"validator refuses text", [&] { return pb->SetValue(kString, 0, L"bad name"); }, FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.what;
    }
    EXPECT_EQ(i, 0); // 0.25 as int
    // The second row read the int 3 into f. The failed reads after it, from the string, the
    // unknown id and the two bad indexes, also aim at f, so 3 shows that they leave the output
    // alone.
    EXPECT_FLOAT_EQ(f, 3.f);
    EXPECT_EQ(pb->GetInt(kInt), 7);
    EXPECT_STREQ(pb->GetStr(kString), L"hello");
    EXPECT_GE(ownerValidator().calls, 3);
    EXPECT_NE(pb->GetTexmap(kTexmap), nullptr);
}

TEST_F(ParamBlockFixture, FloatsBeyondTheIntRangeReadAsTheNearestInt) {
    // A float stored in a float parameter reads as an int truncated; written to an int
    // parameter it is rounded. Both are held within the int range, and NaN gives 0.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        int truncated, rounded;
    };
    // The two columns differ just for fractions: 2.6 is cut to 2 but rounded to 3, and -2.6 is cut
    // towards zero to -2 but rounded to -3.
    const Case cases[] = {
        {1e30f, INT_MAX, INT_MAX}, {-1e30f, INT_MIN, INT_MIN}, {inf, INT_MAX, INT_MAX}, {-inf, INT_MIN, INT_MIN},
        {nan, 0, 0},               {2.6f, 2, 3},               {-2.6f, -2, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // SetValue accepts 2.6 here although setProperty refuses 1.5 for the same parameter: the
        // 0..1 range is checked on access by name, not by this call.
        ASSERT_TRUE(pb->SetValue(kFloat, 0, c.value));
        EXPECT_EQ(pb->GetInt(kFloat), c.truncated);
        ASSERT_TRUE(pb->SetValue(kIntTab, 0, c.value, 0));
        EXPECT_EQ(pb->GetInt(kIntTab, 0, 0), c.rounded);
    }
}

TEST_F(ParamBlockFixture, KeysInterpolateLinearlyWithValidity) {
    const TimeValue f10 = 10 * GetTicksPerFrame();
    const TimeValue f20 = 20 * GetTicksPerFrame();
    // Without animate mode a set changes the constant value, valid forever.
    ASSERT_TRUE(pb->SetValue(kWorld, f10, 4.0f));
    Interval iv = FOREVER;
    float v = 0;
    pb->GetValue(kWorld, f20, v, iv);
    EXPECT_FLOAT_EQ(v, 4.f);
    EXPECT_EQ(iv, FOREVER);
    // Animate: setting at frame 10 keys the old value at 0 and the new at 10.
    AnimateOn();
    ASSERT_TRUE(pb->SetValue(kWorld, f10, 8.0f));
    ASSERT_TRUE(pb->SetValue(kWorld, f20, 8.0f));
    AnimateOff();
    EXPECT_EQ(pb->NumKeys(kWorld), 3);
    struct Case {
        TimeValue t;
        float value;
        Interval validity;
    };
    // Between the first two keys the value is 4 + 4 * t / f10, so a quarter of the way gives 5 and
    // half gives 6, each valid for that one tick. Up to the first key the value 4 holds, so -500
    // and 0 share one interval.
    const std::vector<Case> cases = {
        {-500, 4.f, Interval(TIME_NegInfinity, 0)},
        {0, 4.f, Interval(TIME_NegInfinity, 0)},
        {f10 / 4, 5.f, Interval(f10 / 4, f10 / 4)},
        {f10 / 2, 6.f, Interval(f10 / 2, f10 / 2)},
        // Equal keys: the value holds over their whole run, here from frame 10 on.
        {f10, 8.f, Interval(f10, TIME_PosInfinity)},
        {f10 + 3, 8.f, Interval(f10, TIME_PosInfinity)},
        {f20, 8.f, Interval(f10, TIME_PosInfinity)},
        {f20 * 5, 8.f, Interval(f10, TIME_PosInfinity)},
    };
    for (const Case& c : cases) {
        Interval valid = FOREVER;
        float x = 0;
        ASSERT_TRUE(pb->GetValue(kWorld, c.t, x, valid));
        EXPECT_FLOAT_EQ(x, c.value) << c.t;
        EXPECT_EQ(valid, c.validity) << c.t;
    }
    // The block is valid no longer than its narrowest parameter, here kWorld halfway between two
    // keys; no other parameter has been keyed yet.
    EXPECT_EQ(pb->GetValidity(f10 / 2), Interval(f10 / 2, f10 / 2));
    // A set without animate moves every key by the difference.
    ASSERT_TRUE(pb->SetValue(kWorld, f20, 10.0f));
    EXPECT_FLOAT_EQ(pb->GetFloat(kWorld, 0), 6.f);
    EXPECT_FLOAT_EQ(pb->GetFloat(kWorld, f20), 10.f);
    // Integer and colour keys.
    AnimateOn();
    // The defaults become the keys at time 0, so halfway kInt is (3 + 13) / 2 = 8, red is (0.1 +
    // 1) / 2 = 0.55 and blue is (0.3 + 1) / 2 = 0.65.
    pb->SetValue(kInt, f10, 13);
    pb->SetValue(kColor, f10, Color(1.f, 1.f, 1.f));
    AnimateOff();
    EXPECT_EQ(pb->GetInt(kInt, f10 / 2), 8);
    const Color c = pb->GetColor(kColor, f10 / 2);
    EXPECT_NEAR(c.r, 0.55f, 1e-6);
    EXPECT_NEAR(c.b, 0.65f, 1e-6);
    // Parameters without the animatable flag never get keys.
    AnimateOn();
    pb->SetValue(kBool, f10, 0);
    AnimateOff();
    EXPECT_EQ(pb->NumKeys(kBool), 0);
}

TEST_F(ParamBlockFixture, TablesAndTheirAccessorCalls) {
    int live = 0;
    auto* n1 = new TestNode();
    auto* n2 = new TestNode();
    auto* n3 = new TestNode();
    (void)live;
    INode* nodes[] = {n1, n2, n3};
    // Append returns the index of the first new entry: 0 for the empty node table here, 2 further
    // down for kFloatTab, which starts with two defaults.
    EXPECT_EQ(pb->Append(kNodeTab, 3, nodes), 0);
    EXPECT_EQ(pb->Count(kNodeTab), 3);
    EXPECT_EQ(pb->GetINode(kNodeTab, 0, 1), n2);
    // An entry is a reference, so the node gains a dependent. Deleting the entry drops the
    // reference but not the node, which the test deletes itself at the end.
    EXPECT_EQ(n2->NumDependents(), 1);
    EXPECT_TRUE(pb->Delete(kNodeTab, 1, 1));
    EXPECT_EQ(pb->Count(kNodeTab), 2);
    EXPECT_EQ(pb->GetINode(kNodeTab, 0, 1), n3);
    EXPECT_TRUE(pb->SetCount(kNodeTab, 4));
    EXPECT_EQ(pb->GetINode(kNodeTab, 0, 3), nullptr);
    // Entries 3 and 4 are asked for but the last index is 3, so the call is refused.
    EXPECT_FALSE(pb->Delete(kNodeTab, 3, 2));
    EXPECT_FALSE(pb->SetCount(kFloat, 3)); // not a table
    // Deleting a node clears its entry and reports it.
    n3->DeleteMe();
    EXPECT_EQ(pb->GetINode(kNodeTab, 0, 1), nullptr);
    const float w[] = {0.1f, 0.2f};
    EXPECT_EQ(pb->Append(kFloatTab, 2, w), 2);
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloatTab, 0, 3), 0.2f);
    const MCHAR* names[] = {L"a", L"b"};
    EXPECT_EQ(pb->Append(kStringTab, 2, names), 0);
    EXPECT_STREQ(pb->GetStr(kStringTab, 0, 1), L"b");
    std::vector<std::pair<int, int>> tabCalls; // (code, count) of the node table
    for (const auto& c : ownerAccessor().calls) {
        if (c.what == "tab" && c.id == kNodeTab) {
            tabCalls.emplace_back(c.code, c.count);
        }
    }
    // The refused Delete leaves no record. For tab_setcount the count is the new size, 4, while
    // for append and delete it is the number of entries added or removed.
    const std::vector<std::pair<int, int>> expected = {
        {tab_append, 3}, {tab_delete, 1}, {tab_setcount, 4}, {tab_ref_deleted, 1}};
    EXPECT_EQ(tabCalls, expected);
    n1->DeleteMe();
    n2->DeleteMe();
}

TEST_F(ParamBlockFixture, AccessorSetGetAndResetAll) {
    ownerAccessor().clampSetId = kFloat;
    ownerAccessor().clampSetTo = 0.5f;
    ASSERT_TRUE(pb->SetValue(kFloat, 0, 0.9f));
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloat), 0.5f); // the accessor changed the stored value
    EXPECT_EQ(accessorCalls("set", kFloat), 1);
    EXPECT_GE(accessorCalls("get", kFloat), 1);
    // With doubling on, the stored 0.5 reads as 1.0: the get callback alters what the caller
    // receives. It is switched off again so that later reads show the plain value.
    ownerAccessor().doubleOnGet = kFloat;
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloat), 1.0f);
    ownerAccessor().doubleOnGet = 0;
    const int changesBefore = owner->changes;
    pb->SetValue(kString, 0, L"changed");
    EXPECT_EQ(owner->changes, changesBefore + 1);
    EXPECT_EQ(pb->LastNotifyParamID(), kString);
    pb->SetValue(kTexmap, 0, new TestMap());
    // Cleared so that the counts below come from ResetAll alone: one set call for a single value
    // and one per entry for the two-entry table.
    ownerAccessor().calls.clear();
    pb->ResetAll();
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloat), 0.25f);
    EXPECT_STREQ(pb->GetStr(kString), L"hello");
    EXPECT_EQ(pb->GetTexmap(kTexmap), nullptr);
    EXPECT_EQ(pb->Count(kFloatTab), 2);
    EXPECT_EQ(accessorCalls("set", kFloat), 1);
    EXPECT_EQ(accessorCalls("set", kString), 1);
    EXPECT_EQ(accessorCalls("set", kFloatTab), 2);
    ownerAccessor().calls.clear();
    pb->ResetAll(TRUE, FALSE);
    EXPECT_EQ(accessorCalls("set", kFloat), 0);
}

TEST_F(ParamBlockFixture, PropertiesByInternalName) {
    std::wstring error;
    FPValue v;
    // Names are matched without regard to case: the table below reaches the same parameter as
    // floatValue.
    ASSERT_TRUE(host::getProperty(owner, L"FloatValue", v, 0, 0, &error)) << std::string(error.begin(), error.end());
    EXPECT_EQ(v.type, TYPE_FLOAT);
    EXPECT_FLOAT_EQ(v.f, 0.25f);
    ASSERT_TRUE(host::getProperty(owner, L"colorValue", v));
    EXPECT_EQ(*v.p, Point3(0.1f, 0.2f, 0.3f));
    ASSERT_TRUE(host::getProperty(owner, L"boolValue", v));
    EXPECT_EQ(v.type, TYPE_BOOL);

    struct Case {
        const wchar_t* name;
        FPValue value;
        bool ok;
    };
    FPValue colour;
    colour.LoadPoint3(Point3(1.f, 0.f, 0.f));
    // Refused rows follow an accepted one for the same property, so the checks after the loop also
    // prove that a refusal keeps the earlier value: 0.75 survives 1.5, 7 survives -3 and 1000, and
    // the label survives a number.
    const std::vector<Case> cases = {
        {L"floatValue", FPValue(0.75f), true},
        {L"floatValue", FPValue(1.5f), false},   // outside 0..1
        {L"intValue", FPValue(7), true},
        {L"intValue", FPValue(-3), false},       // validator refuses
        {L"intValue", FPValue(1000), false},     // outside the range
        {L"label", FPValue(L"renamed"), true},
        {L"label", FPValue(2), false},           // wrong kind
        {L"colorValue", colour, true},
        {L"noSuchProperty", FPValue(1), false},
        {L"obsoleteParam", FPValue(1), false},   // removed parameters are not properties
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_EQ(host::setProperty(owner, c.name, c.value, 0, 0, &error), c.ok) << std::string(c.name, c.name + wcslen(c.name));
        EXPECT_EQ(error.empty(), c.ok);
    }
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloat), 0.75f);
    EXPECT_EQ(pb->GetInt(kInt), 7);
    EXPECT_STREQ(pb->GetStr(kString), L"renamed");
    EXPECT_EQ(pb->GetColor(kColor), Color(1.f, 0.f, 0.f));
}

TEST_F(ParamBlockFixture, CloneCopiesValuesAndClonesMaps) {
    auto* map = new TestMap();
    auto* node = new TestNode();
    pb->SetValue(kTexmap, 0, map);
    pb->Append(kNodeTab, 1, reinterpret_cast<INode**>(&node));
    pb->SetValue(kFloat, 0, 0.6f);
    // Cloning the owner takes the block along: the copy gets its own block and its own map, and
    // the new block names the copy as its owner.
    auto* copy = static_cast<BlockOwner*>(CloneRefHierarchy(owner));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->pblock, pb);
    EXPECT_FLOAT_EQ(copy->pblock->GetFloat(kFloat), 0.6f);
    EXPECT_NE(copy->pblock->GetTexmap(kTexmap), nullptr);
    EXPECT_NE(copy->pblock->GetTexmap(kTexmap), map);
    EXPECT_EQ(copy->pblock->GetINode(kNodeTab), node); // nodes are shared, not cloned
    copy->pblock->SetValue(kFloat, 0, 0.1f);
    EXPECT_FLOAT_EQ(pb->GetFloat(kFloat), 0.6f);
    EXPECT_EQ(copy->pblock->GetOwner(), copy);
    // Deleting the copy must leave the shared node alive, since the original block still refers to
    // it and the test uses it on the next line.
    copy->DeleteMe();
    node->DeleteMe();
}

// A block whose values are held out of line: keys, texts, a matrix and a bitmap, plain and in
// tables.
ParamBlockDesc2& outOfLineDesc() {
    // Built on the first call and kept until the process ends, so the descriptor outlives the
    // blocks made from it.
    static ParamBlockDesc2* desc = [] {
        auto* d = new ParamBlockDesc2(1, L"OutOfLinePb", 0, nullptr, 0);
        d->AddParam(0, L"amount", TYPE_FLOAT, P_ANIMATABLE, 0).Default(1.f);
        d->AddParam(1, L"label", TYPE_STRING, 0, 0).Default(L"a default too long to be held inline");
        d->AddParam(2, L"frame", TYPE_MATRIX3, 0, 0);
        d->AddParam(3, L"picture", TYPE_BITMAP, 0, 0);
        d->AddParam(4, L"weights", TYPE_FLOAT_TAB, P_ANIMATABLE | P_VARIABLE_SIZE, 0).TabSize(2).Default(0.5f);
        d->AddParam(5, L"names", TYPE_STRING_TAB, P_VARIABLE_SIZE, 0).TabSize(0);
        return d;
    }();
    return *desc;
}

TEST(ParamBlockCopies, CloneAndAssignKeepKeysTextsMatrixAndBitmap) {
    // Passing nullptr makes a block without an owner, so the test has to delete it, as it does
    // with the two copies.
    IParamBlock2* pb = CreateParameterBlock2(&outOfLineDesc(), nullptr);
    AnimateOn();
    // Setting 3 at 1600 also keys the default 1 at time 0, which gives 2 at 800. In the table just
    // entry 1 is keyed, 0.5 at 0 and 2 at 800, so at 400 it reads 1.25 while entry 0 stays at 0.5.
    pb->SetValue(0, 1600, 3.f);
    pb->SetValue(4, 800, 2.f, 1);
    AnimateOff();
    pb->SetValue(1, 0, L"a label longer than any string held inline");
    Matrix3 m = RotateZMatrix(0.5f);
    m.SetTrans(Point3(1.f, 2.f, 3.f));
    pb->SetValue(2, 0, m);
    PBBitmap picture {BitmapInfo(L"/maps/picture.exr")};
    pb->SetValue(3, 0, &picture);
    const MCHAR* names[] = {L"first", L"second"};
    pb->Append(5, 2, names);

    auto bitmapOf = [](IParamBlock2* block) {
        PBBitmap* b = nullptr;
        Interval iv = FOREVER;
        EXPECT_TRUE(block->GetValue(3, 0, b, iv));
        return b;
    };
    // Runs twice on each copy, before and after the original changes, so it compares with fixed
    // values and not with pb. A failed ASSERT_NE returns from this lambda alone, and the test goes
    // on with the next copy.
    auto expectCopied = [&](IParamBlock2* copy, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(copy->NumKeys(0), 2);
        EXPECT_FLOAT_EQ(copy->GetFloat(0, 800), 2.f);
        EXPECT_EQ(copy->NumKeys(4, 1), 2);
        EXPECT_FLOAT_EQ(copy->GetFloat(4, 400, 1), 1.25f);
        EXPECT_FLOAT_EQ(copy->GetFloat(4, 400, 0), 0.5f);
        EXPECT_STREQ(copy->GetStr(1), L"a label longer than any string held inline");
        EXPECT_TRUE(copy->GetMatrix3(2).Equals(m, 0.f));
        PBBitmap* b = bitmapOf(copy);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b, &picture);
        EXPECT_STREQ(b->bi.Name(), L"/maps/picture.exr");
        EXPECT_EQ(copy->Count(5), 2);
        EXPECT_STREQ(copy->GetStr(5, 0, 1), L"second");
    };
    auto* clone = static_cast<IParamBlock2*>(CloneRefHierarchy(pb));
    ASSERT_NE(clone, nullptr);
    expectCopied(clone, "clone");
    IParamBlock2* assigned = CreateParameterBlock2(&outOfLineDesc(), nullptr);
    assigned->Assign(pb);
    expectCopied(assigned, "assigned");

    // The copies are their own: changing the original leaves them as they were.
    pb->SetValue(1, 0, L"");
    pb->SetValue(3, 0, static_cast<PBBitmap*>(nullptr));
    pb->RemoveKeys(0);
    pb->SetValue(2, 0, Matrix3());
    pb->SetValue(5, 0, L"renamed", 1);
    expectCopied(clone, "clone after the original changed");
    expectCopied(assigned, "assigned after the original changed");
    // Shows that the changes to pb took effect; had they not, unchanged copies would prove
    // nothing.
    EXPECT_STREQ(pb->GetStr(1), L"");
    EXPECT_EQ(bitmapOf(pb), nullptr);
    EXPECT_EQ(pb->NumKeys(0), 0);

    // A reset drops keys, texts, matrix and bitmap alike.
    clone->ResetAll(FALSE, FALSE);
    EXPECT_EQ(clone->NumKeys(0), 0);
    EXPECT_FLOAT_EQ(clone->GetFloat(0, 800), 1.f);
    EXPECT_STREQ(clone->GetStr(1), L"a default too long to be held inline");
    EXPECT_TRUE(clone->GetMatrix3(2).IsIdentity());
    EXPECT_EQ(bitmapOf(clone), nullptr);
    // Tables return to the size in the descriptor: weights keeps its two entries, now without
    // keys, and names loses the two that were appended.
    EXPECT_EQ(clone->Count(4), 2);
    EXPECT_EQ(clone->NumKeys(4, 1), 0);
    EXPECT_EQ(clone->Count(5), 0);
    for (IParamBlock2* b : {pb, clone, assigned}) {
        b->DeleteMe();
    }
}

} // namespace
