/*
 * Builds the shared descriptor, accessor, validator and parameter block description, and registers
 * the test class during static initialization. Each object is a function-local static made on
 * first use, so building the block description can pull in the others whatever the initialization
 * order.
 */
#include "HostTestSupport.h"

namespace hosttest {

void* BlockOwnerDesc::Create(BOOL) { return new BlockOwner(); }

BlockOwnerDesc& ownerDesc() {
    static BlockOwnerDesc d;
    return d;
}

RecordingAccessor& ownerAccessor() {
    static RecordingAccessor a;
    return a;
}

RecordingValidator& ownerValidator() {
    static RecordingValidator v;
    return v;
}

ParamBlockDesc2& ownerBlockDesc() {
    // The lambda runs once, so callers get a description that already has its parameters.
    static ParamBlockDesc2* desc = [] {
        // P_AUTO_CONSTRUCT is what lets MakeAutoParamBlocks create this block in the BlockOwner
        // constructor.
        auto* d = new ParamBlockDesc2(0, L"BlockOwnerPb", 0, &ownerDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI, 7, 0);
        d->AddRollout(0, 5000, L"Main");
        d->AddParam(kFloat, L"floatValue", TYPE_FLOAT, P_ANIMATABLE, 0).Default(0.25f).Range(0.0, 1.0)
            .Spinner(EDITTYPE_FLOAT, 5001, 5002, 0.01f).Accessor(&ownerAccessor()).Tooltip(L"A float");
        // Texts and values pair by position: "seven" stands for 7, not for its index 2. The range
        // admits -5 to -1, but the validator refuses them.
        d->AddParam(kInt, L"intValue", TYPE_INT, P_ANIMATABLE, 0).Default(3).Range(-5.0, 100.0)
            .IntComboText(5003, {L"zero", L"three", L"seven"}, {0, 3, 7}).Validator(&ownerValidator());
        d->AddParam(kBool, L"boolValue", TYPE_BOOL, 0, 0).Default(true).CheckBox(5004);
        d->AddParam(kColor, L"colorValue", TYPE_RGBA, P_ANIMATABLE, 0).Default(Color(0.1f, 0.2f, 0.3f)).ColorSwatch(5005);
        d->AddParam(kPoint3, L"pointValue", TYPE_POINT3, P_ANIMATABLE, 0).Default(Point3(1.f, 2.f, 3.f));
        d->AddParam(kWorld, L"distance", TYPE_WORLD, P_ANIMATABLE, 0).Default(10.0f).Range(0.0, 1e30);
        d->AddParam(kFrgba, L"acolor", TYPE_FRGBA, P_ANIMATABLE, 0).Default(AColor(1.f, 0.5f, 0.25f, 0.75f));
        d->AddParam(kPoint4, L"point4", TYPE_POINT4, P_ANIMATABLE, 0).Default(Point4(4.f, 3.f, 2.f, 1.f));
        d->AddParam(kString, L"label", TYPE_STRING, 0, 0).Default(L"hello").Validator(&ownerValidator()).Accessor(&ownerAccessor());
        d->AddParam(kFilename, L"fileName", TYPE_FILENAME, 0, 0).Default(L"");
        d->AddParam(kTexmap, L"texmap", TYPE_TEXMAP, 0, 0).TexmapButton(5006);
        d->AddParam(kMtl, L"material", TYPE_MTL, 0, 0);
        // The tables start at different sizes: nodes and names empty, weights with two entries,
        // counts with one.
        d->AddParam(kNodeTab, L"nodes", TYPE_INODE_TAB, P_VARIABLE_SIZE, 0).TabSize(0).Accessor(&ownerAccessor());
        d->AddParam(kRefTarg, L"target", TYPE_REFTARG, 0, 0);
        d->AddParam(kFloatTab, L"weights", TYPE_FLOAT_TAB, P_VARIABLE_SIZE | P_ANIMATABLE, 0).TabSize(2).Default(0.5f).Accessor(&ownerAccessor());
        d->AddParam(kStringTab, L"names", TYPE_STRING_TAB, P_VARIABLE_SIZE, 0).TabSize(0);
        d->AddParam(kMatrix, L"transform", TYPE_MATRIX3, 0, 0);
        d->AddParam(kObsolete, L"obsoleteParam", TYPE_INT, P_OBSOLETE | P_ANIMATABLE, 0);
        d->AddParam(kIntTab, L"counts", TYPE_INT_TAB, P_VARIABLE_SIZE, 0).TabSize(1).Default(9);
        return d;
    }();
    return *desc;
}

namespace {
// Registers the class once for the whole test program.
struct Register {
    Register() {
        // The block description is built before the class is added, so a lookup in the directory
        // finds a class that can construct its block.
        ownerBlockDesc();
        host::classDirectory().add(&ownerDesc());
    }
} gRegister;
} // namespace

} // namespace hosttest
