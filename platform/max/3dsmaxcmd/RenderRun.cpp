// The render of the command-line renderer: the frames with the production renderer and their
// images (or the ActiveShade mode), written on a thread of their own.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <set>

#include "ImageWriter.h"
#include "MaxCmd.h"
#include "MaxHost.h"
#include "MemoryLimit.h"
#include "PrintProgress.h"

namespace maxcmd {
namespace {

// Frames of one run at most.
constexpr long long kMaxFrames = 100000;
// What the image writer holds at most: two images waiting beside the one being written, and
// 256 MB of pixels in all (one image is always taken, however large).
constexpr std::size_t kQueuedImages = 2;
constexpr std::size_t kQueuedImageBytes = std::size_t(256) << 20;

// Refuses, before anything is allocated, an image whose bitmap (RGBA floats) and frame buffer
// (at least one cell of four floats and an alpha per pixel) cannot fit in memory or be indexed.
std::string sizeProblem(int width, int height) {
    const double pixels = double(width) * double(height);
    const double bytes = pixels * (16 + 16 + 4);
    const double memory = double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGE_SIZE));
    const std::string image = std::to_string(width) + " x " + std::to_string(height);
    if (pixels > double(INT_MAX)) {
        return "the image " + image + " is too large: at most " + std::to_string(INT_MAX) + " pixels";
    }
    if (memory > 0 && bytes > memory) {
        char text[160];
        std::snprintf(text, sizeof text, "the image %s needs at least %.1f GB of memory; this machine has %.1f GB", image.c_str(),
                      bytes / 1e9, memory / 1e9);
        return text;
    }
    return "";
}

// out.png with frame 7 of several: out0007.png.
std::string frameFileName(const std::string& output, int frame, bool several) {
    if (!several) {
        return output;
    }
    const size_t slash = output.find_last_of('/');
    size_t dot = output.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        dot = output.size();
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, frame < 0 ? "-%04d" : "%04d", frame < 0 ? -frame : frame);
    return output.substr(0, dot) + digits + output.substr(dot);
}

// The file of a render element beside the main image: element "Z Depth" of out.png is
// out_Z_Depth.png (frame 7 of several: out_Z_Depth0007.png). A frame of an animation range
// (numbered) that is rendered alone keeps its number too, as the elements of the whole range
// have it: its main image's name given with the number (out0007.png) leaves the number out of
// the base, so the elements are out_Z_Depth0007.png as in the render of the range.
std::string elementFileName(const std::string& output, const std::wstring& element, const std::wstring& file, int frame,
                            bool numbered, bool alone) {
    if (!file.empty()) {
        return frameFileName(narrow(file), frame, numbered);
    }
    std::string tag;
    for (char c : narrow(element)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        tag += plain ? c : '_';
    }
    const size_t slash = output.find_last_of('/');
    size_t dot = output.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        dot = output.size();
    }
    std::string base = output.substr(0, dot);
    const std::string number = frameFileName("", frame, true);
    if (numbered && alone && base.size() > number.size() && base.compare(base.size() - number.size(), number.size(), number) == 0 &&
        (slash == std::string::npos || base.size() - number.size() > slash + 1)) {
        base.resize(base.size() - number.size());
    }
    return frameFileName(base + "_" + (tag.empty() ? "element" : tag) + output.substr(dot), frame, numbered);
}

// Whether the scene's production renderer has a pass or time limit; true when it cannot tell
// (a renderer without these parameters).
bool rendererHasLimit(Renderer* renderer) {
    IParamBlock2* block = renderer ? renderer->GetParamBlock(0) : nullptr;
    if (!block || !block->GetDesc()) return true;
    bool known = false, limited = false;
    for (const MCHAR* name : {L"progressivemaxPasses", L"progressivetimeLimit"}) {
        const int index = block->GetDesc()->NameToIndex(name);
        if (index < 0) continue;
        known = true;
        if (block->GetInt(block->IndextoID(index), 0) > 0) limited = true;
    }
    return !known || limited;
}

// How long the ActiveShade mode waits for an image before it gives up.
constexpr int kActiveShadeWaitMs = 120000;

// The -activeShade mode: a session, N time-slider changes each waited for until the restarted
// render shows its image, then the last image written to -o.
int renderActiveShade(const Options& o, int width, int height, INode* camera, TimeValue start, PrintProgress& progress) {
    Interface* ip = GetCOREInterface();
    Renderer* renderer = ip->GetActiveShadeRenderer();
    ip->SetTime(start);
    host::ActiveShadeSession session(renderer, width, height, camera);
    if (!session.begin()) {
        return failWith(kExitScene, "the ActiveShade renderer offers no interactive render (the Nuvela renderer offers it in "
                                    "developer mode: developmentVer=1 under HKLM\\SOFTWARE\\Nuvela in the registry store)");
    }
    std::string problem;
    // Waits for the image of a pass that started after `since`; at most one image of the pass
    // before it may come first.
    auto waitForImage = [&](const std::string& what, std::chrono::steady_clock::time_point since, int images) {
        for (int i = 0; i < images; ++i) {
            if (!session.waitForDisplayUpdates(1, kActiveShadeWaitMs) || !session.interactive()->IsRendering()) {
                problem = "ActiveShade showed no image " + what;
                return false;
            }
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
        progress.line("ActiveShade: image " + what + " shown " + std::to_string(ms) + " ms after the change");
        return true;
    };
    bool good = waitForImage("of the scene", std::chrono::steady_clock::now(), 1);
    const int changes = *o.activeShadeChanges;
    for (int k = 1; good && k <= changes && gStopRequests == 0; ++k) {
        const TimeValue t = start + k * GetTicksPerFrame();
        const auto changed = std::chrono::steady_clock::now();
        session.setTime(t);
        good = waitForImage("at frame " + std::to_string(t / GetTicksPerFrame()) + " (change " + std::to_string(k) + " of " +
                                std::to_string(changes) + ")",
                            changed, 2);
    }
    session.end();
    if (!good) return failWith(kExitFrameFailed, problem);
    BitmapInfo bi(wide(o.output).c_str());
    bi.SetGamma(o.gammaCorrection ? 2.2f : 1.f);
    if (o.alpha) bi.SetFlags(MAP_HAS_ALPHA);
    Bitmap* bm = session.bitmap();
    BMMRES res = bm->OpenOutput(&bi);
    if (res == BMMRES_SUCCESS) res = bm->Write(&bi, BMM_SINGLEFRAME);
    bm->Close(&bi);
    if (res != BMMRES_SUCCESS) return failWith(kExitFrameFailed, "the ActiveShade image was not written: " + narrow(bm->outputError()));
    progress.line("ActiveShade image written to \"" + o.output + "\"");
    return kExitOk;
}

// The frames and the image size of the render.
struct FrameRange {
    int first = 0, last = 0, width = 0, height = 0;
};

// Answers the frames and size from the options and the scene, or the reason they are bad.
std::string readFrameRange(const Options& o, FrameRange& r) {
    Interface* ip = GetCOREInterface();
    const int tpf = GetTicksPerFrame();
    r.first = o.start.value_or(ip->GetTime() / tpf);
    r.last = o.end.value_or(r.first);
    r.width = o.width.value_or(ip->GetRendWidth());
    r.height = o.height.value_or(ip->GetRendHeight());
    if (r.last < r.first) {
        return "the last frame " + std::to_string(r.last) + " comes before the first frame " + std::to_string(r.first);
    }
    if (static_cast<long long>(r.first) * tpf < INT_MIN || static_cast<long long>(r.last) * tpf > INT_MAX) {
        return "frames out of range";
    }
    const long long count = static_cast<long long>(r.last) - r.first + 1;
    if (count > kMaxFrames) {
        return "frames " + std::to_string(r.first) + " to " + std::to_string(r.last) + " are " + std::to_string(count) +
               " frames; at most " + std::to_string(kMaxFrames) + " are rendered in one run";
    }
    if (o.region && ((*o.region)[2] > r.width || (*o.region)[3] > r.height)) {
        const std::array<int, 4>& g = *o.region;
        std::string edges;
        if (g[2] > r.width) edges = "its RIGHT edge " + std::to_string(g[2]) + " lies past the image's width " + std::to_string(r.width);
        if (g[3] > r.height) {
            edges += std::string(edges.empty() ? "its" : " and its") + " BOTTOM edge " + std::to_string(g[3]) +
                     " lies past the image's height " + std::to_string(r.height);
        }
        return "the region -region:" + std::to_string(g[0]) + "," + std::to_string(g[1]) + "," + std::to_string(g[2]) + "," +
               std::to_string(g[3]) + " lies outside the " + std::to_string(r.width) + " x " + std::to_string(r.height) + " image: " + edges;
    }
    return sizeProblem(r.width, r.height);
}

// The images of the frames and their elements, written on a thread of their own while the next
// frame renders. A write that failed shows at the next frame (or at the end) and, without
// -continueOnError, ends the render there.
class FrameImages {
public:
    FrameImages(const Options& o, bool several, PrintProgress& progress)
        : o_(o), several_(several), progress_(progress), writer_(kQueuedImages, kQueuedImageBytes) {}

    // Queues one image of a frame (the main image or, with `element`, an element's); false ends
    // the render.
    bool write(const Bitmap* bm, const std::string& name, const std::string& what, int frame, bool element = false) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (count_ > 0 && !o_.continueOnError) return false;
        }
        ++gWriting;
        try {
            writer_.submit(*bm, [this, name, what, frame, element](Bitmap& image) { writeNow(image, name, what, frame, element); });
        } catch (...) {
            --gWriting;
            throw;
        }
        return true;
    }
    // Waits for every queued image.
    void finish() { writer_.finish(); }
    // The first failure, with the count of failed frames when several failed; empty when none.
    std::string failure() const {
        if (first_.empty() || count_ <= 1) return first_;
        return first_ + " (" + std::to_string(count_) + " frames failed)";
    }

private:
    // The writes run in order, a frame's image before its elements: the elements of a frame
    // whose image was not written are not written either (no frame is left half on disk).
    void writeNow(Bitmap& image, const std::string& name, const std::string& what, int frame, bool element) {
        bool imageFailed = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            imageFailed = element && failedFrames_.count(frame) != 0;
        }
        BMMRES res = BMMRES_SUCCESS;
        // Checked again as it is written: the render may have changed what a name leads to.
        const std::wstring refused = imageFailed ? std::wstring() : host::jobFolderProblem(wide(name));
        if (!refused.empty()) {
            res = BMMRES_ERRORTAKENCARE;
        } else if (!imageFailed) {
            BitmapInfo bi(wide(name).c_str());
            bi.SetGamma(o_.gammaCorrection ? 2.2f : 1.f);
            if (o_.alpha) {
                bi.SetFlags(MAP_HAS_ALPHA);
            }
            res = image.OpenOutput(&bi);
            if (res == BMMRES_SUCCESS) {
                res = image.Write(&bi, several_ ? frame : BMM_SINGLEFRAME);
            }
            image.Close(&bi);
        }
        if (gWriting.fetch_sub(1) == 1 && gStopRequests > 1) {
            std::fprintf(stderr, "3dsmaxcmd: stopped after writing \"%s\"\n", name.c_str());
            std::_Exit(130);
        }
        if (imageFailed) {
            progress_.line(what + " not written: the frame's image was not written");
            return;
        }
        if (res != BMMRES_SUCCESS) {
            const std::string why = refused.empty() ? narrow(image.outputError()) : "cannot write \"" + name + "\": " + narrow(refused);
            {
                std::lock_guard<std::mutex> guard(lock_);
                ++count_;
                if (!element) {
                    failedFrames_.insert(frame);
                }
                if (first_.empty()) {
                    first_ = what + " was not written: " + why;
                }
            }
            progress_.line(what + " failed: " + why);
            return;
        }
        progress_.line(what + " written to \"" + name + "\"");
    }

    const Options& o_;
    const bool several_;
    PrintProgress& progress_;
    std::mutex lock_;
    int count_ = 0;
    std::string first_;
    std::set<int> failedFrames_;
    maxcmd::ImageWriter writer_; // last: its thread ends before the rest goes
};

// Tells the renderer to start from the -resume dump; answers the exit code.
int prepareResume(const Options& o, Renderer* renderer, PrintProgress& progress) {
    auto* resume = static_cast<IRendererResume*>(renderer->GetInterface(IRENDERERRESUME_INTERFACE_ID));
    if (!resume) {
        return failWith(kExitScene, "the scene's renderer cannot resume a render (-resume)");
    }
    std::error_code ec;
    const std::filesystem::path dump = std::filesystem::absolute(o.resume, ec);
    resume->ResumeNextRender(wide(ec ? o.resume : dump.string()).c_str());
    progress.line("resuming from \"" + o.resume + "\"");
    return kExitOk;
}

// Each frame frees and makes again buffers of megabytes (meshes, structures), and the heap
// keeps what is freed in pieces that the next frame's sizes do not always fit: a long animation
// grows frame by frame. Each time the process has grown by kGrowthBytes since, the heap's unused
// pages go back to the system (between frames, and seldom: pages given back fault in again).
constexpr long kGrowthBytes = 2L << 20;
long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}
void releaseFreeHeap() {
    static long trimmedAt = 0;
    if (const long now = residentBytes(); now > trimmedAt + kGrowthBytes) {
        malloc_trim(0);
        trimmedAt = residentBytes();
    }
}

host::RenderJob frameJob(const Options& o, INode* camera, const FrameRange& range, PrintProgress& progress) {
    const int tpf = GetTicksPerFrame();
    host::RenderJob job;
    job.width = range.width;
    job.height = range.height;
    job.camera = camera;
    job.netRender = true;
    job.region = o.region ? Box2((*o.region)[0], (*o.region)[1], (*o.region)[2], (*o.region)[3]) : host::renderRegion();
    job.progress = &progress;
    for (int f = range.first; f <= range.last; ++f) {
        job.frames.push_back(f * tpf);
    }
    // A stopped render still writes the frame it was rendering, with its elements.
    job.writeStoppedFrame = true;
    job.checkOutputsWritable = !o.continueOnError;
    return job;
}

// The job's outputs: each frame and element written by images, as named from -o.
void writeOutputs(host::RenderJob& job, const Options& o, const FrameRange& range, FrameImages& images, PrintProgress& progress,
                  size_t& framesWritten) {
    const int tpf = GetTicksPerFrame();
    const bool several = range.first != range.last;
    // The frames of an animation range (-start or -end given) number their elements' files
    // however many of them this run renders; the main image of a frame alone is -o as given.
    const bool numbered = several || o.start || o.end;
    job.frameDone = [&o, &images, &progress, &framesWritten, tpf, several](TimeValue t, Bitmap* bm) {
        const int frame = t / tpf;
        if (gStopRequests > 0) {
            progress.endLine();
            progress.line("render stopped: writing frame " + std::to_string(frame) + " as it is");
        }
        const bool written = images.write(bm, frameFileName(o.output, frame, several), "frame " + std::to_string(frame), frame);
        framesWritten += written ? 1 : 0;
        releaseFreeHeap();
        return written;
    };
    // Render elements go to the file their bitmap names, else beside the main image, named
    // after the element.
    job.elementDone = [&o, &images, tpf, several, numbered](TimeValue t, const std::wstring& element, const std::wstring& file, Bitmap* bm) {
        const int frame = t / tpf;
        return images.write(bm, elementFileName(o.output, element, file, frame, numbered, !several),
                            "element \"" + narrow(element) + "\" of frame " + std::to_string(frame), frame, true);
    };
    // The driver checks these before the render starts: a job's files all lie in its folder,
    // and no file has two writers; with -continueOnError a frame that cannot be written is one
    // failure among the others.
    job.outputFile = [&o, tpf, several, numbered](TimeValue t, const std::wstring& element, const std::wstring& file) {
        const int frame = t / tpf;
        return wide(element.empty() ? frameFileName(o.output, frame, several)
                                    : elementFileName(o.output, element, file, frame, numbered, !several));
    };
}

// The run's exit code once the render is over and its images written.
int frameLoopCode(const std::wstring& outOfMemory, const FrameImages& images, const host::RenderResult& result, size_t frames) {
    // A frame that ran out of memory ends the run with that alone, and its limit.
    if (!outOfMemory.empty()) {
        return failWith(kExitScene, narrow(outOfMemory + host::memoryLimitText()));
    }
    if (const std::string failure = images.failure(); !failure.empty()) {
        return failWith(kExitFrameFailed, failure);
    }
    if (!result.ok()) {
        return failWith(kExitFrameFailed, narrow(result.error));
    }
    if (result.framesRendered.size() != frames) {
        return failWith(kExitFrameFailed, "only " + std::to_string(result.framesRendered.size()) + " of " + std::to_string(frames) +
                                              " frames were rendered");
    }
    return kExitOk;
}

// Renders the frames with the production renderer and writes their images; answers the exit code.
int renderFrameLoop(const Options& o, Renderer* renderer, INode* camera, const FrameRange& range, PrintProgress& progress) {
    host::RenderJob job = frameJob(o, camera, range, progress);
    std::optional<FrameImages> written;
    try {
        written.emplace(o, range.first != range.last, progress);
    } catch (const std::bad_alloc&) {
        return failWith(kExitScene, "Out of memory while starting the thread that writes the images" + narrow(host::memoryLimitText()));
    }
    FrameImages& images = *written;
    size_t framesWritten = 0;
    writeOutputs(job, o, range, images, progress, framesWritten);
    progress.line("rendering frames " + std::to_string(range.first) + " to " + std::to_string(range.last) + " at " +
                  std::to_string(job.width) + " x " + std::to_string(job.height));
    if (!rendererHasLimit(renderer)) {
        progress.line("the renderer has no pass or time limit (progressivemaxPasses, progressivetimeLimit): it renders "
                      "until stopped; Ctrl-C writes the image");
    }
    int code = o.resume.empty() ? kExitOk : prepareResume(o, renderer, progress);
    host::RenderResult result;
    host::collectOutOfMemory(true);
    try {
        if (code == kExitOk) result = host::renderProduction(renderer, job);
    } catch (const std::bad_alloc&) {
        if (framesWritten == job.frames.size()) {
            // Every frame is written: memory ran out releasing the render, which the process's
            // end does as well.
            result.framesRendered = job.frames;
        } else {
            host::reportOutOfMemory(L"Out of memory while rendering " + std::to_wstring(range.width) + L" x " + std::to_wstring(range.height));
            result.error = L"out of memory";
        }
    }
    const std::wstring outOfMemory = host::outOfMemoryReport();
    host::collectOutOfMemory(false);
    progress.endLine();
    images.finish();
    progress.endLine();
    if (code != kExitOk) {
        return code;
    }
    return frameLoopCode(outOfMemory, images, result, job.frames.size());
}

} // namespace

int checkCallsAfter(const Options& o) {
    for (const host::ScriptCall& call : o.callsAfter) {
        for (const std::wstring& file : host::filesScriptCallWrites(call)) {
            std::wstring why = host::jobFolderProblem(file);
            if (why.empty()) why = host::outputFileProblem(file);
            if (!why.empty()) {
                return failWith(kExitFrameFailed, "-callAfter " + narrow(call.text) + ": cannot write \"" + narrow(file) + "\": " + narrow(why));
            }
        }
    }
    return kExitOk;
}

int renderFrames(const Options& o, Renderer* renderer, PrintProgress& progress) {
    INode* camera = host::findCameraNode(wide(o.camera));
    if (!camera && !o.camera.empty()) {
        return failWith(kExitScene, "no camera named \"" + o.camera + "\" in the scene");
    }
    FrameRange range;
    if (const std::string problem = readFrameRange(o, range); !problem.empty()) {
        return failWith(kExitUsage, problem);
    }
    if (o.activeShadeChanges) {
        return renderActiveShade(o, range.width, range.height, camera, range.first * GetTicksPerFrame(), progress);
    }
    return renderFrameLoop(o, renderer, camera, range, progress);
}

} // namespace maxcmd
