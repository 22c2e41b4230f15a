#pragma once
// The core interface: what plug-ins ask of the host as a whole.
#include <functional>
#include <string>
#include <vector>

#include "MaxWin.h"
#include "Notify.h"
#include "PluginLoader.h"

class FPInterface;
class ReferenceTarget;
class INode;
class Renderer;
class Texmap;
class Bitmap;
class ShadowType;
class IRenderElementMgr;
class RendProgressCallback;
class ExclList;

class Interface {
public:
    virtual ~Interface() = default;
    virtual DllDir& GetDllDir();
    virtual TimeValue GetTime();
    virtual void SetTime(TimeValue t, BOOL redraw = TRUE);
    virtual void RegisterTimeChangeCallback(TimeChangeCallback* tc);
    virtual void UnRegisterTimeChangeCallback(TimeChangeCallback* tc);
    virtual HWND GetMAXHWnd();
    // Processes pending window messages and the scheduled events that are due.
    virtual void ProcessPendingMessages();

    // Scene.
    virtual INode* GetRootNode();
    virtual const MCHAR* GetCurFileName();
    virtual const MCHAR* GetCurFilePath();
    // Saves the scene; with useNewFile the file becomes the current file. Answers FALSE
    // (with the reason in the log) when the scene cannot be saved.
    virtual BOOL SaveToFile(const MCHAR* fname, BOOL useNewFile = FALSE, BOOL clearNeedSaveFlag = TRUE);

    // Renderers. The getters create a renderer of the first public renderer class when none
    // is set (null when no renderer class is registered).
    virtual Renderer* GetProductionRenderer();
    virtual void AssignProductionRenderer(Renderer* r);
    virtual Renderer* GetActiveShadeRenderer();
    virtual void AssignActiveShadeRenderer(Renderer* r);
    // Renders one frame with the production renderer and the current settings (time
    // TIME_PosInfinity: the current time), into bm or the host's own bitmap. Answers 1 when
    // the frame was rendered.
    virtual int QuickRender(TimeValue t = TIME_PosInfinity, Bitmap* bm = nullptr, RendProgressCallback* prog = nullptr);
    // The begin/end pair a renderer calls around a render; IsRenderActive counts them.
    virtual void IncrRenderActive();
    virtual void DecrRenderActive();
    virtual BOOL IsRenderActive();
    // Whether this host renders for a distributed-rendering master.
    virtual BOOL IsNetServer();
    // Quiet mode: a batch render (the command-line renderer), where what goes wrong is said by
    // the render that meets it rather than in boxes while the scene loads.
    virtual BOOL GetQuietMode();
    // ActiveShade state: 2 while an interactive run is active, 0 otherwise.
    virtual void SetInteractiveMode(int mode);
    virtual int GetInteractiveMode();

    // Render settings of the scene.
    virtual Point3 GetBackGround(TimeValue t, Interval& valid);
    virtual void SetBackGround(TimeValue t, Point3 color);
    virtual Texmap* GetEnvironmentMap();
    virtual void SetEnvironmentMap(Texmap* map);
    virtual BOOL GetUseEnvironmentMap();
    virtual void SetUseEnvironmentMap(BOOL onOff);
    virtual BOOL GetRendDisplacement();
    virtual void SetRendDisplacement(BOOL onOff);
    virtual int GetRendWidth();
    virtual int GetRendHeight();
    virtual void SetRendWidth(int w);
    virtual void SetRendHeight(int h);
    virtual IRenderElementMgr* GetCurRenderElementMgr();
    virtual ShadowType* GetGlobalShadowGenerator();
    virtual void SetGlobalShadowGenerator(ShadowType* shadow);

    // The include/exclude dialog on a node list (ExclusionDialog.h); doShadows offers the
    // choice of what the list affects. Answers TRUE when the user confirmed: the list then
    // holds the choice. Cancelled: FALSE, and the list is unchanged.
    virtual BOOL DoExclusionListDialog(ExclList* nl, BOOL doShadows = TRUE);

    // Modeless dialogs that receive the host's messages.
    virtual void RegisterDlgWnd(HWND hDlg);
    virtual int UnRegisterDlgWnd(HWND hDlg);
};

// The host's core interface (one per process).
Interface* GetCOREInterface();

namespace host {
// Runs f at the given pump of the core interface (1: the next ProcessPendingMessages).
void scheduleEvent(int afterPumps, std::function<void()> f);
// Broadcasts a notification code at that pump.
void scheduleBroadcast(int afterPumps, int code, void* callParam = nullptr);
// Drops every scheduled event.
void clearScheduledEvents();
// Installs another core interface (null restores the host's own); answers the previous one.
Interface* setCoreInterface(Interface* ip);

void setCurrentFile(const std::wstring& path);
void setNetServer(bool on);
void setQuietMode(bool on);
// The scene's render region in pixels (see RenderJob::region); empty for the whole image.
void setRenderRegion(const Box2& region);
Box2 renderRegion();
std::vector<HWND> registeredDialogs();
// Drops the scene's renderers, environment map, shadow type and render elements and restores
// the default render settings (what a new scene starts with).
void resetRenderSettings();
// Objects the scene file keeps besides the nodes, and their slots.
enum class SceneGlobal { ProductionRenderer = 0, ActiveShadeRenderer, EnvironmentMap, GlobalShadowType, Count };
ReferenceTarget* sceneGlobal(SceneGlobal which);
void setSceneGlobal(SceneGlobal which, ReferenceTarget* target);
} // namespace host
