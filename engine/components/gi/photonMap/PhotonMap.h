#pragma once
// PhotonMap: the photons of one shooting and the point tree over their positions. Photons are
// shot from the lights on the worker pool; each thread buffers its own and hands them in: it
// takes their place in the list under the map's lock and copies them there outside it. After
// shooting the map is only read, by any number of threads at once.
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "components/gi/photonMap/PhotonRecord.h"
#include "components/renderers/PointTree.h"
#include "threads/ThreadBuffers.h"
#include "base/Object.h"
#include "base/Stack.h"

namespace Nuvela {

class RenderSession;

// What one shooting does.
struct PhotonShooting {
    // Photons emitted (work items of the tracer); nothing is shot below 1.
    std::int64_t emitted = 0;
    // First vertex (0: the first hit from the light) at which photons are stored.
    std::int32_t minDepth = 0;
    // Path length limit; below 1 raycaster.maxDepth.
    std::int32_t maxDepth = 0;
    // Show every stored photon in the frame buffer while shooting.
    bool doPreviz = false;
};

class PhotonMap : public Noncopyable {
public:
    // Photons a thread buffers before handing them in.
    static constexpr int THREAD_BUFFER = 10000;

    PointTree tree;
    Stack<PhotonRecord> photons;
    // Guards the photon list's size and storage while the shooting threads hand theirs in.
    std::mutex lock;
    RenderSession* session = nullptr;

    explicit PhotonMap(RenderSession* session);
    ~PhotonMap();

    // Empties the list, shoots on the worker pool (a stop request ends it early; what was
    // stored stays) and builds the tree over all photons.
    void shoot(const PhotonShooting& shooting);
    // Rebuilds the tree over the photon list.
    void build();
    // Appends a thread's photons in order and empties its buffer (keeping its memory); paths:
    // the light paths it started for them, by which a growing list is sized.
    void handIn(Stack<PhotonRecord>& local, std::int64_t paths = 0);

    // Up to maxResults photons strictly within radius of position, nearest first kept; see
    // PointTree::query.
    int query(const Pos& position, float radius, PointTreeResult* results, int maxResults) const {
        return tree.query(position, radius, results, maxResults);
    }
    int size() const { return photons.size(); }
    std::size_t memoryUsage() const;
    // Whether the current shooting shows its photons.
    bool previz() const { return previz_; }
    // The shooting threads' photon buffers, kept from one shooting to the next (taken by the
    // thread set-up, which runs under the tracer's lock).
    ThreadBuffers<PhotonRecord> threadBuffers;

private:
    bool previz_ = false;
    // Hand-ins copying into the list (under the lock); the list grows only when none is.
    int copying_ = 0;
    std::condition_variable copied_;
    // Light paths of the current shooting handed in so far and in all (under the lock).
    std::int64_t pathsHandedIn_ = 0;
    std::int64_t pathsExpected_ = 0;
};

} // namespace Nuvela
