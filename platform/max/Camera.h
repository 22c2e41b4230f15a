/*
 * Defines what a camera can be asked at a given time, and the host's implementation that answers
 * from a single parameter block. CameraObject holds the queries, GenCamera adds the camera's kind
 * and cone switch, and HostCamera implements both for free and target cameras through one flag set
 * at construction. Queries with an Interval report through it how long the answer holds; the
 * shorter overloads discard that. A target node carries a TargetObject, which has no parameters.
 */
#pragma once
// Cameras: the interfaces the renderer reads, and the host's free and target cameras.
#include "Object.h"

class INode;
class ParamBlockDesc2;
class IParamBlock2;

// The two selector pairs are numbered differently and must not be mixed: 1 means the near plane
// for GetClipDist but the far range for GetEnvRange.
constexpr int CAM_HITHER_CLIP = 1;
constexpr int CAM_YON_CLIP = 2;
constexpr int ENV_NEAR_RANGE = 0;
constexpr int ENV_FAR_RANGE = 1;
constexpr int FREE_CAMERA = 0;
constexpr int TARGETED_CAMERA = 1;

// The ids must differ, because both cameras share CAMERA_CLASS_ID and ClassDirectory::add refuses
// a second descriptor with the same pair of ids.
constexpr Class_ID SIMPLE_CAM_CLASS_ID(0x1001, 0);
constexpr Class_ID LOOKAT_CAM_CLASS_ID(0x1002, 0);

class CameraObject : public Object {
public:
    SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
    int IsRenderable() override { return FALSE; }
    // Does nothing by default, so callers can invoke it on any camera without asking whether it
    // has a target.
    virtual void UpdateTargDistance(TimeValue t, INode* inode) {}
    virtual float GetFOV(TimeValue t, Interval& valid) = 0;
    // Starts from FOREVER and throws the resulting interval away, so use it where the answer is
    // not cached. An override of the two-argument form hides this one in the derived class: call
    // it through a CameraObject, not through a HostCamera.
    float GetFOV(TimeValue t) { Interval v = FOREVER; return GetFOV(t, v); }
    virtual void SetFOV(TimeValue t, float f) = 0;
    virtual float GetTDist(TimeValue t, Interval& valid) = 0;
    float GetTDist(TimeValue t) { Interval v = FOREVER; return GetTDist(t, v); }
    virtual void SetTDist(TimeValue t, float f) = 0;
    virtual int IsOrtho() = 0;
    virtual void SetOrtho(BOOL b) = 0;
    virtual int GetManualClip() = 0;
    virtual void SetManualClip(int onOff) = 0;
    virtual float GetClipDist(TimeValue t, int which, Interval& valid) = 0;
    float GetClipDist(TimeValue t, int which) { Interval v = FOREVER; return GetClipDist(t, which, v); }
    virtual void SetClipDist(TimeValue t, int which, float val) = 0;
    virtual float GetEnvRange(TimeValue t, int which, Interval& valid) = 0;
    virtual void SetEnvRange(TimeValue t, int which, float f) = 0;
};

class GenCamera : public CameraObject {
public:
    virtual int Type() = 0;
    virtual BOOL GetConeState() = 0;
    virtual void SetConeState(int s) = 0;
};

namespace host {

// The host's free camera and target camera (with a target node). Parameters by internal
// name: fov (radians), targetDistance, orthoProjection, clipManually, nearclip, farclip,
// nearrange, farrange, showCone.
class HostCamera : public GenCamera {
public:
    explicit HostCamera(bool targeted);
    // Must give the same id as the CameraDesc that creates this kind of camera.
    Class_ID ClassID() override { return targeted_ ? LOOKAT_CAM_CLASS_ID : SIMPLE_CAM_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = targeted_ ? L"Targetcamera" : L"Freecamera"; }
    void InitNodeName(MSTR& s) override { s = L"Camera"; }
    const MCHAR* GetObjectName() override { return L"Camera"; }
    int Type() override { return targeted_ ? TARGETED_CAMERA : FREE_CAMERA; }

    void UpdateTargDistance(TimeValue t, INode* inode) override;
    float GetFOV(TimeValue t, Interval& valid) override;
    void SetFOV(TimeValue t, float f) override;
    float GetTDist(TimeValue t, Interval& valid) override;
    void SetTDist(TimeValue t, float f) override;
    int IsOrtho() override;
    void SetOrtho(BOOL b) override;
    int GetManualClip() override;
    void SetManualClip(int onOff) override;
    float GetClipDist(TimeValue t, int which, Interval& valid) override;
    void SetClipDist(TimeValue t, int which, float val) override;
    float GetEnvRange(TimeValue t, int which, Interval& valid) override;
    void SetEnvRange(TimeValue t, int which, float f) override;
    BOOL GetConeState() override;
    void SetConeState(int s) override;
    Interval ObjectValidity(TimeValue t) override;

    // The one block is exposed three ways, as reference 0, as parameter block and as
    // sub-animatable 0. The counts and their getters have to change together.
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle r) override;
    int NumParamBlocks() override { return 1; }
    // The index is ignored, as is the id in the next method: whatever is asked for, the answer is
    // the single block, or null before SetReference has stored one.
    IParamBlock2* GetParamBlock(int) override { return pblock_; }
    IParamBlock2* GetParamBlockByID(short) override { return pblock_; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    MSTR SubAnimName(int) override { return L"Parameters"; }
    RefTargetHandle Clone(RemapDir& remap) override;

private:
    // Set by the constructor and not changed afterwards; class id, name, type and block
    // description all follow from it.
    bool targeted_;
    // Written by SetReference alone, so that the reference system and this pointer stay in step.
    // Do not assign it directly.
    IParamBlock2* pblock_ = nullptr;
};

// The object of a target node.
class TargetObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return targetClassID; }
    void GetClassName(MSTR& s) override { s = L"Target"; }
    // A target shares the superclass of real geometry, so this answer is what keeps it out of the
    // picture.
    int IsRenderable() override { return FALSE; }
    // There are no parameters to copy, so BaseClone does the whole transfer.
    RefTargetHandle Clone(RemapDir& remap) override {
        auto* t = new TargetObject();
        BaseClone(this, t, remap);
        return t;
    }
};

// Registers the host-native classes in the class directory (once).
void registerNativeClasses();

} // namespace host
