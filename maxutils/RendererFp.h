#pragma once
// The renderer plug-in's published function interface, as both plug-ins see it: the renderer
// implements it, the utility plug-in's fractal preview calls it for a viewport's camera. The
// layout of the abstract class is the contract between the two modules.
#include "FunctionPublishing.h"

class ViewExp;

namespace Nuvela {
class CameraParams;

inline constexpr Interface_ID NUVELA_FP_INTERFACE_ID(0x0AB39874, 0x00937C45);

// Function ids of the interface.
namespace NuvelaFpId {
inline constexpr FunctionID SHOW_VFB = 100;
inline constexpr FunctionID RESUME_RENDER = 101;
inline constexpr FunctionID LOAD_AND_RESUME = 102;
inline constexpr FunctionID DUMP_VFB = 103;
inline constexpr FunctionID PARSE_VIEWEXP = 104;
inline constexpr FunctionID SET_DISPLAYED_CHANNEL = 105;
inline constexpr FunctionID GET_VFB_CONTENT = 106;
inline constexpr FunctionID RESET_SETTINGS = 107;
inline constexpr FunctionID RENDER_ELEMENTS = 108;
} // namespace NuvelaFpId

// Functions answer 0 for success and 1 for failure.
class NuvelaFp : public FPStaticInterface {
public:
    using FPStaticInterface::FPStaticInterface;
    virtual int showVfb() = 0;
    virtual int resumeRender() = 0;
    virtual int loadAndResume(const MCHAR* exrFilename) = 0;
    virtual int dumpVfb(const MCHAR* exrFilename) = 0;
    // Fills outCamera from the viewport's view (perspective or parallel).
    virtual int parseViewexp_INTERNAL(ViewExp* viewExp, CameraParams* outCamera) = 0;
    virtual int setDisplayedChannel(int channel) = 0;
    // A new bitmap value (owned by the caller), null for a channel the frame buffer lacks.
    virtual Value* getVfbContent(int channel, bool toneMapping, bool renderStamp) = 0;
    virtual int resetSettings() = 0;
    virtual int renderElements(bool useAntialiasing) = 0;
};

} // namespace Nuvela
