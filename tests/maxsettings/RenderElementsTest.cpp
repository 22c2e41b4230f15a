/*
 * Exercises the plug-in's render elements from class catalogue to user interface: what each class
 * reports, how an element is created, named, reset, copied and saved, what it writes into a render
 * pass record, and how its rollout controls change it. Tests address an element by its catalogue
 * index, so the order of the catalogue is shared by all the case tables. An element's name, image
 * and options sit in its parameter block, which is why many tests write to the block and read
 * through the element, or the reverse. Elements come from create() and are released by Owned.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Bitmap.h"
#include "ChunkIO.h"
#include "FunctionPublishing.h"
#include "Scripting.h"
#include "CustomControls.h"
#include "MaxWin.h"
#include "ParamMap2.h"
#include "components/renderPasses/RenderPass.h"
#include "base/Exception.h"
#include "renderElements/RenderElements.h"

using namespace Nuvela;

namespace {

// What a class must report about itself; passType is the text a pass record starts with, and
// rollout tells whether the block builds its own user interface.
struct CatalogueRow {
    const char* name;
    Class_ID id;
    const char* passType;
    const wchar_t* block;
    bool rollout;
};

// The position in this table is the index used throughout the tests below. The spelling of the
// pass types is exact: elements 0 to 5 use "components", while element 10 uses "Components". Class
// ids are what a scene file uses to find the class again, so a changed id would cut existing
// scenes off from it.
const CatalogueRow CATALOGUE[RENDER_ELEMENT_COUNT] = {
    {"NESSENTIAL_Direct", Class_ID(0x65CC627C, 0x68029ED1), "components", L"directPb", false},
    {"NESSENTIAL_Indirect", Class_ID(0x65CC637C, 0x680A5ED1), "components", L"indirectPb", false},
    {"NESSENTIAL_Reflect", Class_ID(0x65CC657C, 0x68EEEED1), "components", L"reflectPb", false},
    {"NESSENTIAL_Refract", Class_ID(0x65CC677C, 0x6802FFD1), "components", L"refractPb", false},
    {"NESSENTIAL_Translucency", Class_ID(0x65CC627C, 0x68A25ED1), "components", L"translucencyPb", false},
    {"NESSENTIAL_Emission", Class_ID(0x655DA27C, 0x680D5ED1), "components", L"EmissionPb", false},
    {"NMasking_WireColor", Class_ID(0x65CC627C, 0x68025ED1), "texmap", L"wireColorPb", false},
    {"NMasking_ID", Class_ID(0x065CDEDC, 0x87525EE1), "id", L"idPb", true},
    {"NMasking_Mask", Class_ID(0x65AD627C, 0x68853451), "texmap", L"maskPb", true},
    {"NShading_Alpha", Class_ID(0x8566687C, 0x123137C1), "alpha", L"alphaPb", false},
    {"NShading_Components", Class_ID(0x06583736, 0x6CECEEE1), "Components", L"componentsPb", true},
    {"NShading_Shadows", Class_ID(0x65CC627C, 0x68025EA1), "shadows", L"shadowsPb", false},
    {"NTexmap", Class_ID(0x075AD642, 0x387596CD), "texmap", L"texmapElementPb", true},
    {"NGeometry_NormalsShading", Class_ID(0x65CC627C, 0x68025EA8), "Normals", L"shadingNormalPb", false},
    {"NGeometry_NormalsGeometry", Class_ID(0x65CC627D, 0x68025EA9), "Normals", L"geometryNormalPb", false},
    {"NGeometry_NormalsDotProduct", Class_ID(0x65CC627C, 0x68025EB1), "NormalsDotProduct", L"dotProductPb", false},
    {"NGeometry_WorldPosition", Class_ID(0x8543187C, 0x123557C1), "WorldPosition", L"worldPositionPb", false},
    {"NGeometry_ZDepth", Class_ID(0x65CC627C, 0x78125EA1), "zdepth", L"zDepthPb", true},
    {"NGeometry_UvwCoords", Class_ID(0x65CC627C, 0x68D25E51), "MapCoords", L"uvwCoordsPb", true},
    {"NShading_SourceColor", Class_ID(0x65CC627C, 0x68025EE1), "SourceColor", L"sourceColorPb", true},
    {"NShading_Albedo", Class_ID(0x85431DDC, 0x1ACDC7C1), "albedo", L"albedoPb", false},
    {"NShading_RawComponent", Class_ID(0x6226845C, 0xACE95EE1), "RawComponent", L"rawComponentPb", true},
    {"NGeometry_PrimitiveCoords", Class_ID(0x65CC627C, 0x68025E41), "PrimitiveCoords", L"primitiveCoordsPb", false},
    {"NGeometry_NormalsDiscrepancy", Class_ID(0x65CC627C, 0x69025EA1), "NormalsDiscrepancy", L"normalsDiscrepancyPb", false},
};

GenericRenderElement* create(int index) {
    // Create returns an untyped pointer, so it is first taken back to Animatable and only then
    // cast down with a check. The result is null if the object is of another class, and the caller
    // has to delete it.
    auto* a = static_cast<Animatable*>(getRenderElementClassDesc(index)->Create(FALSE));
    return dynamic_cast<GenericRenderElement*>(a);
}

// Deletes the element (and its block) at the end of a scope.
struct Owned {
    // Accepts null, so that a test can report a failed creation itself. Keep one Owned for each
    // element: a copy would hold the same pointer and delete it a second time.
    explicit Owned(GenericRenderElement* e) : e(e) {}
    ~Owned() {
        if (e) e->DeleteMe();
    }
    GenericRenderElement* operator->() const { return e; }
    GenericRenderElement* e;
};

TEST(RenderElements, CatalogueTable) {
    std::set<std::pair<ULONG, ULONG>> ids;
    std::set<std::wstring> names;
    for (int i = 0; i < RENDER_ELEMENT_COUNT; ++i) {
        const CatalogueRow& want = CATALOGUE[i];
        RenderElementClassDescBase* d = getRenderElementClassDesc(i);
        ASSERT_NE(d, nullptr) << i;
        EXPECT_EQ(d->name, String(want.name)) << i;
        EXPECT_EQ(std::wstring(d->ClassName()), String(want.name).toWide()) << i;
        EXPECT_TRUE(d->ClassID() == want.id) << i;
        EXPECT_EQ(d->passType, String(want.passType)) << i;
        EXPECT_EQ(d->SuperClassID(), SClass_ID(0x1150)) << i;
        EXPECT_STREQ(d->Category(), L"Nuvela") << i;
        EXPECT_TRUE(d->IsPublic()) << i;
        ASSERT_EQ(d->NumParamBlockDescs(), 1) << i;
        ParamBlockDesc2* pb = d->GetParamBlockDesc(0);
        EXPECT_EQ(pb->int_name, std::wstring(want.block)) << i;
        EXPECT_EQ(pb->ID, 0) << i;
        EXPECT_EQ(pb->cd, d) << i;
        EXPECT_EQ((pb->flags & P_AUTO_UI) != 0, want.rollout) << i;
        // Both halves of the id go into the set, because many elements share the first half,
        // 0x65CC627C for instance, and differ only in the second.
        EXPECT_TRUE(ids.insert({d->classId.PartA(), d->classId.PartB()}).second) << i;
        EXPECT_TRUE(names.insert(d->ClassName()).second) << i;
        // The six common parameters lead every block, without parameter 104.
        EXPECT_EQ(pb->IndextoID(0), 100) << i;
        EXPECT_EQ(pb->IndextoID(1), 101) << i;
        EXPECT_EQ(pb->IndextoID(2), 102) << i;
        EXPECT_EQ(pb->IndextoID(3), 103) << i;
        ASSERT_NE(pb->FindParamDef(103), nullptr) << i;
        EXPECT_EQ(pb->FindParamDef(103)->type, TYPE_BITMAP) << i;
        EXPECT_EQ(pb->FindParamDef(103)->int_name, L"bitmap") << i;
        // The image parameter has no control of its own in the rollout; it is set through the
        // element, the block or a script.
        EXPECT_EQ(pb->FindParamDef(103)->ctrl_type, TYPE_NONE_UI) << i;
        EXPECT_EQ(pb->IDtoIndex(104), -1) << i;
        EXPECT_NE(pb->IDtoIndex(105), -1) << i;
        EXPECT_NE(pb->IDtoIndex(106), -1) << i;
    }
    // Ties the separately published id to row 12, NTexmap, so that the two can't drift apart.
    EXPECT_TRUE(getRenderElementClassDesc(12)->ClassID() == TEXMAP_ELEMENT_CLASS_ID);
    // The last two (PrimitiveCoords, NormalsDiscrepancy) only in developer mode.
    EXPECT_EQ(renderElementClassCount(false), 22);
    // Valid indices are 0 to 23, and release mode counts the first 22. An element meant for
    // developers only therefore has to stay at the end of the catalogue.
    EXPECT_EQ(renderElementClassCount(true), 24);
}

TEST(RenderElements, IndexOutsideTheCatalogueIsAStop) {
    // One below the range, the first index past the last valid one (23), and one far outside.
    for (const int index : {-1, 24, 1000}) {
        try {
            getRenderElementClassDesc(index);
            // Reached only when the call returns normally, which would mean that the bad index was
            // accepted.
            ADD_FAILURE() << index;
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), 123);
            EXPECT_EQ(e.getMessage(), String("STOP@renderElements/RenderElements(393)"));
        }
    }
}

TEST(RenderElements, NewElementIsNamedLikeItsClassUntilReset) {
    Owned el(create(0));
    ASSERT_NE(el.e, nullptr);
    EXPECT_STREQ(el->ElementName(), L"NESSENTIAL_Direct");
    EXPECT_TRUE(el->IsEnabled());
    EXPECT_TRUE(el->IsFilterEnabled());
    EXPECT_TRUE(el->ShadowsApplied());
    EXPECT_FALSE(el->AtmosphereApplied());
    EXPECT_TRUE(el->BlendOnMultipass());
    el->SetEnabled(FALSE);
    el->SetApplyAtmosphere(TRUE);
    el->SetElementName(L"mine");
    EXPECT_FALSE(el->IsEnabled());
    EXPECT_TRUE(el->AtmosphereApplied());
    EXPECT_STREQ(el->ElementName(), L"mine");
    el->Reset();
    // Reset puts the flags back to those of a new element, but not the name: it becomes the
    // general one instead of the class name seen after creation.
    EXPECT_STREQ(el->ElementName(), L"NuvelaRenderElement");
    EXPECT_TRUE(el->IsEnabled());
    EXPECT_FALSE(el->AtmosphereApplied());
    // The interface comes back as an untyped pointer that callers cast straight to
    // GenericRenderElement, so it must be the address of exactly that part of the object. An
    // unknown id gives null.
    EXPECT_EQ(el->GetInterface(GENERIC_RENDER_ELEMENT_INTERFACE), static_cast<void*>(el.e));
    EXPECT_EQ(el->GetInterface(ULONG(0x1234)), nullptr);
    EXPECT_EQ(el->SuperClassID(), RENDER_ELEMENT_CLASS_ID);
}

// The least an element of another plug-in has to implement. It derives from the host's interface
// but not from GenericRenderElement, so it must be refused.
class ForeignElement : public IRenderElement {
public:
    void SetEnabled(BOOL) override {}
    BOOL IsEnabled() const override { return TRUE; }
    void SetFilterEnabled(BOOL) override {}
    BOOL IsFilterEnabled() const override { return TRUE; }
    void SetElementName(const MCHAR*) override {}
    const MCHAR* ElementName() const override { return L"foreign"; }
    void SetPBBitmap(PBBitmap*&) const override {}
    void GetPBBitmap(PBBitmap*&) const override {}
};

TEST(RenderElements, CompatibilityAcceptsExactlyThePluginElements) {
    MyCompatibleElements& compatible = MyCompatibleElements::instance();
    // Covers all 24 elements, so the two that only developer mode offers are accepted as well.
    for (int i = 0; i < RENDER_ELEMENT_COUNT; ++i) {
        Owned el(create(i));
        ASSERT_NE(el.e, nullptr) << i;
        EXPECT_TRUE(compatible.IsCompatible(el.e)) << i;
        EXPECT_TRUE(el->ClassID() == CATALOGUE[i].id) << i;
    }
    ForeignElement foreign;
    EXPECT_FALSE(compatible.IsCompatible(&foreign));
}

TEST(RenderElements, CloneAndSaveKeepNameParametersAndClass) {
    Owned el(create(17)); // ZDepth
    el->SetElementName(L"depth");
    // Parameter 201 starts at 100, so finding 250 later proves that the value was carried over and
    // not set afresh.
    el->paramBlock()->SetValue(201, 0, 250.0f);
    RemapDir remap;
    Owned copy(dynamic_cast<GenericRenderElement*>(el->Clone(remap)));
    ASSERT_NE(copy.e, nullptr);
    EXPECT_TRUE(copy->ClassID() == el->ClassID());
    EXPECT_STREQ(copy->ElementName(), L"depth");
    EXPECT_EQ(copy->paramBlock()->GetFloat(201), 250.0f);
    // The copy needs a block of its own; with a shared one, a change to either element would alter
    // both.
    EXPECT_NE(copy->paramBlock(), el->paramBlock());

    host::ChunkWriter writer;
    ASSERT_EQ(el->paramBlock()->Save(&writer), IO_OK);
    // Only the block is written and read here, so the name "depth" can reach this new element by
    // no other way than the block.
    Owned loaded(create(17));
    host::ChunkReader reader(writer.bytes());
    ASSERT_EQ(loaded->paramBlock()->Load(&reader), IO_OK);
    EXPECT_STREQ(loaded->ElementName(), L"depth");
    EXPECT_EQ(loaded->paramBlock()->GetFloat(201), 250.0f);
}

// The element's image lives in its block's parameter 103: set and get bitmap, scripts and the
// scene file reach the same value, and a save carries its file name and the element's name.
TEST(RenderElements, BitmapIsTheBlocksParameterAndSavesWithTheName) {
    Owned el(create(0));
    // A pointer that is neither null nor valid, so the check passes only if GetPBBitmap itself
    // writes null when there is no image.
    PBBitmap* got = reinterpret_cast<PBBitmap*>(1);
    el->GetPBBitmap(got);
    EXPECT_EQ(got, nullptr);

    // The lambda runs on the spot and returns the address of a static object, which therefore
    // still exists when Create reads it.
    Bitmap* image = TheManager->Create([] {
        static BitmapInfo bi;
        bi.SetWidth(2);
        bi.SetHeight(2);
        bi.SetType(BMM_FLOAT_RGBA_32);
        return &bi;
    }());
    ASSERT_NE(image, nullptr);
    {
        PBBitmap given{BitmapInfo(L"/tmp/direct.exr")};
        given.bm = image;
        // SetPBBitmap takes a reference to a pointer, so it needs a named variable. The record
        // itself ends with this scope; what the element returns afterwards must be its own copy.
        PBBitmap* p = &given;
        el->SetPBBitmap(p);
        given.bm = nullptr; // the block shares the image, it does not own it
    }
    el->GetPBBitmap(got);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->bi.Name(), L"/tmp/direct.exr");
    // The same pointer, not an equal image: the block refers to the caller's bitmap, which must
    // therefore live until the block lets go of it.
    EXPECT_EQ(got->bm, image);
    PBBitmap* viaBlock = nullptr;
    Interval valid = FOREVER;
    ASSERT_TRUE(el->paramBlock()->GetValue(RE_BITMAP, 0, viaBlock, valid));
    // Element and block must return the very same record, which shows that the element keeps no
    // second one.
    EXPECT_EQ(viaBlock, got);

    FPValue v;
    std::wstring err;
    ASSERT_TRUE(host::getProperty(el.e, L"bitmap", v, 0, 0, &err)) << err;
    EXPECT_STREQ(v.s, L"/tmp/direct.exr");
    // Setting the parameter from text replaces the whole record: the new file name comes in and
    // the old image pointer goes, without the new file being loaded.
    ASSERT_TRUE(host::setPropertyFromText(el.e, L"bitmap", L"/tmp/other.png", &err)) << err;
    el->GetPBBitmap(got);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->bi.Name(), L"/tmp/other.png");
    EXPECT_EQ(got->bm, nullptr);
    // Deleted only now, after the check above has shown that the block no longer refers to it.
    image->DeleteThis();

    el->SetElementName(L"lit");
    host::ChunkWriter blockBytes, elementBytes;
    ASSERT_EQ(el->paramBlock()->Save(&blockBytes), IO_OK);
    // Block and element write separate streams, so loading has to read both, each from its own.
    ASSERT_EQ(el->Save(&elementBytes), IO_OK);
    EXPECT_EQ(el->name, L"lit");
    Owned loaded(create(0));
    host::ChunkReader blockReader(blockBytes.bytes()), elementReader(elementBytes.bytes());
    ASSERT_EQ(loaded->paramBlock()->Load(&blockReader), IO_OK);
    ASSERT_EQ(loaded->Load(&elementReader), IO_OK);
    EXPECT_EQ(loaded->name, L"lit");
    loaded->GetPBBitmap(got);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->bi.Name(), L"/tmp/other.png");

    // An empty name clears it; reset leaves none.
    ASSERT_TRUE(host::setPropertyFromText(loaded.e, L"bitmap", L"", &err)) << err;
    loaded->GetPBBitmap(got);
    EXPECT_EQ(got, nullptr);
    // Up to here this element still holds /tmp/other.png, so the null below comes from the reset.
    el->Reset();
    el->GetPBBitmap(got);
    EXPECT_EQ(got, nullptr);
}

// What fillPassData leaves in a fresh record, per element, after the element's parameters
// were given the values below.
struct FillCase {
    // Index in the catalogue, followed by the parameters to set before the fill. All values are
    // written as float and turned into int where the parameter needs it.
    int index;
    std::vector<std::pair<ParamID, float>> params;
    const char* type; // the record's type text afterwards
    bool components[9];
    // 0, 100 and true are what a record holds when the element leaves depth alone. Only element 17
    // writes here, and it always turns the clamp off.
    float zMin, zMax;
    bool zClamp;
    int mapChannel, idMode, rawComponent, sourceColor;
    bool normalsShading;
};

// Parameter ids do not run in the order of the component slots: 611 sets slot 2 and 617 sets slot
// 5. With the other seven switched off, the expected row is therefore 0 0 1 0 0 1 0 0 0. Without
// changes all nine are on, since each switch starts at 1.
TEST(RenderElements, FillPassDataTable) {
    // Components: direct diffuse, translucency, reflect, refract; indirect the same; emission.
    const FillCase cases[] = {
        {0, {}, "components", {1, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 100, true, 0, 0, 0, 0, true},
        {1, {}, "components", {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 100, true, 0, 0, 0, 0, true},
        {2, {}, "components", {0, 0, 1, 0, 0, 0, 1, 0, 0}, 0, 100, true, 0, 0, 0, 0, true},
        {3, {}, "components", {0, 0, 0, 1, 0, 0, 0, 1, 0}, 0, 100, true, 0, 0, 0, 0, true},
        {4, {}, "components", {0, 1, 0, 0, 0, 1, 0, 0, 0}, 0, 100, true, 0, 0, 0, 0, true},
        {5, {}, "components", {0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 100, true, 0, 0, 0, 0, true},
        {7, {{600, 3}}, "id", {}, 0, 100, true, 0, 3, 0, 0, true},
        {9, {}, "alpha", {}, 0, 100, true, 0, 0, 0, 0, true},
        // Only "Add direct reflect" (611) and "Add indirect translucency" (617) on.
        {10, {{610, 0}, {612, 0}, {613, 0}, {614, 0}, {615, 0}, {616, 0}, {618, 0}}, "Components", {0, 0, 1, 0, 0, 1, 0, 0, 0}, 0, 100,
         true, 0, 0, 0, 0, true},
        {10, {}, "Components", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, 100, true, 0, 0, 0, 0, true},
        {11, {}, "shadows", {}, 0, 100, true, 0, 0, 0, 0, true},
        {12, {}, "", {}, 0, 100, true, 0, 0, 0, 0, true}, // no map: no pass
        {13, {}, "Normals", {}, 0, 100, true, 0, 0, 0, 0, true},
        {14, {}, "Normals", {}, 0, 100, true, 0, 0, 0, 0, false},
        {15, {}, "NormalsDotProduct", {}, 0, 100, true, 0, 0, 0, 0, true},
        {16, {}, "WorldPosition", {}, 0, 100, true, 0, 0, 0, 0, true},
        {17, {}, "zdepth", {}, 0, 100, false, 0, 0, 0, 0, true},
        {17, {{200, 5}, {201, 2}}, "zdepth", {}, 5, 2, false, 0, 0, 0, 0, true},
        {18, {}, "MapCoords", {}, 0, 100, true, 1, 0, 0, 0, true},
        {18, {{202, 7}}, "MapCoords", {}, 0, 100, true, 7, 0, 0, 0, true},
        {19, {{605, 4}}, "SourceColor", {}, 0, 100, true, 0, 0, 0, 4, true},
        {20, {}, "albedo", {}, 0, 100, true, 0, 0, 0, 0, true},
        {21, {{607, 3}}, "RawComponent", {}, 0, 100, true, 0, 0, 3, 0, true},
        {22, {}, "PrimitiveCoords", {}, 0, 100, true, 0, 0, 0, 0, true},
        {23, {}, "NormalsDiscrepancy", {}, 0, 100, true, 0, 0, 0, 0, true},
    };
    RenderGlobalContext params;
    // A time other than zero. The parameters can be animated, so the values below are set at the
    // same time at which fillPassData is to read them.
    params.time = 160;
    for (const FillCase& c : cases) {
        Owned el(create(c.index));
        for (const auto& [id, value] : c.params) {
            // SetValue is chosen by argument type, so a whole-number parameter needs an int: the 3
            // for parameter 600 goes in as int, the 5 for parameter 200 as float.
            if (el->paramBlock()->GetParameterType(id) == TYPE_BOOL || el->paramBlock()->GetParameterType(id) == TYPE_INT) {
                ASSERT_TRUE(el->paramBlock()->SetValue(id, params.time, static_cast<int>(value))) << c.index << " " << id;
            } else {
                ASSERT_TRUE(el->paramBlock()->SetValue(id, params.time, value)) << c.index << " " << id;
            }
        }
        RenderPassData data;
        // The record starts with the class's type and the element's name, and the fill may change
        // the type. Element 12 without a map turns "texmap" into an empty text, which means no
        // pass.
        data.type = el->classDesc().passType;
        data.name = String(el->ElementName());
        el->fillPassData(params, data);
        const std::string what = "element " + std::to_string(c.index);
        EXPECT_EQ(data.type, String(c.type)) << what;
        // The fill must leave the name as it was given.
        EXPECT_EQ(data.name, String(CATALOGUE[c.index].name)) << what;
        for (int k = 0; k < 9; ++k) EXPECT_EQ(data.components[k], c.components[k]) << what << " component " << k;
        EXPECT_EQ(data.zDepthMin, c.zMin) << what;
        EXPECT_EQ(data.zDepthMax, c.zMax) << what;
        EXPECT_EQ(data.zDepthClamp, c.zClamp) << what;
        EXPECT_EQ(data.mapChannel, c.mapChannel) << what;
        EXPECT_EQ(data.idMode, c.idMode) << what;
        EXPECT_EQ(data.rawComponent, c.rawComponent) << what;
        EXPECT_EQ(data.sourceColor, c.sourceColor) << what;
        EXPECT_EQ(data.normalsShading, c.normalsShading) << what;
        // No case assigns a map, so the pointer has to stay null for every element.
        EXPECT_EQ(data.texmap, nullptr) << what;
    }
}

TEST(RenderElements, ElementParametersKeepTheirRanges) {
    struct Case {
        int index;
        ParamID id;
        double lo, hi;
        int def;
    };
    // The upper limits match the radio buttons in the next test: 600 and 605 each have five
    // choices, 0 to 4, and 607 has four, 0 to 3. The map channel counts from 1.
    for (const Case c : {Case{7, 600, 0, 4, 0}, Case{19, 605, 0, 4, 0}, Case{21, 607, 0, 3, 0}, Case{18, 202, 1, 99, 1}}) {
        ParamDef& pd = getRenderElementClassDesc(c.index)->GetParamBlockDesc(0)->GetParamDef(c.id);
        EXPECT_EQ(pd.type, TYPE_INT) << c.id;
        EXPECT_EQ(pd.range_low, c.lo) << c.id;
        EXPECT_EQ(pd.range_high, c.hi) << c.id;
        EXPECT_EQ(pd.def_i, c.def) << c.id;
        EXPECT_TRUE(pd.flags & P_ANIMATABLE) << c.id;
    }
    ParamBlockDesc2* z = getRenderElementClassDesc(17)->GetParamBlockDesc(0);
    EXPECT_EQ(z->GetParamDef(200).type, TYPE_WORLD);
    EXPECT_EQ(z->GetParamDef(201).def_v[0], 100.0f);
}

// Each control of the six rollouts that have no procedure of their own sets its parameter as
// a user would, and carries its label.
TEST(RenderElements, EveryRolloutControlSetsItsParameter) {
    enum Kind { RADIO, CHECK, SPIN };
    struct Case {
        int index;
        Kind kind;
        // Control ids do not follow the values: in element 7, button 2621 stores 3 and button 2624
        // stores 1. A changed dialog must keep each id with its value.
        int control;
        ParamID id;
        float value; // what the parameter holds afterwards
        // Null skips the label check, as for spinners, whereas an empty text demands that the
        // control has no label.
        const wchar_t* text;
    };
    const Case cases[] = {
        {7, RADIO, 2620, 600, 0, L"Primitive ID"},       {7, RADIO, 2621, 600, 3, L"Material ID"},
        {7, RADIO, 2622, 600, 4, L"Source node ID"},     {7, RADIO, 2623, 600, 2, L"Instance ID"},
        {7, RADIO, 2624, 600, 1, L"Geometry group ID"},  {19, RADIO, 2630, 605, 0, L"Diffuse"},
        {19, RADIO, 2631, 605, 2, L"Reflect"},           {19, RADIO, 2632, 605, 3, L"Refract"},
        {19, RADIO, 2633, 605, 1, L"Translucency"},      {19, RADIO, 2634, 605, 4, L"Opacity"},
        {21, RADIO, 2640, 607, 0, L"Diffuse"},           {21, RADIO, 2641, 607, 2, L"Reflect"},
        {21, RADIO, 2642, 607, 3, L"Refract"},           {21, RADIO, 2643, 607, 1, L"Translucency"},
        {10, CHECK, 2650, 610, 0, L""},                  {10, CHECK, 2651, 611, 0, L""},
        {10, CHECK, 2652, 612, 0, L""},                  {10, CHECK, 2653, 613, 0, L""},
        {10, CHECK, 2654, 614, 0, L""},                  {10, CHECK, 2655, 615, 0, L""},
        {10, CHECK, 2656, 616, 0, L""},                  {10, CHECK, 2657, 617, 0, L""},
        {10, CHECK, 2658, 618, 0, L"Include Emission"}, {17, SPIN, 2661, 200, 5, nullptr},
        {17, SPIN, 2663, 201, 250, nullptr},             {18, SPIN, 2665, 202, 7, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " control " + std::to_string(c.control));
        RenderElementClassDescBase* cd = getRenderElementClassDesc(c.index);
        // The dialog templates have to be registered before the parameter map below asks for one
        // by number. This runs for every case, so registering them again has to be harmless.
        registerRenderElementDialogs(cd->HInstance());
        Owned el(create(c.index));
        // A radio's value must move: start from another one.
        if (c.kind == RADIO) el->paramBlock()->SetValue(c.id, 0, c.value == 0 ? 1 : 0);
        ParamBlockDesc2* pbd = cd->GetParamBlockDesc(0);
        // Must stop on failure, because the map is built from the first rollout.
        ASSERT_EQ(pbd->rollouts.size(), 1u);
        IParamMap2* map = CreateCPParamMap2(0, el->paramBlock(), nullptr, cd->HInstance(), pbd->rollouts[0].dlg_template,
                                            pbd->rollouts[0].title_text.c_str(), 0, nullptr);
        HWND dlg = map->GetHWnd();
        ASSERT_NE(GetDlgItem(dlg, c.control), nullptr);
        if (c.text) EXPECT_EQ(GetDlgItem(dlg, c.control)->text, c.text);
        if (c.kind == SPIN) {
            // Acts on the dialog and reads the block, so the whole path from control to parameter
            // is covered.
            EXPECT_TRUE(host::dragSpinner(dlg, c.control, c.value));
            EXPECT_FLOAT_EQ(el->paramBlock()->GetFloat(c.id, 0), c.value);
        } else {
            EXPECT_TRUE(host::clickButton(dlg, c.control));
            EXPECT_EQ(el->paramBlock()->GetInt(c.id, 0), static_cast<int>(c.value));
            // The button must also show as chosen, not just have stored its value.
            if (c.kind == RADIO) EXPECT_EQ(GetDlgItem(dlg, c.control)->check, 1);
        }
        // The map works on the element's block, so it goes first; Owned deletes the element when
        // this pass of the loop ends.
        DestroyCPParamMap2(map);
    }
}

} // namespace
