#pragma once
// Interactive creation: the procedure an object gives the host to be placed and sized with the
// mouse, and the host's driver that feeds it a sequence of mouse events.
#include <vector>

#include "MaxTypes.h"
#include "MaxWin.h"

class ViewExp;
class Object;
class INode;

// Mouse messages a creation procedure receives.
constexpr int MOUSE_ABORT = 0;
constexpr int MOUSE_POINT = 1;
constexpr int MOUSE_MOVE = 2;
constexpr int MOUSE_FREEMOVE = 3;

// A creation procedure's answers.
constexpr int CREATE_STOP = 0;
constexpr int CREATE_CONTINUE = 1;
constexpr int CREATE_ABORT = 2;

class CreateMouseCallBack {
public:
    virtual ~CreateMouseCallBack() = default;
    // msg: one of MOUSE_*; point: the index of the click being made (0 for the first);
    // m: the cursor in screen pixels; mat: the new node's transform, which the procedure edits.
    virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
};

namespace host {

class Viewport;

struct MouseStep {
    int msg = MOUSE_POINT;
    int point = 0;
    IPoint2 at;
};

// Creates obj on node by the mouse: asks the object for its procedure, feeds it the steps in
// order and sets the node's transform at t from the matrix after each one. Answers the last
// answer: CREATE_STOP or CREATE_ABORT when creation ended, CREATE_CONTINUE when the steps ran
// out first; -1 when the object has no procedure.
int createByMouse(Viewport& vp, ::Object& obj, ::INode& node, const std::vector<MouseStep>& steps, TimeValue t = 0);

} // namespace host
