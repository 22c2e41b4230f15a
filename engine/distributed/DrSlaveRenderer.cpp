#include "distributed/DistributedRender.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "components/frameBuffer/ExrDump.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Stats.h"
#include "distributed/DrProtocol.h"
#include "distributed/DrSocket.h"
#include "distributed/DrWarning.h"

// The slave renderer's side: the loopback link to its node and the stripes it writes as dump
// files into the node's data folder.
namespace Nuvela {
namespace {

// The slave renderer's link to its node and the node's data folder, one per process.
std::mutex gLinkLock;
std::unique_ptr<Dr::Connection> gLink;
std::string gDataFolder;

const char kZeroCounters[] = "0 0 0 0 ";

// Snapshot of a stripe taken out of the frame buffer: the cells and alpha of its rows, in the
// frame buffer's own layout (storage is reserved for the whole image but only the stripe's
// rows are touched).
struct StripeSnapshot {
    ExrBufferView view;
    std::vector<std::unique_ptr<FrameBufferCell[]>> cells;
    std::unique_ptr<float[]> alpha;
};

// Copies the stripe into the snapshot and clears its weights in fb, row by row under each
// row's lock, so that no sample lands between the copy and the clear. Answers the beauty's
// weight taken.
double takeStripe(FrameBuffer& fb, int x0, int y0, int x1, int y1, StripeSnapshot& snap) {
    snap.view = exrViewOf(fb);
    snap.view.rowLocks = nullptr;
    const Pixel size = fb.getSize();
    for (int i = 0; i < fb.recordCount(); ++i) {
        const PassBuffer& r = fb.record(i);
        snap.cells.push_back(std::make_unique_for_overwrite<FrameBufferCell[]>(
            std::size_t(r.cellsPerPixel) * std::size_t(size.x) * std::size_t(size.y)));
        snap.view.records[std::size_t(i)].cells = snap.cells.back().get();
    }
    const PassBuffer& beauty = fb.record(0);
    snap.alpha = std::make_unique_for_overwrite<float[]>(std::size_t(beauty.cellsPerPixel) * std::size_t(size.x) *
                                                         std::size_t(size.y));
    snap.view.alpha = snap.alpha.get();
    double weight = 0.0;
    for (int y = y0; y < y1; ++y) {
        FrameBuffer::RowLock lock(fb, y);
        for (int i = 0; i < fb.recordCount(); ++i) {
            PassBuffer& r = fb.record(i);
            const int begin = r.pixelIndex(x0, y), end = r.pixelIndex(x1, y);
            FrameBufferCell* out = snap.cells[std::size_t(i)].get();
            for (int c = begin; c < end; ++c) {
                out[c] = r.cells[std::size_t(c)];
                r.cells[std::size_t(c)].w = 0.0f;
                if (i == 0) weight += out[c].w;
            }
        }
        float* alpha = fb.alphaCells().data();
        for (int c = beauty.pixelIndex(x0, y), end = beauty.pixelIndex(x1, y); c < end; ++c) {
            snap.alpha[std::size_t(c)] = alpha[c];
            alpha[c] = 0.0f;
        }
    }
    return weight;
}

// Adds a snapshot back by weight (a dump that could not be written loses nothing).
void restoreStripe(FrameBuffer& fb, int x0, int y0, int x1, int y1, const StripeSnapshot& snap) {
    const PassBuffer& beauty = fb.record(0);
    for (int y = y0; y < y1; ++y) {
        FrameBuffer::RowLock lock(fb, y);
        for (int i = 0; i < fb.recordCount(); ++i) {
            PassBuffer& r = fb.record(i);
            const FrameBufferCell* in = snap.cells[std::size_t(i)].get();
            for (int c = r.pixelIndex(x0, y), end = r.pixelIndex(x1, y); c < end; ++c) {
                FrameBufferCell& cell = r.cells[std::size_t(c)];
                const float N = in[c].w, P = cell.w;
                if (N <= 0.0f) continue;
                cell.r = (P * cell.r + N * in[c].r) / (P + N);
                cell.g = (P * cell.g + N * in[c].g) / (P + N);
                cell.b = (P * cell.b + N * in[c].b) / (P + N);
                cell.w = P + N;
            }
        }
        float* alpha = fb.alphaCells().data();
        for (int c = beauty.pixelIndex(x0, y), end = beauty.pixelIndex(x1, y); c < end; ++c) alpha[c] += snap.alpha[c];
    }
}

// The node's loopback address the slave renderer joins: the environment's DR_NODE_LINK_VARIABLE
// when it holds an address of 127.0.0.0/8, else 127.0.0.1.
std::string nodeLinkAddress() {
    const char* given = std::getenv(DR_NODE_LINK_VARIABLE);
    in_addr a{};
    if (given && ::inet_pton(AF_INET, given, &a) == 1 && (ntohl(a.s_addr) >> 24) == 127) return given;
    return "127.0.0.1";
}
} // namespace

bool DistributedRender::connectToNuvelaNode() {
    std::unique_ptr<Dr::Connection> c =
        Dr::Connection::connect(nodeLinkAddress(), DR_LOOPBACK_PORT, DrTimeout::SLAVE_CONNECT, "slave");
    if (c) {
        c->writeWord(DrSignal::RENDERER_HELLO, DrTimeout::SLAVE_JOIN);
        const std::uint32_t word = c->readWord(DrTimeout::SLAVE_JOIN);
        {
            std::lock_guard<std::mutex> guard(gLinkLock);
            gLink = std::move(c);
        }
        const bool folder = receiveDataDirectory();
        std::lock_guard<std::mutex> guard(gLinkLock);
        if (folder && word == DrSignal::ACKNOWLEDGE && gLink->isOpen()) return true;
        gLink.reset();
        gDataFolder.clear();
    }
    return false;
}

bool DistributedRender::receiveDataDirectory() {
    std::lock_guard<std::mutex> guard(gLinkLock);
    if (!gLink || !gLink->isOpen()) return false;
    gDataFolder.clear();
    std::string text;
    if (!Dr::receiveText(*gLink, text, DR_MAX_DIRECTORY_TEXT, DrTimeout::SLAVE_JOIN, DrTimeout::SLAVE_JOIN) ||
        text.empty())
        return false;
    gDataFolder = text;
    return true;
}

String DistributedRender::dataFolder() {
    std::lock_guard<std::mutex> guard(gLinkLock);
    return String(gDataFolder);
}

bool DistributedRender::isSlaveLinked() const {
    std::lock_guard<std::mutex> guard(gLinkLock);
    return gLink != nullptr;
}

DrLinkStatus DistributedRender::pollServer() {
    std::lock_guard<std::mutex> guard(gLinkLock);
    if (!gLink || !gLink->isOpen()) return DrLinkStatus::NO_LINK;
    if (endLatch_) return DrLinkStatus::STOP;
    if (gLink->readWord(linkPollTimeout_.load(), wakeFd_) == DrSignal::END) {
        endLatch_ = true;
        return DrLinkStatus::STOP;
    }
    return DrLinkStatus::CONTINUE;
}

void DistributedRender::disconnectServer() {
    std::lock_guard<std::mutex> guard(gLinkLock);
    gLink.reset();
}

void DistributedRender::dumpToServer(IFrameBuffer* fbInterface, IStats* stats, bool all, double* weightSent) {
    const int stage = stats ? stats->getStage() : 0;
    if (stage >= 1 && stage <= 5) return;
    {
        std::lock_guard<std::mutex> guard(gLinkLock);
        if (!gLink || !gLink->isOpen()) return;
    }
    FrameBuffer* fb = static_cast<FrameBuffer*>(fbInterface);
    const RenderRegion r = renderRegion();
    int rows = 0, stripes = 0;
    stripeGeometry(r.x1 - r.x0, r.y1 - r.y0, maxDumpPixels(), rows, stripes);
    if (!fb || stripes == 0) return;
    auto* counters = dynamic_cast<Stats*>(stats);
    const std::string statsText = counters ? counters->takeTransferCounters().toNarrow() : std::string(kZeroCounters);
    const std::string folder = dataFolder().toNarrow();
    const std::string gaps = sceneGaps();
    bool countersSent = false;
    const int count = all ? stripes : 1;
    for (int i = 0; i < count; ++i) {
        if (pollServer() == DrLinkStatus::NO_LINK) break;
        const int k = static_cast<int>(static_cast<unsigned>(dumpCounter_) % static_cast<unsigned>(stripes));
        const int ya = r.y0 + k * rows;
        const int yb = static_cast<int>(std::min<std::int64_t>(std::int64_t(ya) + rows, r.y1));
        const std::string path = folder + "/dump" + std::to_string(dumpCounter_) + ".exr";
        const std::string tmp = path + "-tmp";
        // The counters travel with the first stripe written; the others carry zeros, so that
        // the master counts them once.
        const std::string carried = countersSent ? std::string(kZeroCounters) : statsText;
        StripeSnapshot snap;
        const double weight = takeStripe(*fb, r.x0, ya, r.x1, yb, snap);
        std::string error;
        bool written = writeExrDump(snap.view, tmp, &carried, ExrRegion{r.x0, ya, r.x1, yb}, &error, &gaps);
        if (written && std::rename(tmp.c_str(), path.c_str()) != 0) {
            error = "cannot rename " + tmp;
            written = false;
        }
        if (!written) {
            std::remove(tmp.c_str());
            restoreStripe(*fb, r.x0, ya, r.x1, yb, snap);
            Dr::warning("dump not written, its samples stay in the frame buffer: " + error);
            break;
        }
        countersSent = true;
        if (weightSent) *weightSent += weight;
        ++dumpCounter_;
    }
    if (!countersSent && counters) counters->addTransferCounters(String(statsText));
}

} // namespace Nuvela
