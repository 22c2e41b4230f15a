/*
 * Lets scripts drive the renderer: show, dump and read the frame buffer, resume a render, or
 * render only the elements. The constructor describes the functions to the host, and _dispatch_fn
 * unpacks a script call's arguments, runs the matching method and packs its answer. The
 * frame-buffer methods work on the shared PluginState, the others on the production renderer's
 * settings. Scripted renders first accept the open panel, then set their own values, render, and
 * set the values again afterwards. Integer answers are 0 for success and 1 for failure, though not
 * every failure is reported.
 */
#include "core/NuvelaFp.h"

#include "Bitmap.h"
#include "GraphicsWindow.h"
#include "Interface.h"
#include "Render.h"
#include "Mtl.h"
#include "Notify.h"
#include "OutputFiles.h"
#include "api/IFrameBuffer.h"
#include "core/MaxEnvironment.h"
#include "maxApi/NuvelaMax.h"
#include "settings/SettingIds.h"
#include "parsers/CameraParser.h"
#include "scene/CameraParams.h"

namespace Nuvela {

namespace {

// Description string resources of the interface, its functions and their arguments.
enum : StringResID {
    IDS_NUVELA_FP = 2818,
    IDS_DUMP_VFB = 2898,
    IDS_EXR_FILENAME = 2900,
    IDS_VFB_CHANNEL = 2902,
    IDS_USE_RENDERSTAMP = 2904,
    IDS_USE_TONEMAPPING = 2906,
    IDS_GET_VFB_CONTENT = 2908,
    IDS_CHANNEL_TO_DISPLAY = 2910,
    IDS_LOAD_AND_RESUME = 2912,
    IDS_OUT_CAMERA = 2914,
    IDS_PARSE_VIEWEXP = 2916,
    IDS_RENDER_ELEMENTS = 2918,
    IDS_RESET_SETTINGS = 2920,
    IDS_RESUME_RENDER = 2922,
    IDS_SET_DISPLAYED_CHANNEL = 2924,
    IDS_SHOW_VFB = 2926,
    IDS_USE_ANTIALIASING = 2928,
    IDS_VIEW_EXP = 2930,
};

// Their texts, the module's string resources.
constexpr struct {
    // Each id of the enum above has one entry here. A new id needs one too, since
    // registerNuvelaFpDescriptions sets only the strings in this table.
    StringResID id;
    const wchar_t* text;
} kDescriptions[] = {
    {IDS_NUVELA_FP, L"NuvelaFp"},
    {IDS_DUMP_VFB, L"Dump VFB to disk (suspend render)"},
    {IDS_EXR_FILENAME, L".EXR Filename to load/save"},
    {IDS_VFB_CHANNEL, L"VFB channel to use"},
    {IDS_USE_RENDERSTAMP, L"use renderstamp?"},
    {IDS_USE_TONEMAPPING, L"use tonemapping?"},
    {IDS_GET_VFB_CONTENT, L"Get contents of VFB"},
    {IDS_CHANNEL_TO_DISPLAY, L"Channel to display"},
    {IDS_LOAD_AND_RESUME, L"Load VFB from disk and resume rendering"},
    {IDS_OUT_CAMERA, L"outCamera"},
    {IDS_PARSE_VIEWEXP, L"parseViewexp_INTERNAL"},
    {IDS_RENDER_ELEMENTS, L"Render elements only"},
    {IDS_RESET_SETTINGS, L"Reset renderer settings"},
    {IDS_RESUME_RENDER, L"Resume rendering from last VFB"},
    {IDS_SET_DISPLAYED_CHANNEL, L"Set displayed render channel"},
    {IDS_SHOW_VFB, L"Show Virtual Frame Buffer"},
    {IDS_USE_ANTIALIASING, L"Use antialiasing"},
    {IDS_VIEW_EXP, L"viewExp"},
};

// Null when no production renderer is set or when it is of another class, so callers must test the
// result.
NuvelaMax* currentNuvela() { return dynamic_cast<NuvelaMax*>(GetCOREInterface()->GetProductionRenderer()); }

// What the open Render Setup panel shows goes into the settings before a scripted render sets
// its own values over them (the render's own accept is suspended).
void acceptOpenPanel(NuvelaMax& renderer) {
    // currentParamDialog is null when no panel is open; the settings then already hold the current
    // values.
    if (renderer.currentParamDialog) renderer.currentParamDialog->AcceptParams();
}

// Renders the current frame through the renderer with the values just set (the settings
// panel's accept is suspended meanwhile). Answers whether the frame was rendered.
bool scriptedRender(NuvelaMax& renderer) {
    renderer.suspendDialogAccept = true;
    const int rendered = GetCOREInterface()->QuickRender(TIME_PosInfinity, nullptr, nullptr);
    renderer.suspendDialogAccept = false;
    return rendered != 0;
}

// Holds no data of its own: each call looks up the plug-in state or the current renderer afresh,
// so one object can serve the whole process.
class NuvelaFpImp final : public NuvelaFp {
public:
    // The order of the arguments listed for a function is the order in which _dispatch_fn indexes
    // them, so both must change together.
    NuvelaFpImp() : NuvelaFp(NUVELA_FP_INTERFACE_ID, L"NuvelaFp", IDS_NUVELA_FP, nuvelaClassDesc(), 0) {
        using namespace NuvelaFpId;
        AppendFunction(SHOW_VFB, L"showVfb", IDS_SHOW_VFB, TYPE_INT);
        AppendFunction(RESUME_RENDER, L"resumeRender", IDS_RESUME_RENDER, TYPE_INT);
        AppendFunction(LOAD_AND_RESUME, L"loadAndResume", IDS_LOAD_AND_RESUME, TYPE_INT,
                       {{L"exrFilename", IDS_EXR_FILENAME, TYPE_STRING}});
        AppendFunction(DUMP_VFB, L"dumpVfb", IDS_DUMP_VFB, TYPE_INT, {{L"exrFilename", IDS_EXR_FILENAME, TYPE_STRING, true}});
        AppendFunction(PARSE_VIEWEXP, L"parseViewexp_INTERNAL", IDS_PARSE_VIEWEXP, TYPE_INT,
                       {{L"viewExp", IDS_VIEW_EXP, TYPE_REFTARG}, {L"outCamera", IDS_OUT_CAMERA, TYPE_REFTARG}});
        AppendFunction(SET_DISPLAYED_CHANNEL, L"setDisplayedChannel", IDS_SET_DISPLAYED_CHANNEL, TYPE_INT,
                       {{L"channel", IDS_CHANNEL_TO_DISPLAY, TYPE_INT}});
        AppendFunction(GET_VFB_CONTENT, L"getVfbContent", IDS_GET_VFB_CONTENT, TYPE_VALUE,
                       {{L"channel", IDS_VFB_CHANNEL, TYPE_INT},
                        {L"toneMapping", IDS_USE_TONEMAPPING, TYPE_BOOL},
                        {L"renderStamp", IDS_USE_RENDERSTAMP, TYPE_BOOL}});
        AppendFunction(RESET_SETTINGS, L"resetSettings", IDS_RESET_SETTINGS, TYPE_INT);
        AppendFunction(RENDER_ELEMENTS, L"renderElements", IDS_RENDER_ELEMENTS, TYPE_INT,
                       {{L"useAntialiasing", IDS_USE_ANTIALIASING, TYPE_BOOL}});
    }

    // Answers 0 even when there is no state or window to show.
    int showVfb() override {
        PluginState* state = pluginState();
        if (state && state->fbWindow) state->fbWindow->show();
        return 0;
    }

    int resumeRender() override { return resume(L"") ? 0 : 1; }

    // Also answers 1 when the render did not run (the dump cannot be read or does not fit).
    int loadAndResume(const MCHAR* exrFilename) override { return resume(exrFilename ? exrFilename : L"") ? 0 : 1; }

    // Both ways to fail, a path outside the job's folder and a failed save, fall through to one
    // report at the end; only a successful save returns early. The folder is tested first, so a
    // refused path does not reach saveExr. Without state, buffer or name the answer is 1 with
    // nothing logged.
    int dumpVfb(const MCHAR* exrFilename) override {
        PluginState* state = pluginState();
        if (!state || !state->productionFrameBuffer || !exrFilename || !*exrFilename) return 1;
        String reason;
        const String path(exrFilename);
        // A node's job writes only into its folder.
        if (const std::wstring why = host::jobFolderProblem(exrFilename); !why.empty())
            reason = String("cannot write '") + path + "': " + String(why);
        else if (state->productionFrameBuffer->saveExr(path, &reason))
            return 0;
        // The reason names the file. The host's log tells the user (a command-line render prints it).
        const String text = String("dumpVfb: ") + (reason.empty() ? String("cannot write '") + path + "'" : reason);
        // The same text goes to the plug-in's log and, with a prefix, to the host's. If saveExr
        // gives no reason for x.exr, it reads "dumpVfb: cannot write 'x.exr'".
        state->logger->log(text, Abstract::Logger::LOG_ERROR);
        host::log(host::LogLevel::Error, (String("Nuvela: ") + text).toWide());
        return 1;
    }

    // Reached by direct C++ calls only: _dispatch_fn has no case for it and answers
    // FPS_NO_SUCH_FUNCTION.
    int parseViewexp_INTERNAL(ViewExp* viewExp, CameraParams* outCamera) override {
        if (!viewExp || !outCamera) return 1;
        cameraFromViewExp(*viewExp, *outCamera);
        return 0;
    }

    int setDisplayedChannel(int channel) override {
        PluginState* state = pluginState();
        int fbChannel = 0;
        if (!state || !scriptChannelToFrameBuffer(channel, state->productionFrameBuffer->passCount(), fbChannel)) return 1;
        // A valid channel counts as success even without a window to show it.
        if (state->fbWindow) state->fbWindow->selectChannel(fbChannel);
        return 0;
    }

    // Null means no state, no such channel or no bitmap; _dispatch_fn turns it into an empty
    // value. The pixels are copied into a new bitmap, so later rendering does not change what the
    // script holds.
    Value* getVfbContent(int channel, bool toneMapping, bool renderStamp) override {
        PluginState* state = pluginState();
        int fbChannel = 0;
        if (!state) return nullptr;
        IFrameBuffer& fb = *state->productionFrameBuffer;
        if (!scriptChannelToFrameBuffer(channel, fb.passCount(), fbChannel)) return nullptr;
        const Pixel size = fb.getSize();
        BitmapInfo info;
        // Float pixels keep values above 1, which an integer format would clip when tone mapping
        // is off.
        info.SetType(BMM_FLOAT_RGBA_32);
        info.SetWidth(size.x);
        info.SetHeight(size.y);
        info.SetFlags(MAP_HAS_ALPHA);
        // The bitmap is declared linear although the rows copied below already carry the display
        // gamma.
        info.SetGamma(1.f);
        ::Bitmap* bitmap = TheManager->Create(&info);
        if (!bitmap) return nullptr;
        // Every channel and alpha raised to the display gamma.
        const int whole[4] = {0, 0, size.x, size.y};
        copyFrameBufferRows(fb, *bitmap, fbChannel, whole, displayGamma(), true, toneMapping, renderStamp);
        return new MAXBitMap(bitmap);
    }

    int resetSettings() override {
        NuvelaMax* renderer = currentNuvela();
        if (!renderer) return 1;
        renderer->ResetParams();
        return 0;
    }

    int renderElements(bool useAntialiasing) override {
        NuvelaMax* renderer = currentNuvela();
        if (!renderer) return 1;
        acceptOpenPanel(*renderer);
        PluginSettingsStore& settings = renderer->settings;
        // Read after the panel was accepted, so the value put back at the end is the one the user
        // sees there.
        const PropertyValue doAa = settings.get(SettingId::DO_AA);
        settings.set(SettingId::DO_AA, PropertyValue(useAntialiasing));
        settings.set(SettingId::DO_SHADING, PropertyValue(false));
        // The outcome is dropped: the answer is 0 even when the host did not render.
        scriptedRender(*renderer);
        settings.set(SettingId::DO_SHADING, PropertyValue(true));
        settings.set(SettingId::DO_AA, doAa);
        return 0;
    }

protected:
    // Booleans arrive in the integer field, so any value but 0 counts as true. The parameter list
    // is bound before the switch, so p must not be null even for functions without arguments.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override {
        using namespace NuvelaFpId;
        Tab<FPValue>& a = p->params;
        switch (fid) {
        case SHOW_VFB: result.LoadInt(showVfb()); break;
        case RESUME_RENDER: result.LoadInt(resumeRender()); break;
        case LOAD_AND_RESUME: result.LoadInt(loadAndResume(a[0].s)); break;
        case DUMP_VFB: result.LoadInt(dumpVfb(a[0].s)); break;
        case SET_DISPLAYED_CHANNEL: result.LoadInt(setDisplayedChannel(a[0].i)); break;
        case GET_VFB_CONTENT: {
            Value* value = getVfbContent(a[0].i, a[1].i != 0, a[2].i != 0);
            if (value)
                result.LoadValue(value);
            else
                result.Reset(TYPE_VALUE);
            break;
        }
        case RESET_SETTINGS: result.LoadInt(resetSettings()); break;
        case RENDER_ELEMENTS: result.LoadInt(renderElements(a[0].i != 0)); break;
        default: return FPS_NO_SUCH_FUNCTION; // 104 only by a direct call
        }
        return FPS_OK;
    }

private:
    // resumeRender and loadAndResume: resume from the frame buffer (empty name) or a dump.
    bool resume(const MCHAR* file) {
        NuvelaMax* renderer = currentNuvela();
        if (!renderer) return false;
        acceptOpenPanel(*renderer);
        PluginSettingsStore& settings = renderer->settings;
        settings.set(SettingId::RESUME_RENDERING, PropertyValue(true));
        // The file name is a setting the plug-in registers itself; if its descriptor is absent
        // this does nothing.
        setSettingIfKnown(settings, PluginSettingId::RESUME_FILENAME, PropertyValue(String(file)));
        // The resumed render runs with seed 0; the user's seed is saved here, after the panel's
        // accept, and put back once the render returns.
        const PropertyValue seed = settings.get(SettingId::RANDOM_SEED);
        settings.set(SettingId::RANDOM_SEED, PropertyValue(0));
        const bool rendered = scriptedRender(*renderer);
        settings.set(SettingId::RANDOM_SEED, seed);
        // Close ends the resume; a render the host refused before Open never reached it.
        settings.set(SettingId::RESUME_RENDERING, PropertyValue(false));
        setSettingIfKnown(settings, PluginSettingId::RESUME_FILENAME, PropertyValue(String("")));
        return rendered;
    }
};

} // namespace

// With 3 passes, script channel 2 gives pass 0 and channel 4 gives pass 2, while channel 5 gives
// 3, which is not below 3, and is refused. A refused channel that is too high still writes
// fbChannel, a negative one leaves it untouched, so callers must use it only after true.
bool scriptChannelToFrameBuffer(int channel, int passCount, int& fbChannel) {
    if (channel < 0) return false;
    fbChannel = channel == 0 ? -1 : channel == 1 ? -2 : channel - 2;
    // Beauty and alpha always exist, also in a frame buffer that was never set up.
    return channel < 2 || fbChannel < passCount;
}

void registerNuvelaFpDescriptions(HINSTANCE module) {
    for (const auto& d : kDescriptions) host::setString(module, int(d.id), d.text);
}

// The object is built at the first call, which is when its functions are described to the host;
// later calls return the same one. It belongs to this function, so callers must not delete it.
NuvelaFp* publishNuvelaFp() {
    static NuvelaFpImp instance;
    return &instance;
}

} // namespace Nuvela
