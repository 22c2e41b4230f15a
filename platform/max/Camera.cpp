/*
 * Describes the host's free and target cameras as parameter blocks and announces them, with a few
 * other built-in classes, to the class directory. A camera holds no numbers of its own: its
 * getters and setters go through one block, which the constructor obtains by having the class
 * descriptor build it and hand it back through SetReference. The block description must therefore
 * exist before a camera is built, and both the constructor and registerNativeClasses see to that.
 * Descriptors, block descriptions and cameras point at one another by plain pointer, so the shared
 * ones live on the heap for the whole run.
 */
#include "Camera.h"

#include <algorithm>
#include <cmath>

#include "ClassDesc.h"
#include "INode.h"
#include "Modifier.h"
#include "Notify.h"
#include "NativeClass.h"
#include "ParamBlock2.h"

namespace host {

namespace {

// These ids tie the block description to the accessors. Both camera kinds use the same set, so no
// accessor has to look at targeted_.
enum CameraParam : ParamID { kFov = 0, kTargetDistance, kOrtho, kClipManually, kNearClip, kFarClip, kNearRange, kFarRange, kShowCone };

// Each value of Targeted gives a separate class and so a separate descriptor. The class id chosen
// here must agree with HostCamera::ClassID, or looking up an existing camera's ids would lead to
// the descriptor that creates the other kind.
template <bool Targeted>
class CameraDesc : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    void* Create(BOOL) override { return new HostCamera(Targeted); }
    const MCHAR* ClassName() override { return Targeted ? L"Targetcamera" : L"Freecamera"; }
    const MCHAR* InternalName() override { return ClassName(); }
    SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
    Class_ID ClassID() override { return Targeted ? LOOKAT_CAM_CLASS_ID : SIMPLE_CAM_CLASS_ID; }
    const MCHAR* Category() override { return L"Standard"; }
};

// Lets CreateInstance build an empty mesh object from its ids. It shares its superclass with
// TargetDesc, so the class id alone tells the two apart in the directory.
class TriObjectDesc : public ClassDesc2 {
public:
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override { return new TriObject(); }
    const MCHAR* ClassName() override { return L"Editable_mesh"; }
    const MCHAR* InternalName() override { return ClassName(); }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return triObjectClassID; }
    const MCHAR* Category() override { return L""; }
};

// Has no InternalName of its own. ClassDirectory::findByName compares ClassName as well, so
// "Derived_Object" is found either way.
class DerivedDesc : public ClassDesc2 {
public:
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override { return new IDerivedObject(); }
    const MCHAR* ClassName() override { return L"Derived_Object"; }
    SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
    Class_ID ClassID() override { return derivObjClassID; }
    const MCHAR* Category() override { return L""; }
};

class TargetDesc : public ClassDesc2 {
public:
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override { return new TargetObject(); }
    const MCHAR* ClassName() override { return L"Target"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return targetClassID; }
    const MCHAR* Category() override { return L""; }
};

// Never destroyed: cameras of the program may outlive static destruction.
template <bool Targeted>
CameraDesc<Targeted>& cameraDesc() {
    // Every instantiation has its own static, made on the first call. Later calls give the same
    // address, which the directory and the block description rely on because they keep pointers to
    // it.
    static auto* d = new CameraDesc<Targeted>();
    return *d;
}

// P_AUTO_CONSTRUCT is what makes ClassDesc2::MakeAutoParamBlocks build a block from this
// description. Without the flag a new camera would keep a null pblock_, which the accessors
// dereference. HostCamera accepts its block at reference 0 and nowhere else.
ParamBlockDesc2* makeCameraBlock(ClassDesc2* cd) {
    auto* pb = new ParamBlockDesc2(0, L"CameraParams", 0, cd, P_AUTO_CONSTRUCT, 0, 0);
    // Angles are in radians: the default 0.785398 is 45 degrees, and the upper limit stays just
    // below pi, a half turn.
    pb->AddParam(kFov, L"fov", TYPE_ANGLE, P_ANIMATABLE, 0).Default(0.785398f).Range(0.00025, 3.14159).LocalName(L"FOV");
    pb->AddParam(kTargetDistance, L"targetDistance", TYPE_WORLD, P_ANIMATABLE, 0).Default(160.0f).Range(0.0, 1e30).LocalName(L"Target Distance");
    // Switches carry no P_ANIMATABLE flag, so they have one value for all times; their setters
    // pass time 0 for that reason.
    pb->AddParam(kOrtho, L"orthoProjection", TYPE_BOOL, 0, 0).Default(false).LocalName(L"Orthographic Projection");
    pb->AddParam(kClipManually, L"clipManually", TYPE_BOOL, 0, 0).Default(false).LocalName(L"Clip Manually");
    pb->AddParam(kNearClip, L"nearclip", TYPE_WORLD, P_ANIMATABLE, 0).Default(1.0f).Range(0.0, 1e30).LocalName(L"Near Clip");
    pb->AddParam(kFarClip, L"farclip", TYPE_WORLD, P_ANIMATABLE, 0).Default(1000.0f).Range(0.0, 1e30).LocalName(L"Far Clip");
    pb->AddParam(kNearRange, L"nearrange", TYPE_WORLD, P_ANIMATABLE, 0).Default(0.0f).Range(0.0, 1e30).LocalName(L"Near Env Range");
    pb->AddParam(kFarRange, L"farrange", TYPE_WORLD, P_ANIMATABLE, 0).Default(1000.0f).Range(0.0, 1e30).LocalName(L"Far Env Range");
    pb->AddParam(kShowCone, L"showCone", TYPE_BOOL, 0, 0).Default(false).LocalName(L"Show Cone");
    return pb;
}

ParamBlockDesc2* cameraBlock(bool targeted) {
    // The first call builds both descriptions, whichever one is asked for, and later calls only
    // choose between them.
    static ParamBlockDesc2* free = makeCameraBlock(&cameraDesc<false>());
    static ParamBlockDesc2* target = makeCameraBlock(&cameraDesc<true>());
    return targeted ? target : free;
}

} // namespace

HostCamera::HostCamera(bool targeted) : targeted_(targeted) {
    // The two descriptor types are unrelated to each other, so the conditional needs one side cast
    // to their common base.
    ClassDesc2* cd = targeted ? static_cast<ClassDesc2*>(&cameraDesc<true>()) : &cameraDesc<false>();
    // Called for its effect, not its result: the description must belong to the class before the
    // next line walks the class's list of descriptions.
    cameraBlock(targeted);
    // The new block comes back through ReplaceReference and ends in SetReference(0). Virtual calls
    // made while this constructor runs stop at HostCamera, so a derived class's override of
    // SetReference would not see the block.
    cd->MakeAutoParamBlocks(this);
}

RefTargetHandle HostCamera::GetReference(int i) { return i == 0 ? pblock_ : nullptr; }

void HostCamera::SetReference(int i, RefTargetHandle r) {
    if (i == 0) {
        // A target of another type is stored as null, just like a null target. The accessors use
        // pblock_ without a check, so they need a real block here first.
        pblock_ = dynamic_cast<IParamBlock2*>(r);
    }
}

Animatable* HostCamera::SubAnim(int i) { return i == 0 ? pblock_ : nullptr; }

RefTargetHandle HostCamera::Clone(RemapDir& remap) {
    auto* c = new HostCamera(targeted_);
    // The copy already has a default block from its constructor. Replacing reference 0 puts a
    // clone of this camera's block in its place, which is how the values and their animation carry
    // over.
    c->ReplaceReference(0, remap.CloneRef(pblock_));
    BaseClone(this, c, remap);
    return c;
}

// Stores the distance between camera node and target node as a parameter, so that GetTDist can
// answer without knowing the node. Free cameras, and nodes without a target, keep the distance
// they have.
void HostCamera::UpdateTargDistance(TimeValue t, INode* inode) {
    if (!targeted_ || !inode || !inode->GetTarget()) {
        return;
    }
    const Point3 d = inode->GetTarget()->GetNodeTM(t).GetTrans() - inode->GetNodeTM(t).GetTrans();
    // Scaled by the largest component, so that a distance beyond 1e19 does not overflow when squared.
    const float largest = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    // Take d = (3e20, 0, 4e20): its squares exceed the float range, but divided by 4e20 it becomes
    // (0.75, 0, 1) with length 1.25, giving 5e20. Coinciding nodes (largest 0) and infinite
    // components take the plain Length instead, since 0/0 or inf/inf would yield NaN.
    const float length = largest > 0 && std::isfinite(largest) ? largest * Point3(d.x / largest, d.y / largest, d.z / largest).Length() : d.Length();
    // The distance is derived from the nodes, so it is stored with animation suspended rather than
    // keyed as a user's edit. Keep the two calls paired: a return between them would leave
    // animation suspended.
    SuspendAnimate();
    pblock_->SetValue(kTargetDistance, t, length);
    ResumeAnimate();
}

float HostCamera::GetFOV(TimeValue t, Interval& valid) {
    float v = 0;
    pblock_->GetValue(kFov, t, v, valid);
    return v;
}
void HostCamera::SetFOV(TimeValue t, float f) { pblock_->SetValue(kFov, t, f); }

float HostCamera::GetTDist(TimeValue t, Interval& valid) {
    float v = 0;
    pblock_->GetValue(kTargetDistance, t, v, valid);
    return v;
}
// On a target camera this value lasts until the next UpdateTargDistance overwrites it.
void HostCamera::SetTDist(TimeValue t, float f) { pblock_->SetValue(kTargetDistance, t, f); }
int HostCamera::IsOrtho() { return pblock_->GetInt(kOrtho); }
void HostCamera::SetOrtho(BOOL b) { pblock_->SetValue(kOrtho, 0, b ? 1 : 0); }
int HostCamera::GetManualClip() { return pblock_->GetInt(kClipManually); }
void HostCamera::SetManualClip(int onOff) { pblock_->SetValue(kClipManually, 0, onOff ? 1 : 0); }

// CAM_YON_CLIP picks the far plane and any other value of which, not just CAM_HITHER_CLIP, picks
// the near one. SetClipDist chooses the same way, so both reach the same parameter.
float HostCamera::GetClipDist(TimeValue t, int which, Interval& valid) {
    float v = 0;
    pblock_->GetValue(which == CAM_YON_CLIP ? kFarClip : kNearClip, t, v, valid);
    return v;
}
void HostCamera::SetClipDist(TimeValue t, int which, float val) { pblock_->SetValue(which == CAM_YON_CLIP ? kFarClip : kNearClip, t, val); }

float HostCamera::GetEnvRange(TimeValue t, int which, Interval& valid) {
    float v = 0;
    pblock_->GetValue(which == ENV_FAR_RANGE ? kFarRange : kNearRange, t, v, valid);
    return v;
}
void HostCamera::SetEnvRange(TimeValue t, int which, float f) { pblock_->SetValue(which == ENV_FAR_RANGE ? kFarRange : kNearRange, t, f); }
BOOL HostCamera::GetConeState() { return pblock_->GetInt(kShowCone); }
void HostCamera::SetConeState(int s) { pblock_->SetValue(kShowCone, 0, s ? 1 : 0); }
// Covers the block alone. Movement of the camera or target node counts only once
// UpdateTargDistance has written it into the block.
Interval HostCamera::ObjectValidity(TimeValue t) { return pblock_->GetValidity(t); }

void registerNativeClasses() {
    // Initialising a static runs the lambda once, even when several threads arrive together; later
    // calls find it done. Nothing called from the lambda may call registerNativeClasses again,
    // because re-entering a static's initialisation is undefined.
    static bool done = [] {
        // The block descriptions come before the add calls, so a camera class found in the
        // directory already has its parameters.
        cameraBlock(false);
        cameraBlock(true);
        classDirectory().add(&cameraDesc<false>());
        classDirectory().add(&cameraDesc<true>());
        // Kept on the heap and not deleted, because the directory stores the bare pointer and
        // ~ClassDesc would take the entry out again.
        static auto* target = new TargetDesc();
        classDirectory().add(target);
        static auto* tri = new TriObjectDesc();
        classDirectory().add(tri);
        static auto* derived = new DerivedDesc();
        classDirectory().add(derived);
        registerSceneClasses();
        return true;
    }();
    (void)done;
}

} // namespace host
