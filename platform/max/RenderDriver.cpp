/*
 * Drives a renderer as the host application does: production renders of a job's frames, a material
 * editor sample, an ActiveShade session and the Render Setup tabs. Both one-shot renders take the
 * same path: parameters and view are built, then come Open, Render and a Close made by a scope
 * guard, and failures or exceptions end up as the result's error text. A production render checks
 * its output files before Open and lends the enabled render elements bitmaps that outlive Close.
 * The progress object stands between the renderer and the caller's callback and holds the abort
 * state that the frame loop reads.
 */
#include "RenderDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <exception>
#include <filesystem>
#include <map>

#include "Camera.h"
#include "INode.h"
#include "Interface.h"
#include "Mtl.h"
#include "Notify.h"
#include "win/CodePage.h"

namespace host {

namespace {

// Integer division drops a part frame: at 160 ticks per frame, times 320 and 400 both give "2".
std::wstring frameText(TimeValue t) { return std::to_wstring(t / GetTicksPerFrame()); }

std::wstring exceptionText(const std::exception& e) { return Nuvela::Win::multiByteToWide(e.what(), std::strlen(e.what())); }

// A UV sphere of the given radius around the origin, one smoothing group, map channel 1.
void buildSphereMesh(Mesh& mesh, float radius, int segments) {
    // With 32 segments this makes 16 rings and 33 columns, so 17 * 33 = 561 vertices and 2 * 32 *
    // 16 = 1024 faces. The extra column repeats the positions of the first one, so that u can
    // reach 1 at the seam instead of running back to 0 across the last quad.
    const int rings = segments / 2;
    const int cols = segments + 1;
    const int nv = (rings + 1) * cols;
    mesh.setNumVerts(nv);
    mesh.setNumFaces(2 * segments * rings);
    mesh.setMapSupport(1);
    mesh.setNumMapVerts(1, nv);
    UVVert* tv = mesh.mapVerts(1);
    TVFace* tf = mesh.mapFaces(1);
    for (int r = 0; r <= rings; ++r) {
        const float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s < cols; ++s) {
            const float phi = 2.f * kPi * static_cast<float>(s) / static_cast<float>(segments);
            const int i = r * cols + s;
            mesh.setVert(i, radius * std::sin(theta) * std::cos(phi), radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta));
            // The map vertices share the index of the mesh vertices, which lets the faces below
            // use the same corners for both. v is 1 at the +Z pole and 0 at the -Z pole.
            tv[i] = UVVert(static_cast<float>(s) / static_cast<float>(segments), 1.f - static_cast<float>(r) / static_cast<float>(rings), 0.f);
        }
    }
    int f = 0;
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            // a and b are neighbours on ring r, c and d lie below them on the next ring; for 32
            // segments the first quad is 0, 1, 33, 34. Both triangles run counter-clockwise seen
            // from outside, so the normals point outwards. In the rows at the poles one triangle
            // of each quad has no area.
            const DWORD a = static_cast<DWORD>(r * cols + s), b = a + 1, c = a + static_cast<DWORD>(cols), d = c + 1;
            mesh.faces[f].setVerts(a, c, d);
            mesh.faces[f].setSmGroup(1);
            // The third edge, d to a, is the quad's diagonal and stays hidden; the second triangle
            // hides the same diagonal as its first edge.
            mesh.faces[f].setEdgeVisFlags(1, 1, 0);
            tf[f].setTVerts(a, c, d);
            ++f;
            mesh.faces[f].setVerts(a, d, b);
            mesh.faces[f].setSmGroup(1);
            mesh.faces[f].setEdgeVisFlags(0, 1, 1);
            tf[f].setTVerts(a, d, b);
            ++f;
        }
    }
}

// Looks from eye towards target with +Z up (the camera looks along its -Z axis).
Matrix3 lookAt(const Point3& eye, const Point3& target) {
    // The third axis points from the target back to the eye, because the camera looks along its
    // -Z. The two points must differ, or there is no direction to normalize.
    const Point3 back = (eye - target).Normalize();
    Point3 up(0.f, 0.f, 1.f);
    // Within about 2.6 degrees of the vertical, +Z and the view axis are almost parallel and their
    // cross product nearly vanishes, so +Y serves as the up direction instead.
    if (std::fabs(DotProd(up, back)) > 0.999f) {
        up = Point3(0.f, 1.f, 0.f);
    }
    const Point3 x = CrossProd(up, back).Normalize();
    const Point3 y = CrossProd(back, x);
    return Matrix3(x, y, back, eye);
}

bool isLightNode(INode* node, TimeValue t) {
    // Looks at the object that comes out of the node's pipeline at t, which may be absent; a node
    // without one is no light.
    const ObjectState os = node->EvalWorldState(t);
    return os.obj && os.obj->SuperClassID() == LIGHT_CLASS_ID;
}

// Calls Close once Open was called, whatever happens in between.
class Closer {
public:
    // The error string is held by reference and may be written in the destructor, so it must
    // outlive the guard. Callers put the guard in an inner block and read the result after that
    // block.
    Closer(Renderer* r, HWND hwnd, RendProgressCallback* prog, std::wstring& error) : r_(r), hwnd_(hwnd), prog_(prog), error_(error) {}
    ~Closer() {
        if (!armed_) {
            return;
        }
        // A destructor may not let an exception out, or the process ends, so whatever Close throws
        // is turned into text here. An error already set is kept, as it is the earlier cause.
        try {
            r_->Close(hwnd_, prog_);
        } catch (const std::exception& e) {
            if (error_.empty()) {
                error_ = L"renderer error while closing: " + exceptionText(e);
            }
        } catch (...) {
            if (error_.empty()) {
                error_ = L"renderer error while closing: unknown exception";
            }
        }
    }
    void arm() { armed_ = true; }

private:
    Renderer* r_;
    HWND hwnd_;
    RendProgressCallback* prog_;
    std::wstring& error_;
    bool armed_ = false;
};

BitmapPtr makeBitmap(int width, int height) {
    BitmapInfo bi;
    bi.SetWidth(width);
    bi.SetHeight(height);
    bi.SetType(BMM_FLOAT_RGBA_32);
    bi.SetFlags(MAP_HAS_ALPHA);
    // The deleter goes through DeleteThis, so the bitmap disposes of itself instead of being
    // deleted directly.
    return BitmapPtr(TheManager->Create(&bi), [](Bitmap* b) { b->DeleteThis(); });
}

// Bitmaps of enabled render elements for one render, released with it. An element whose
// bitmap names a file keeps that name (its output file) and gets it back after the render.
class ElementBitmaps {
public:
    ElementBitmaps(IRenderElementMgr* mgr, int width, int height) {
        // With no manager, or with the elements switched off, nothing is held: each() then answers
        // true without a call and the destructor changes no element.
        if (!mgr || !mgr->GetElementsActive()) {
            return;
        }
        for (int i = 0; i < mgr->NumRenderElements(); ++i) {
            IRenderElement* e = mgr->GetRenderElement(i);
            if (!e || !e->IsEnabled()) {
                continue;
            }
            Held h{e};
            PBBitmap* own = nullptr;
            e->GetPBBitmap(own);
            // The element's own file name has to be read before SetPBBitmap below replaces the
            // bitmap that carries it.
            if (own && own->bi.Name()[0]) {
                h.file = own->bi.Name();
            }
            h.image = std::make_unique<PBBitmap>();
            h.image->bi.SetWidth(width);
            h.image->bi.SetHeight(height);
            h.image->bi.SetType(BMM_FLOAT_RGBA_32);
            h.image->bi.SetFlags(MAP_HAS_ALPHA);
            h.image->bi.SetName(h.file.empty() ? e->ElementName() : h.file.c_str());
            h.image->bm = TheManager->Create(&h.image->bi);
            // SetPBBitmap takes the pointer by reference, so it needs a named variable rather than
            // the temporary from get().
            PBBitmap* p = h.image.get();
            e->SetPBBitmap(p);
            held_.push_back(std::move(h));
        }
    }
    // Hands each element's name, its own output file (empty: none) and image to done until it
    // answers false.
    bool each(const std::function<bool(const std::wstring&, const std::wstring&, Bitmap*)>& done) const {
        for (const auto& h : held_) {
            const MCHAR* name = h.element->ElementName();
            // An element whose bitmap could not be created is passed over and does not count as a
            // failure; a null name is handed on as an empty one.
            if (h.image->bm && !done(name ? name : L"", h.file, h.image->bm)) {
                return false;
            }
        }
        return true;
    }
    ~ElementBitmaps() {
        for (auto& h : held_) {
            // An element that had a file gets a bitmap carrying only that name, the others get
            // null, so that none is left with the render's image, which is freed with held_.
            PBBitmap named{BitmapInfo(h.file.c_str())};
            PBBitmap* back = h.file.empty() ? nullptr : &named;
            h.element->SetPBBitmap(back);
        }
    }

private:
    // The element is a plain pointer and must still exist when the destructor restores it. The
    // image sits behind a unique_ptr so that the address given to the element stays the same when
    // held_ grows and moves its entries.
    struct Held {
        IRenderElement* element;
        std::wstring file;
        std::unique_ptr<PBBitmap> image;
    };
    std::vector<Held> held_;
};

} // namespace

// ---- Progress ------------------------------------------------------------------------------
void RenderProgress::SetTitle(const MCHAR* title) {
    // The count goes on past RECORDED_ENTRIES while the list stops growing, so a long render does
    // not fill memory and the total is still known.
    ++titleCount_;
    if (titles.size() < RECORDED_ENTRIES) {
        titles.emplace_back(title ? title : L"");
    }
    if (forward_) {
        forward_->SetTitle(title);
    }
}

int RenderProgress::Progress(int done, int total) {
    ++reportCount_;
    if (reports.size() < RECORDED_ENTRIES) {
        reports.emplace_back(done, total);
    }
    // A negative limit turns this off. With 0 the first report aborts; with 3 three reports pass
    // and the fourth sets the flag.
    if (abortAfter_ >= 0 && reportCount_ > abortAfter_) {
        aborted_ = true;
    }
    // The caller's callback gets each report, even after an abort. Nothing here clears the flag,
    // so once it is set the answer stays RENDPROG_ABORT even if the callback says to continue.
    if (forward_ && forward_->Progress(done, total) == RENDPROG_ABORT) {
        aborted_ = true;
    }
    return aborted_ ? RENDPROG_ABORT : RENDPROG_CONTINUE;
}

// ---- Render elements -----------------------------------------------------------------------
RenderElementManager::~RenderElementManager() = default;

BOOL RenderElementManager::AddRenderElement(IRenderElement* element) {
    if (!element || std::find(elements_.begin(), elements_.end(), element) != elements_.end()) {
        return FALSE;
    }
    // The empty slot has to exist first, since SetReference ignores an index at or past NumRefs.
    // It is taken away again when the reference is refused, so that no null entry remains.
    elements_.push_back(nullptr);
    if (ReplaceReference(static_cast<int>(elements_.size()) - 1, element) != REF_SUCCEED) {
        elements_.pop_back();
        return FALSE;
    }
    return TRUE;
}

BOOL RenderElementManager::RemoveRenderElement(IRenderElement* element) {
    const auto it = std::find(elements_.begin(), elements_.end(), element);
    if (!element || it == elements_.end()) {
        return FALSE;
    }
    // Later references move down one slot: the list is rebuilt, and only the removed element
    // may be deleted on the way.
    std::vector<IRenderElement*> keep;
    // Removing B from A, B, C keeps A and C here, clears all three slots, empties the list and
    // adds A and C again as references 0 and 1.
    for (IRenderElement* e : elements_) {
        if (e && e != element) {
            keep.push_back(e);
        }
    }
    for (int i = static_cast<int>(elements_.size()); i-- > 0;) {
        // The comparison reads the slot before the call clears it, so the delete flag is true for
        // the removed element alone.
        ReplaceReference(i, nullptr, elements_[static_cast<size_t>(i)] == element);
    }
    elements_.clear();
    for (IRenderElement* e : keep) {
        AddRenderElement(e);
    }
    return TRUE;
}

void RenderElementManager::RemoveAllRenderElements() {
    for (int i = static_cast<int>(elements_.size()); i-- > 0;) {
        ReplaceReference(i, nullptr);
    }
    elements_.clear();
}

IRenderElement* RenderElementManager::GetRenderElement(int index) {
    return index >= 0 && index < NumRenderElements() ? elements_[static_cast<size_t>(index)] : nullptr;
}

RefTargetHandle RenderElementManager::GetReference(int i) {
    return i >= 0 && i < NumRefs() ? elements_[static_cast<size_t>(i)] : nullptr;
}

void RenderElementManager::SetReference(int i, RefTargetHandle r) {
    if (i >= 0 && i < NumRefs()) {
        // A target of another type leaves null in the slot, which is why code walking the elements
        // has to test for null.
        elements_[static_cast<size_t>(i)] = dynamic_cast<IRenderElement*>(r);
    }
}

RefResult RenderElementManager::NotifyRefChanged(const Interval&, RefTargetHandle h, PartID&, RefMessage msg, BOOL) {
    if (msg == REFMSG_TARGET_DELETED) {
        // The target is going away, so its slot is erased here to leave no dangling pointer; the
        // elements after it move down one index.
        elements_.erase(std::remove(elements_.begin(), elements_.end(), h), elements_.end());
    }
    return REF_SUCCEED;
}

// ---- Scene queries -------------------------------------------------------------------------
std::vector<DefaultLight> makeDefaultLights() {
    std::vector<DefaultLight> lights(2);
    // The two lights stand at opposite points through the origin, the second at half strength, so
    // that surfaces turned away from the first are not black. Seen from the default view, the
    // strong one is above and to the left on the viewer's side.
    const Point3 positions[2] = {Point3(-1000.f, -1500.f, 1200.f), Point3(1000.f, 1500.f, -1200.f)};
    const float intensities[2] = {1.f, 0.5f};
    for (int i = 0; i < 2; ++i) {
        DefaultLight& l = lights[static_cast<size_t>(i)];
        l.tm = TransMatrix(positions[i]);
        l.ls.type = OMNI_LGT;
        l.ls.tm = l.tm;
        l.ls.color = Color(1.f, 1.f, 1.f);
        l.ls.intens = intensities[i];
    }
    return lights;
}

bool sceneHasLights(INode* root, TimeValue t) {
    // A light whose node is not renderable does not count, so a scene with only such lights is
    // given the default ones.
    return findBelow(root, [t](INode* n) { return n->Renderable() && isLightNode(n, t); }) != nullptr;
}

INode* findCameraNode(const std::wstring& name, INode* root) {
    if (!root) {
        root = GetCOREInterface()->GetRootNode();
    }
    // An empty name matches any camera. Nodes are judged at the host's current time, and the
    // answer is null when none fits.
    return findBelow(root, [&name](INode* n) {
        const ObjectState os = n->EvalWorldState(GetCOREInterface()->GetTime());
        return os.obj && os.obj->SuperClassID() == CAMERA_CLASS_ID && (name.empty() || name == n->GetName());
    });
}

ViewParams cameraView(INode* camera, TimeValue t) {
    ViewParams vp;
    if (!camera) {
        return defaultView();
    }
    Interval valid = FOREVER;
    // The node's matrix goes from object to world and the view needs world to camera, hence the
    // inverse. The previous matrix is set to the same value, so the view itself carries no camera
    // motion.
    vp.affineTM = Inverse(camera->GetObjTMAfterWSM(t, &valid));
    vp.prevAffineTM = vp.affineTM;
    auto* cam = dynamic_cast<CameraObject*>(camera->EvalWorldState(t).obj);
    // A node that is not a camera still gives its position and direction; projection, field of
    // view and ranges keep the ViewParams defaults.
    if (!cam) {
        return vp;
    }
    // Has to come before GetTDist, which for a camera with a target reads the distance this call
    // refreshes.
    cam->UpdateTargDistance(t, camera);
    vp.projType = cam->IsOrtho() ? PROJ_PARALLEL : PROJ_PERSPECTIVE;
    vp.fov = cam->GetFOV(t);
    vp.distance = cam->GetTDist(t);
    Interval iv = FOREVER;
    vp.nearRange = cam->GetEnvRange(t, ENV_NEAR_RANGE, iv);
    vp.farRange = cam->GetEnvRange(t, ENV_FAR_RANGE, iv);
    // Without manual clipping the defaults of 0.001 and 1e30 stay, which clip practically nothing.
    if (cam->GetManualClip()) {
        vp.hither = cam->GetClipDist(t, CAM_HITHER_CLIP);
        vp.yon = cam->GetClipDist(t, CAM_YON_CLIP);
    }
    return vp;
}

ViewParams defaultView() {
    ViewParams vp;
    vp.affineTM = Inverse(lookAt(Point3(0.f, -250.f, 0.f), Point3(0.f, 0.f, 0.f)));
    vp.prevAffineTM = vp.affineTM;
    // Matches the eye's distance from the origin, so the view's target distance falls on the point
    // it looks at.
    vp.distance = 250.f;
    return vp;
}

namespace {

// Where a view looks from, along which direction and how wide.
std::wstring viewText(const ViewParams& vp) {
    // The inverse's translation is the eye and its third row the camera's Z axis, negated because
    // the camera looks along -Z. The default view reads "from (0, -250, 0) looking along (0, 1,
    // 0)" with 45 degrees.
    const Matrix3 toWorld = Inverse(vp.affineTM);
    const Point3 eye = toWorld.GetTrans(), along = Normalize(-toWorld.GetRow(2));
    // + 0.0: a negative zero prints as 0.
    const auto shown = [](float v) { return double(v) + 0.0; };
    wchar_t text[200];
    std::swprintf(text, 200, L"from (%g, %g, %g) looking along (%g, %g, %g) with a horizontal field of view of %g degrees", shown(eye.x),
                  shown(eye.y), shown(eye.z), shown(along.x), shown(along.y), shown(along.z), double(vp.fov) * 180.0 / M_PI);
    return text;
}

} // namespace

bool rendererRequires(Renderer* r, IRendererRequirements::Requirement req) {
    auto* rq = r ? dynamic_cast<IRendererRequirements*>(r->GetInterface(IRENDERERREQUIREMENTS_INTERFACE_ID)) : nullptr;
    // A null renderer, or one without the interface, counts as having no requirement.
    return rq && rq->HasRequirement(req);
}

namespace {

// Who writes a file: "the image of frame 3", "element "Z Depth" of frame 3".
std::wstring writerText(TimeValue t, const std::wstring& element) {
    return (element.empty() ? L"the image" : L"element \"" + element + L"\"") + L" of frame " + frameText(t);
}

// The first output of the job that may not be written: "cannot write "<file>": <why>", or the
// two writers of one file.
std::wstring unwritableOutput(const RenderJob& job, const std::vector<TimeValue>& frames, const ElementBitmaps& elements) {
    if (!job.outputFile) {
        return L"";
    }
    std::wstring problem;
    // Each file by its resolved name (links followed), with its first writer.
    std::map<std::filesystem::path, std::wstring> writers;
    // Answers false to stop both the element walk and the frame loop, with the reason left in
    // problem. An output whose file name comes back empty is not written and passes.
    auto check = [&](TimeValue t, const std::wstring& element, const std::wstring& own = L"") {
        const std::wstring file = job.outputFile(t, element, own);
        if (file.empty()) {
            return true;
        }
        std::wstring why = jobFolderProblem(file);
        // The folder is checked for each named output, the file itself only when the job asks for
        // it.
        if (why.empty() && job.checkOutputsWritable) {
            why = outputFileProblem(file);
        }
        if (!why.empty()) {
            problem = L"cannot write \"" + file + L"\": " + why;
            return false;
        }
        std::error_code ec;
        // weakly_canonical also takes a path whose last parts do not exist yet, as is usual for an
        // output, and brings different spellings of one file to the same key.
        const std::filesystem::path key =
            std::filesystem::weakly_canonical(std::filesystem::absolute(Nuvela::Win::wideToMultiByte(file.data(), file.size()), ec), ec);
        // emplace leaves an existing entry alone, so at->second still names the first writer. If
        // frames 0 and 1 both map to one name, the second is reported with "the image of frame 0"
        // as its rival.
        const auto [at, first] = writers.emplace(key, writerText(t, element));
        if (!first) {
            problem = at->second + L" and " + writerText(t, element) + L" would write one file, \"" + file +
                      L"\": give each its own name";
            return false;
        }
        return true;
    };
    // All frames share one map and are checked before anything is rendered, so a clash in the last
    // frame shows up now and not after the others were computed.
    for (const TimeValue t : frames) {
        if (!check(t, L"") ||
            !elements.each([&](const std::wstring& name, const std::wstring& file, Bitmap*) { return check(t, name, file); })) {
            break;
        }
    }
    return problem;
}

} // namespace

namespace {

std::wstring badJob(const RenderJob& job) {
    // Runs before any bitmap is created or the region is used in arithmetic, so the code after it
    // can count on sizes from 1 to 65536.
    if (job.width < 1 || job.height < 1 || job.width > 65536 || job.height > 65536) {
        return L"bad image size " + std::to_wstring(job.width) + L" x " + std::to_wstring(job.height);
    }
    const Box2& reg = job.region;
    // Right and bottom are exclusive and may equal the width and height. An empty region stands
    // for the whole image and is not checked.
    if (!reg.IsEmpty() && (reg.left < 0 || reg.top < 0 || reg.right > job.width || reg.bottom > job.height)) {
        return L"render region lies outside the image";
    }
    return {};
}

RendParams productionParams(Interface* ip, const RenderJob& job) {
    const Box2& reg = job.region;
    RendParams rp;
    rp.rendType = reg.IsEmpty() ? RENDTYPE_NORMAL : RENDTYPE_REGION;
    rp.width = job.width;
    rp.height = job.height;
    rp.isNetRender = job.netRender || ip->IsNetServer();
    rp.useDisplacement = ip->GetRendDisplacement();
    // The scene may hold an environment map that is switched off; the renderer then gets null.
    rp.envMap = ip->GetUseEnvironmentMap() ? ip->GetEnvironmentMap() : nullptr;
    rp.frameDur = GetTicksPerFrame();
    rp.elementMgr = ip->GetCurRenderElementMgr();
    if (!reg.IsEmpty()) {
        rp.nRegxmin = reg.left;
        rp.nRegxmax = reg.right;
        // The job counts rows from the top, the renderer from the bottom, so the two edges swap
        // roles: at height 480, top 100 and bottom 200 become 280 to 380.
        rp.nRegymin = job.height - reg.bottom;
        rp.nRegymax = job.height - reg.top;
    }
    return rp;
}

FrameRendParams frameParams(Interface* ip, const RenderJob& job, const RendParams& rp, TimeValue t) {
    const bool whole = job.region.IsEmpty();
    FrameRendParams frp;
    Interval valid = FOREVER;
    // Evaluated for each frame, so an animated background follows the time.
    frp.background = Color(ip->GetBackGround(t, valid));
    // Without a region the limits in rp are still 0 and would describe an empty area, so the full
    // image is filled in here.
    frp.regxmin = whole ? 0 : rp.nRegxmin;
    frp.regxmax = whole ? job.width : rp.nRegxmax;
    frp.regymin = whole ? 0 : rp.nRegymin;
    frp.regymax = whole ? job.height : rp.nRegymax;
    return frp;
}

// Renders the frames of an opened render in turn; stops at the first failure or a stop.
void renderFrames(Renderer* renderer, const RenderJob& job, const std::vector<TimeValue>& frames, const RendParams& rp,
                  Bitmap* bm, ElementBitmaps& elementBitmaps, RenderProgress& progress, RenderResult& res) {
    Interface* ip = GetCOREInterface();
    HWND hwnd = ip->GetMAXHWnd();
    for (const TimeValue t : frames) {
        // Catches a stop that was reported outside Render, for instance during Open, before
        // another frame starts.
        if (progress.aborted()) {
            break;
        }
        FrameRendParams frp = frameParams(ip, job, rp, t);
        // A camera is evaluated again for each frame so that its animation shows; a view given by
        // the job stays fixed.
        ViewParams fvp = job.camera ? cameraView(job.camera, t) : job.view;
        const bool rendered = renderer->Render(t, bm, frp, hwnd, &progress, &fvp) != 0;
        const bool stopped = progress.aborted();
        if (!rendered) {
            // The renderer has told why (its log line or its box) as it failed.
            res.error = L"the renderer failed frame " + frameText(t);
        }
        // A failure without a stop ends here. A stopped frame goes on only when the job wants it
        // written, and then passes through the callbacks below before the loop ends.
        if ((!rendered && !stopped) || (stopped && !job.writeStoppedFrame)) {
            break;
        }
        // A stopped frame is incomplete and is not listed as rendered, even when its files are
        // written.
        if (!stopped) {
            res.framesRendered.push_back(t);
        }
        bm->RefreshWindow();
        // False from the callback ends the whole render, and the elements of this frame are not
        // handed out.
        if (job.frameDone && !job.frameDone(t, bm)) {
            res.error = L"frame " + frameText(t) + L" failed";
            break;
        }
        // An absent callback skips the elements; otherwise the first one it answers false for ends
        // the render.
        if (job.elementDone &&
            !elementBitmaps.each([&](const std::wstring& name, const std::wstring& file, Bitmap* image) {
                return job.elementDone(t, name, file, image);
            })) {
            res.error = L"frame " + frameText(t) + L" failed";
            break;
        }
        // A stopped frame came this far only to be written, and no other follows it.
        if (stopped || !rendered) {
            break;
        }
    }
}

} // namespace

// ---- Production render ---------------------------------------------------------------------
RenderResult renderProduction(Renderer* renderer, const RenderJob& job) {
    RenderResult res;
    if (!renderer) {
        res.error = L"no renderer";
        return res;
    }
    res.error = badJob(job);
    if (!res.error.empty()) {
        return res;
    }
    Interface* ip = GetCOREInterface();
    INode* root = ip->GetRootNode();
    // An empty list means the current frame, so frames.front() below is valid in either case.
    const std::vector<TimeValue> frames = job.frames.empty() ? std::vector<TimeValue> {ip->GetTime()} : job.frames;
    // A target given by the job stays the caller's. Otherwise the new bitmap belongs to the result
    // and is returned with it.
    Bitmap* bm = job.target;
    if (!bm) {
        res.bitmap = makeBitmap(job.width, job.height);
        bm = res.bitmap.get();
    }

    RendParams rp = productionParams(ip, job);
    // Open gets the view of the first frame; renderFrames builds one for each frame.
    ViewParams vp = job.camera ? cameraView(job.camera, frames.front()) : job.view;
    if (!job.camera) {
        log(LogLevel::Warning, L"The scene has no camera: the frames are seen from the default view, " + viewText(vp));
    }
    std::vector<DefaultLight> lights;
    // Decided once, at the first frame, for the whole render. The vector lives past Close, since
    // the renderer is given a pointer into it.
    if (!sceneHasLights(root, frames.front())) {
        lights = makeDefaultLights();
    }
    // The progress object and the element bitmaps are declared before the guard's block, so both
    // still exist while Close runs.
    RenderProgress progress(job.progress, job.abortAfter);
    HWND hwnd = ip->GetMAXHWnd();
    ElementBitmaps elementBitmaps(rp.elementMgr, job.width, job.height);
    res.error = unwritableOutput(job, frames, elementBitmaps);
    // Leaves before Open, so the renderer is never started. The destructor of elementBitmaps still
    // gives the elements their file names back.
    if (!res.error.empty()) {
        return res;
    }
    // No frame window is shown for a network render or for a renderer that asks for none.
    if (!rp.isNetRender && !rendererRequires(renderer, IRendererRequirements::kRequirement_NoVFB)) {
        bm->Display(L"", 5, FALSE, TRUE);
    }
    {
        Closer closer(renderer, hwnd, &progress, res.error);
        try {
            // Armed before Open and not after it, so that Close also follows an Open that answers
            // 0 or throws.
            closer.arm();
            res.openResult = renderer->Open(root, job.camera, &vp, rp, hwnd, lights.empty() ? nullptr : lights.data(),
                                            static_cast<int>(lights.size()), &progress);
            if (!res.openResult) {
                res.error = L"the renderer refused to open the render";
            } else {
                renderFrames(renderer, job, frames, rp, bm, elementBitmaps, progress, res);
            }
            if (progress.aborted()) {
                res.aborted = true;
                // A more precise error, such as the failed frame, is kept; the general text only
                // fills an empty one.
                if (res.error.empty()) {
                    res.error = L"the render was cancelled";
                }
            }
        } catch (const std::exception& e) {
            res.error = L"renderer error: " + exceptionText(e);
        } catch (...) {
            res.error = L"renderer error: unknown exception";
        }
    }
    // Copied after the block, so that what the renderer reports during Close is included.
    res.progressTitles = progress.titles;
    res.progressReports = progress.reports;
    res.progressTitleCount = progress.titleCount();
    res.progressReportCount = progress.reportCount();
    return res;
}

// ---- Material editor -----------------------------------------------------------------------
RenderResult renderMaterialEditor(Renderer* renderer, Mtl* material, int size, Texmap* background) {
    RenderResult res;
    // Checked before anything is allocated, so the early return has nothing to release.
    if (!renderer || size < 1 || size > 4096) {
        res.error = !renderer ? L"no renderer" : L"bad sample size " + std::to_wstring(size);
        return res;
    }
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip->GetTime();
    // A scene of its own: the sample sphere and a camera in front of it.
    INode* root = new INode();
    NodeAccess::makeRoot(root);
    root->SetName(L"Material Editor");
    TriObject* sphere = CreateNewTriObject();
    buildSphereMesh(sphere->mesh, 25.f, 32);
    INode* sample = new INode();
    sample->SetName(L"Sample");
    sample->SetObjectRef(sphere);
    sample->SetMtl(material);
    root->AttachChild(sample, FALSE);
    auto* cam = new HostCamera(false);
    // At 120 units a field of 0.6 radians reaches 120 * tan(0.3), about 37 units, to each side, so
    // the sphere of radius 25 fits with a margin.
    cam->SetFOV(0, 0.6f);
    INode* camNode = new INode();
    camNode->SetName(L"Sample View");
    camNode->SetObjectRef(cam);
    root->AttachChild(camNode, FALSE);
    {
        // With animation off, setting the matrix gives the camera a constant position instead of a
        // key, whatever the user's animate state is; ResumeAnimate then brings that state back.
        SuspendAnimate();
        AnimateOff();
        camNode->SetNodeTM(0, lookAt(Point3(0.f, -120.f, 0.f), Point3(0.f, 0.f, 0.f)));
        ResumeAnimate();
    }

    res.bitmap = makeBitmap(size, size);
    // The element manager stays null here, so the sample involves none of the scene's render
    // elements.
    RendParams rp;
    rp.width = rp.height = size;
    rp.inMtlEdit = TRUE;
    rp.envMap = background;
    ViewParams vp = cameraView(camNode, t);
    // The sample scene holds no light, so the default ones are used without a search.
    std::vector<DefaultLight> lights = makeDefaultLights();
    RenderProgress progress;
    HWND hwnd = ip->GetMAXHWnd();
    {
        Closer closer(renderer, hwnd, &progress, res.error);
        try {
            closer.arm();
            res.openResult = renderer->Open(root, camNode, &vp, rp, hwnd, lights.data(), static_cast<int>(lights.size()), &progress);
            if (!res.openResult) {
                res.error = L"the renderer refused to open the render";
            } else {
                FrameRendParams frp;
                // The lower limits are 0 by default, so setting the upper ones covers the whole
                // square.
                frp.regxmax = size;
                frp.regymax = size;
                if (renderer->Render(t, res.bitmap.get(), frp, hwnd, &progress, &vp)) {
                    res.framesRendered.push_back(t);
                } else {
                    res.error = L"the renderer failed the sample";
                }
            }
        } catch (const std::exception& e) {
            res.error = L"renderer error: " + exceptionText(e);
        } catch (...) {
            res.error = L"renderer error: unknown exception";
        }
    }
    // The material stays the caller's.
    sample->ReplaceReference(1, nullptr, FALSE);
    // Comes after the guard's block, because the renderer may use these nodes until Close returns,
    // and after the material has been detached from the sample.
    root->DeleteMe();
    res.progressTitles = progress.titles;
    res.progressReports = progress.reports;
    res.progressTitleCount = progress.titleCount();
    res.progressReportCount = progress.reportCount();
    return res;
}

// ---- ActiveShade ---------------------------------------------------------------------------
ActiveShadeSession::ActiveShadeSession(Renderer* renderer, int width, int height, INode* camera)
    : renderer_(renderer), bitmap_(makeBitmap(width, height)), camera_(camera) {
    window_ = createDialog(nullptr, -1, nullptr, {}, 0);
    window_->kind = ControlKind::Window;
    window_->autoCreateChildren = false;
    window_->text = L"ActiveShade";
}

ActiveShadeSession::~ActiveShadeSession() {
    // The session ends first, while its bitmap, lights and window still exist. The object obtained
    // from the renderer is deleted here, so it belongs to this session and no one else may delete
    // it.
    end();
    delete ir_;
    DestroyWindow(window_);
}

bool ActiveShadeSession::begin(int abortAfter) {
    // A second begin during a session is refused. After end() it may be called again and reuses
    // ir_.
    if (active_ || !renderer_ || !bitmap_) {
        return false;
    }
    if (!ir_) {
        // The cast is unchecked: what the renderer answers under I_RENDER_ID has to be an
        // IInteractiveRender.
        ir_ = static_cast<IInteractiveRender*>(renderer_->GetInterface(I_RENDER_ID));
    }
    if (!ir_) {
        return false;
    }
    Interface* ip = GetCOREInterface();
    // A new object drops the counts and the abort flag of an earlier session, which would
    // otherwise stop this one at its first report.
    progress_ = RenderProgress(nullptr, abortAfter);
    lights_.clear();
    if (!sceneHasLights(ip->GetRootNode(), ip->GetTime())) {
        lights_ = makeDefaultLights();
    }
    ir_->SetOwnerWnd(window_);
    ir_->SetIIRenderMgr(this);
    ir_->SetBitmap(bitmap_.get());
    ir_->SetSceneINode(ip->GetRootNode());
    ir_->SetUseViewINode(camera_ != nullptr);
    ir_->SetViewINode(camera_);
    ir_->SetRegion(Box2());
    // The renderer gets a pointer into lights_, which is why the lights are a member and change
    // only while no session is active.
    ir_->SetDefaultLights(lights_.empty() ? nullptr : lights_.data(), static_cast<int>(lights_.size()));
    ir_->SetProgressCallback(&progress_);
    // Set before BeginSession, so that the session already counts as active if the renderer calls
    // back during it.
    active_ = true;
    ir_->BeginSession();
    return true;
}

int ActiveShadeSession::pump(int maxPumps) {
    int pumps = 0;
    // The result is the number of rounds made. If it equals maxPumps, the renderer may still be
    // busy. active_ is tested on each round because a delivered message can end the session.
    while (active_ && pumps < maxPumps && ir_->IsRendering()) {
        GetCOREInterface()->ProcessPendingMessages();
        ++pumps;
    }
    return pumps;
}

void ActiveShadeSession::end() {
    if (active_ && ir_) {
        // Cleared before the call, so that a second end(), or one reached from within EndSession,
        // does nothing.
        active_ = false;
        ir_->EndSession();
    }
}

void ActiveShadeSession::UpdateDisplay() {
    {
        // Guards the counter and the bitmap pointer, which resize swaps under the same lock. The
        // waiters are notified after the lock is released, so they do not wake only to block on
        // it.
        std::lock_guard<std::mutex> guard(displayLock_);
        ++updates_;
        bitmap_->RefreshWindow();
    }
    displayed_.notify_all();
}

Bitmap* ActiveShadeSession::bitmap() {
    std::lock_guard<std::mutex> guard(displayLock_);
    // The lock covers only the reading of the pointer. The bitmap is freed by the next resize, so
    // callers must not keep it across one.
    return bitmap_.get();
}

int ActiveShadeSession::displayUpdates() const {
    std::lock_guard<std::mutex> guard(displayLock_);
    return updates_;
}

bool ActiveShadeSession::waitForDisplayUpdates(int count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(displayLock_);
    // Counts from the moment of the call: with 5 updates so far and a count of 2 it waits for the
    // seventh. Updates that came earlier do not help, and a timeout answers false.
    const int target = updates_ + count;
    return displayed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return updates_ >= target; });
}

void ActiveShadeSession::resize(int width, int height) {
    BitmapPtr next = makeBitmap(width, height);
    // Once SetBitmap returns the renderer no longer writes the old bitmap.
    if (ir_) ir_->SetBitmap(next.get());
    std::lock_guard<std::mutex> guard(displayLock_);
    // After the swap next holds the old bitmap. The guard was declared later and goes first, so
    // the old bitmap is freed outside the lock.
    bitmap_.swap(next);
}

void ActiveShadeSession::setRegion(const Box2& region) {
    // Works only once begin has obtained ir_, and each begin sets an empty region again, so a
    // region has to be set after begin.
    if (ir_) ir_->SetRegion(region);
}

// This and the three setters below change the host's own scene state and not the session, so their
// effect outlasts end().
void ActiveShadeSession::setTime(TimeValue t) { GetCOREInterface()->SetTime(t); }

void ActiveShadeSession::setEnvironmentMap(Texmap* map) { GetCOREInterface()->SetEnvironmentMap(map); }

void ActiveShadeSession::setUseEnvironmentMap(bool use) { GetCOREInterface()->SetUseEnvironmentMap(use ? TRUE : FALSE); }

void ActiveShadeSession::setBackground(const Point3& colour) { GetCOREInterface()->SetBackGround(GetCOREInterface()->GetTime(), colour); }

// ---- Render Setup --------------------------------------------------------------------------
TabbedDialog::TabbedDialog() = default;

TabbedDialog::~TabbedDialog() {
    for (auto& p : pages_) {
        // Destroys the window that AddPage created for the page, not the dialog passed in by the
        // caller.
        DestroyWindow(p->window);
    }
}

ITabPage* TabbedDialog::AddPage(const MCHAR* text, HWND dialog, const Class_ID& pageId, ITabDialogPluginTab* tab, int index, int helpId,
                                int left, int top, int border, int insertBefore) {
    auto page = std::make_unique<Page>();
    page->text = text ? text : L"";
    page->window = createDialog(nullptr, -1, dialog, {}, 0);
    page->window->kind = ControlKind::Window;
    page->window->autoCreateChildren = false;
    page->window->text = page->text;
    page->id = pageId;
    page->tab = tab;
    const int numbers[6] = {index, helpId, left, top, border, insertBefore};
    // The numbers are only recorded: the page goes to the end of the list whatever index or
    // insertBefore says.
    std::copy(numbers, numbers + 6, page->numbers);
    pages_.push_back(std::move(page));
    // The pages sit behind unique_ptrs, so this pointer stays valid while more pages are added.
    return pages_.back().get();
}

ITabPage* TabbedDialog::GetPage(int index) const {
    return index >= 0 && index < GetNbPages() ? pages_[static_cast<size_t>(index)].get() : nullptr;
}

std::vector<int> openRenderSetup(Renderer* renderer, TabbedDialog& dialog, const std::vector<SetupTab*>& otherTabs) {
    auto* obj = renderer ? dynamic_cast<ITabDialogObject*>(renderer->GetInterface(TAB_DIALOG_OBJECT_INTERFACE_ID)) : nullptr;
    std::vector<int> answers;
    SetupTab own(renderer ? renderer->ClassID() : Class_ID(0, 0), RENDERER_CLASS_ID);
    if (obj) {
        // The renderer's own tab is added before Activate, and only then are the other tabs
        // offered to it.
        obj->AddTabToDialog(&dialog, &own);
        obj->Activate(&dialog);
    }
    for (SetupTab* tab : otherTabs) {
        // The answers line up with otherTabs by index. Without a tab object there is no one to
        // object, and each tab counts as added.
        answers.push_back(obj ? obj->AcceptTab(tab) : TAB_DIALOG_ADD_TAB);
    }
    return answers;
}

} // namespace host
