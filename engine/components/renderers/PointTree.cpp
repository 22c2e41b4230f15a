#include "components/renderers/PointTree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "misc/Exception.h"
#include "misc/multithreading/IScheduler.h"

namespace Nuvela {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr std::uint32_t INDEX_MASK = (1u << 30) - 1u;

void emptyBox(PointTreeBox& b) {
    for (int i = 0; i < 4; ++i) {
        b.min[i] = INF;
        b.max[i] = -INF;
    }
}

// Coordinates differ (NaN counts as equal).
inline bool differs(float a, float b) { return a < b || a > b; }

[[noreturn]] void tooLarge(const char* what, std::int64_t limit) {
    throw Exception(String("Point tree: more " + std::string(what) + " than its limit of " + std::to_string(limit)),
                    Exception::CODE_STOP);
}

inline float boxDistance(const PointTreeBox& b, const float q[3], float offsets[3]) {
    float d = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float o = std::max(std::max(b.min[a] - q[a], q[a] - b.max[a]), 0.0f);
        offsets[a] = o;
        d += o * o;
    }
    return d;
}

// A node waiting in the best-first traversal.
struct Pending {
    float distance;
    std::uint32_t node;
    float offsets[3];
};

// Min-heap by distance, on the stack until it outgrows its inline room.
class PendingHeap {
public:
    bool empty() const { return size_ == 0; }
    const Pending& top() const { return data_[0]; }
    void push(const Pending& p) {
        if (size_ == capacity_) grow();
        int i = size_++;
        while (i > 0) {
            const int parent = (i - 1) / 2;
            if (!(p.distance < data_[parent].distance)) break;
            data_[i] = data_[parent];
            i = parent;
        }
        data_[i] = p;
    }
    Pending pop() {
        const Pending result = data_[0];
        const Pending last = data_[--size_];
        int i = 0;
        for (;;) {
            int child = 2 * i + 1;
            if (child >= size_) break;
            if (child + 1 < size_ && data_[child + 1].distance < data_[child].distance) ++child;
            if (!(data_[child].distance < last.distance)) break;
            data_[i] = data_[child];
            i = child;
        }
        if (size_ > 0) data_[i] = last;
        return result;
    }

private:
    void grow() {
        std::vector<Pending> bigger(static_cast<std::size_t>(capacity_) * 2);
        std::copy(data_, data_ + size_, bigger.begin());
        spill_.swap(bigger);
        data_ = spill_.data();
        capacity_ *= 2;
    }
    static constexpr int INLINE = 64;
    Pending inline_[INLINE];
    std::vector<Pending> spill_;
    Pending* data_ = inline_;
    int size_ = 0;
    int capacity_ = INLINE;
};

} // namespace

PointTree::PointTree() { clear(); }
PointTree::~PointTree() = default;

void PointTree::clear() {
    for (int i = 0; i < 4; ++i) {
        boundsMin[i] = INF;
        boundsMax[i] = -INF;
    }
    leafSize = LEAF_SIZE;
    entries.resize(0);
    nodes.resize(0);
    leafBoxes.resize(0);
    Sink own{nodes, leafBoxes};
    makeLeaf(own, -1, 0, 0);
}

std::size_t PointTree::memoryUsage() const {
    return static_cast<std::size_t>(entries.capacity()) * sizeof(PointTreeEntry) +
           static_cast<std::size_t>(nodes.capacity()) * sizeof(std::uint64_t) +
           static_cast<std::size_t>(leafBoxes.capacity()) * sizeof(PointTreeBox);
}

void PointTree::build(const void* records, std::int64_t count, const PointTreeWorkers& workers) {
    if (count < 0) count = 0;
    if (count >= std::min(entryLimit, MAX_ENTRIES)) {
        clear();
        tooLarge("points", std::min(entryLimit, MAX_ENTRIES) - 1);
    }
    leafSize = LEAF_SIZE;
    nodes.resize(0);
    leafBoxes.resize(0);
    const int n = static_cast<int>(count);
    entries.reserve(n);
    // Every entry is written by the copy below.
    entries.resizeForOverwrite(n);
    const unsigned char* base = static_cast<const unsigned char*>(records);
    const bool parallel = workers.scheduler && workers.maxThreads != 1 && n >= PARALLEL_MIN_POINTS;
    PointTreeBox bounds;
    if (!parallel) bounds = copyPositions(base, 0, n);
    try {
        if (parallel) {
            buildParallel(workers, base);
        } else {
            setBounds(bounds);
            Sink own{nodes, leafBoxes};
            split(own, -1, 0, n, bounds);
        }
    } catch (...) {
        clear();
        throw;
    }
}

namespace {

void linkToParent(Stack<std::uint64_t>& nodes, std::int64_t parent, std::int64_t node) {
    if (parent < 0 || node == parent + 1) return;
    std::uint64_t& word = nodes[static_cast<int>(parent)];
    word = (word & ~std::uint64_t(INDEX_MASK)) | static_cast<std::uint64_t>(node);
}

std::uint64_t innerWord(int axis, float split) {
    const std::uint64_t low = INDEX_MASK | (static_cast<std::uint32_t>(axis) << 30);
    return low | (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(split)) << 32);
}

} // namespace

PointTreeBox PointTree::copyPositions(const unsigned char* records, int begin, int end) {
    PointTreeBox bounds;
    emptyBox(bounds);
    for (int i = begin; i < end; ++i) {
        PointTreeEntry& e = entries[i];
        std::memcpy(e.position, records + static_cast<std::size_t>(i) * RECORD_SIZE + POSITION_OFFSET, sizeof(e.position));
        e.index = i;
        for (int a = 0; a < 4; ++a) {
            bounds.min[a] = std::min(bounds.min[a], e.position[a]);
            bounds.max[a] = std::max(bounds.max[a], e.position[a]);
        }
    }
    return bounds;
}

void PointTree::setBounds(const PointTreeBox& bounds) {
    for (int a = 0; a < 4; ++a) {
        boundsMin[a] = bounds.min[a];
        boundsMax[a] = bounds.max[a];
    }
}

void PointTree::makeLeaf(Sink& sink, std::int64_t parent, int begin, int end) {
    const std::int64_t node = sink.nodes.size();
    if (node >= std::min(nodeLimit, MAX_NODES)) tooLarge("nodes", std::min(nodeLimit, MAX_NODES));
    const std::int64_t boxIndex = sink.leafBoxes.size();
    if (boxIndex >= std::min(leafLimit, MAX_LEAVES)) tooLarge("leaves", std::min(leafLimit, MAX_LEAVES));
    PointTreeBox box;
    emptyBox(box);
    for (int i = begin; i < end; ++i)
        for (int a = 0; a < 4; ++a) {
            box.min[a] = std::min(box.min[a], entries[i].position[a]);
            box.max[a] = std::max(box.max[a], entries[i].position[a]);
        }
    sink.leafBoxes.push(box);
    const std::uint64_t low = static_cast<std::uint32_t>(begin) | (3u << 30);
    const std::uint64_t high = static_cast<std::uint64_t>(boxIndex) | (static_cast<std::uint64_t>(end - begin) << 25);
    sink.nodes.push(low | (high << 32));
    linkToParent(sink.nodes, parent, node);
}

bool PointTree::splitAxis(int begin, int end, const PointTreeBox& box, int& axis) const {
    float e[3] = {box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]};
    axis = 2;
    for (int attempt = 0; attempt < 3; ++attempt) {
        axis = e[0] > e[1] ? (e[0] > e[2] ? 0 : 2) : (e[1] > e[2] ? 1 : 2);
        const float last = entries[end - 1].position[axis];
        for (int i = begin; i < end - 1; ++i)
            if (differs(entries[i].position[axis], last)) return true;
        e[axis] = 0.0f;
    }
    return false;
}

int PointTree::partition(int begin, int end, int axis, float t) {
    int i = begin, j = end - 1;
    for (;;) {
        while (i <= j && entries[i].position[axis] <= t) ++i;
        while (j >= i && entries[j].position[axis] >= t) --j;
        if (i >= j) break;
        std::swap(entries[i], entries[j]);
        ++i;
        --j;
    }
    return i;
}

PointTree::Division PointTree::settle(int begin, int end, int axis, int m, float t) {
    float s = t;
    if (m == begin) {
        int k = begin;
        for (int q = begin + 1; q < end; ++q)
            if (entries[q].position[axis] < entries[k].position[axis]) k = q;
        std::swap(entries[begin], entries[k]);
        m = begin + 1;
        s = entries[begin].position[axis];
    } else if (m == end) {
        int k = begin;
        for (int q = begin + 1; q < end; ++q)
            if (entries[q].position[axis] > entries[k].position[axis]) k = q;
        std::swap(entries[end - 1], entries[k]);
        m = end - 1;
        s = entries[end - 1].position[axis];
    }
    return Division{false, axis, m, s};
}

PointTree::Division PointTree::divide(int begin, int end, const PointTreeBox& box) {
    const int n = end - begin;
    if (n <= leafSize) return Division{true, 0, 0, 0.0f};
    int axis;
    if (!splitAxis(begin, end, box, axis)) {
        if (n < MAX_LEAF_ENTRIES) return Division{true, 0, 0, 0.0f};
        const int m = begin + n / 2;
        return Division{false, axis, m, entries[m].position[axis]};
    }
    const float t = (box.min[axis] + box.max[axis]) * 0.5f;
    return settle(begin, end, axis, partition(begin, end, axis, t), t);
}

void PointTree::split(Sink& sink, std::int64_t parent, int begin, int end, const PointTreeBox& box) {
    const Division d = divide(begin, end, box);
    if (d.leaf) {
        makeLeaf(sink, parent, begin, end);
        return;
    }
    const std::int64_t node = sink.nodes.size();
    if (node >= std::min(nodeLimit, MAX_NODES)) tooLarge("nodes", std::min(nodeLimit, MAX_NODES));
    sink.nodes.push(innerWord(d.axis, d.split));
    linkToParent(sink.nodes, parent, node);

    PointTreeBox left = box, right = box;
    left.max[d.axis] = d.split;
    right.min[d.axis] = d.split;
    split(sink, node, begin, d.middle, left);
    split(sink, node, d.middle, end, right);
}

// The upper levels are divided level by level, each level's ranges on the pool; ranges below
// the piece size are then built into subtrees of their own on the pool, and the pieces are
// laid out depth first as the calling thread alone would have laid them.
struct PointTree::ParallelBuild final : Abstract::Runnable {
    struct Piece {
        int begin = 0, end = 0;
        PointTreeBox box;
        Division division{true, 0, 0, 0.0f};
        bool inner = false;
        int left = -1, right = -1;
        Stack<std::uint64_t> nodes;
        Stack<PointTreeBox> leafBoxes;
    };

    // The partition of one large piece on the pool, block by block, with the serial partition's
    // result: its swaps pair the k-th point that stops the left scan (not <= t) with the k-th
    // that stops the right scan (not >= t), for every k where the first lies before the second.
    struct Cut {
        int begin = 0, end = 0, axis = 0;
        float t = 0.0f;
        int blocks = 0;
        // Per block: its points of each kind; those of the first kind before it, of the second
        // kind after it.
        std::vector<int> leftCount, rightCount, leftBefore, rightAfter;
        int swaps = 0;
        // Positions of the k-th point of each kind, k < swaps.
        std::vector<int> left, right;
        int first(int b) const { return begin + b * SPLIT_BLOCK; }
        int last(int b) const { return std::min(first(b) + SPLIT_BLOCK, end); }
    };
    static constexpr int SPLIT_BLOCK = 1 << 12;

    PointTree& tree;
    IScheduler& scheduler;
    PointTreeWorkers workers;
    std::vector<std::unique_ptr<Piece>> pieces;
    std::vector<int> work;
    enum Phase { COPY, DIVIDE, BUILD, COUNT, COLLECT, SWAP } phase = COPY;
    Cut cut;
    // The copy: records, and the bounds of each block of COPY_BLOCK of them.
    static constexpr int COPY_BLOCK = 1 << 13;
    const unsigned char* records = nullptr;
    std::vector<PointTreeBox> blockBounds;

    ParallelBuild(PointTree& t, const PointTreeWorkers& w) : tree(t), scheduler(*w.scheduler), workers(w) {}

    bool leftStop(int i) const { return !(tree.entries[i].position[cut.axis] <= cut.t); }
    bool rightStop(int i) const { return !(tree.entries[i].position[cut.axis] >= cut.t); }

    void cutStep(std::int64_t item) {
        const int b = static_cast<int>(item);
        switch (phase) {
        case COUNT: {
            int l = 0, r = 0;
            for (int i = cut.first(b); i < cut.last(b); ++i) {
                l += leftStop(i);
                r += rightStop(i);
            }
            cut.leftCount[static_cast<std::size_t>(b)] = l;
            cut.rightCount[static_cast<std::size_t>(b)] = r;
            break;
        }
        case COLLECT: {
            int k = cut.leftBefore[static_cast<std::size_t>(b)];
            for (int i = cut.first(b); i < cut.last(b) && k < cut.swaps; ++i)
                if (leftStop(i)) cut.left[static_cast<std::size_t>(k++)] = i;
            k = cut.rightAfter[static_cast<std::size_t>(b)];
            for (int i = cut.last(b) - 1; i >= cut.first(b) && k < cut.swaps; --i)
                if (rightStop(i)) cut.right[static_cast<std::size_t>(k++)] = i;
            break;
        }
        default:
            std::swap(tree.entries[cut.left[static_cast<std::size_t>(item)]], tree.entries[cut.right[static_cast<std::size_t>(item)]]);
            break;
        }
    }

    // Position of the k-th point that stops the left scan, counted from the left.
    int leftAt(int k) const {
        const auto it = std::upper_bound(cut.leftBefore.begin(), cut.leftBefore.end(), k);
        const int b = static_cast<int>(it - cut.leftBefore.begin()) - 1;
        int r = cut.leftBefore[static_cast<std::size_t>(b)];
        for (int i = cut.first(b);; ++i)
            if (leftStop(i) && r++ == k) return i;
    }
    // Position of the k-th point that stops the right scan, counted from the right.
    int rightAt(int k) const {
        const auto it = std::partition_point(cut.rightAfter.begin(), cut.rightAfter.end(), [k](int after) { return after > k; });
        const int b = static_cast<int>(it - cut.rightAfter.begin());
        int r = cut.rightAfter[static_cast<std::size_t>(b)];
        for (int i = cut.last(b) - 1;; --i)
            if (rightStop(i) && r++ == k) return i;
    }

    void runCut(Phase p, std::int64_t items, int chunk) {
        phase = p;
        scheduler.run(workers.lowPriority, this, items, chunk, workers.maxThreads, 0);
    }

    // The division of a large piece, the same as PointTree::divide answers, with its partition
    // on the pool.
    Division divideOnPool(const Piece& p) {
        int axis;
        if (p.end - p.begin <= tree.leafSize || !tree.splitAxis(p.begin, p.end, p.box, axis))
            return tree.divide(p.begin, p.end, p.box);
        cut.begin = p.begin;
        cut.end = p.end;
        cut.axis = axis;
        cut.t = (p.box.min[axis] + p.box.max[axis]) * 0.5f;
        cut.blocks = (p.end - p.begin + SPLIT_BLOCK - 1) / SPLIT_BLOCK;
        const std::size_t blocks = static_cast<std::size_t>(cut.blocks);
        cut.leftCount.assign(blocks, 0);
        cut.rightCount.assign(blocks, 0);
        runCut(COUNT, cut.blocks, 1);
        cut.leftBefore.resize(blocks);
        cut.rightAfter.resize(blocks);
        int lefts = 0, rights = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            cut.leftBefore[b] = lefts;
            lefts += cut.leftCount[b];
        }
        for (std::size_t b = blocks; b-- > 0;) {
            cut.rightAfter[b] = rights;
            rights += cut.rightCount[b];
        }
        // The pair k swaps when some x has more than k left stops in [begin, x) and more than k
        // right stops in [x, end): the swaps are the largest min(left stops before x, right
        // stops from x). Before x, the first count grows and the second shrinks; the largest
        // minimum lies in the block where they cross.
        int c = 0;
        while (c + 1 < cut.blocks && cut.leftBefore[static_cast<std::size_t>(c + 1)] <=
                                         cut.rightAfter[static_cast<std::size_t>(c + 1)] + cut.rightCount[static_cast<std::size_t>(c + 1)])
            ++c;
        int g = cut.leftBefore[static_cast<std::size_t>(c)];
        int l = cut.rightAfter[static_cast<std::size_t>(c)] + cut.rightCount[static_cast<std::size_t>(c)];
        int swaps = std::min(g, l);
        for (int i = cut.first(c); i < cut.last(c); ++i) {
            g += leftStop(i);
            l -= rightStop(i);
            swaps = std::max(swaps, std::min(g, l));
        }
        cut.swaps = swaps;
        // Where the serial scans meet after the last swap.
        const int limit = swaps > 0 ? rightAt(swaps - 1) : p.end;
        int m = limit;
        if (swaps < lefts) m = std::min(leftAt(swaps), limit);
        cut.left.resize(static_cast<std::size_t>(swaps));
        cut.right.resize(static_cast<std::size_t>(swaps));
        if (swaps > 0) {
            runCut(COLLECT, cut.blocks, 1);
            runCut(SWAP, swaps, SPLIT_BLOCK);
        }
        return tree.settle(p.begin, p.end, axis, m, cut.t);
    }

    void run(int) override {
        std::int64_t begin, end;
        while (!scheduler.getWork(begin, end))
            for (std::int64_t i = begin; i < end; ++i) {
                if (phase == COUNT || phase == COLLECT || phase == SWAP) {
                    cutStep(i);
                    continue;
                }
                if (phase == COPY) {
                    const int first = static_cast<int>(i) * COPY_BLOCK;
                    const int last = std::min(first + COPY_BLOCK, tree.entries.size());
                    blockBounds[static_cast<std::size_t>(i)] = tree.copyPositions(records, first, last);
                    continue;
                }
                const bool dividing = phase == DIVIDE;
                Piece& p = *pieces[static_cast<std::size_t>(work[static_cast<std::size_t>(i)])];
                if (dividing) {
                    p.division = tree.divide(p.begin, p.end, p.box);
                } else {
                    Sink own{p.nodes, p.leafBoxes};
                    tree.split(own, -1, p.begin, p.end, p.box);
                }
            }
    }

    int add(int begin, int end, const PointTreeBox& box) {
        auto p = std::make_unique<Piece>();
        p->begin = begin;
        p->end = end;
        p->box = box;
        pieces.push_back(std::move(p));
        return static_cast<int>(pieces.size()) - 1;
    }

    void emit(int index, std::int64_t parent) {
        const Piece& p = *pieces[static_cast<std::size_t>(index)];
        const std::int64_t nodeLimit = std::min(tree.nodeLimit, MAX_NODES);
        const std::int64_t leafLimit = std::min(tree.leafLimit, MAX_LEAVES);
        const std::int64_t node = tree.nodes.size();
        if (p.inner) {
            if (node >= nodeLimit) tooLarge("nodes", nodeLimit);
            tree.nodes.push(innerWord(p.division.axis, p.division.split));
            linkToParent(tree.nodes, parent, node);
            emit(p.left, node);
            emit(p.right, node);
            return;
        }
        const std::int64_t leafBase = tree.leafBoxes.size();
        if (node + p.nodes.size() > nodeLimit) tooLarge("nodes", nodeLimit);
        if (leafBase + p.leafBoxes.size() > leafLimit) tooLarge("leaves", leafLimit);
        for (std::uint64_t word : p.nodes)
            tree.nodes.push(isLeaf(word) ? word + (static_cast<std::uint64_t>(leafBase) << 32)
                                         : word + static_cast<std::uint64_t>(node));
        for (const PointTreeBox& b : p.leafBoxes) tree.leafBoxes.push(b);
        linkToParent(tree.nodes, parent, node);
    }
};

void PointTree::buildParallel(const PointTreeWorkers& workers, const unsigned char* records) {
    const int n = entries.size();
    const int threads = workers.maxThreads > 0 ? workers.maxThreads : 64;
    // Pieces of a few per thread: the subtree builds even out.
    const int pieceSize = std::max(PARALLEL_MIN_POINTS / 8, n / (8 * threads));
    ParallelBuild build(*this, workers);
    build.records = records;
    const int blocks = (n + ParallelBuild::COPY_BLOCK - 1) / ParallelBuild::COPY_BLOCK;
    build.blockBounds.resize(static_cast<std::size_t>(blocks));
    workers.scheduler->run(workers.lowPriority, &build, blocks, 1, workers.maxThreads, 0);
    PointTreeBox bounds;
    emptyBox(bounds);
    for (const PointTreeBox& b : build.blockBounds)
        for (int a = 0; a < 4; ++a) {
            bounds.min[a] = std::min(bounds.min[a], b.min[a]);
            bounds.max[a] = std::max(bounds.max[a], b.max[a]);
        }
    setBounds(bounds);
    std::vector<int> level{build.add(0, n, bounds)};
    std::vector<int> subtrees;
    while (!level.empty()) {
        build.work.clear();
        for (int i : level) {
            ParallelBuild::Piece& p = *build.pieces[static_cast<std::size_t>(i)];
            (p.end - p.begin > pieceSize ? build.work : subtrees).push_back(i);
        }
        level.clear();
        if (build.work.empty()) break;
        // The upper levels' few large pieces are each partitioned on the pool; the pieces of the
        // levels below, one per worker.
        std::vector<int> spread;
        for (int i : build.work) {
            ParallelBuild::Piece& p = *build.pieces[static_cast<std::size_t>(i)];
            if (p.end - p.begin >= std::max(n / 8, PARALLEL_SPLIT_MIN_POINTS)) p.division = build.divideOnPool(p);
            else spread.push_back(i);
        }
        if (!spread.empty()) {
            std::swap(build.work, spread);
            build.phase = ParallelBuild::DIVIDE;
            workers.scheduler->run(workers.lowPriority, &build, static_cast<std::int64_t>(build.work.size()), 1,
                                   workers.maxThreads, 0);
            std::swap(build.work, spread);
        }
        for (int i : build.work) {
            ParallelBuild::Piece& p = *build.pieces[static_cast<std::size_t>(i)];
            if (p.division.leaf) {
                subtrees.push_back(i);
                continue;
            }
            PointTreeBox left = p.box, right = p.box;
            left.max[p.division.axis] = p.division.split;
            right.min[p.division.axis] = p.division.split;
            const int middle = p.division.middle, begin = p.begin, end = p.end;
            const int l = build.add(begin, middle, left);
            const int r = build.add(middle, end, right);
            ParallelBuild::Piece& q = *build.pieces[static_cast<std::size_t>(i)];
            q.inner = true;
            q.left = l;
            q.right = r;
            level.push_back(l);
            level.push_back(r);
        }
    }
    // Largest first: the last subtrees to start are small ones, and the workers finish together.
    build.work = subtrees;
    std::stable_sort(build.work.begin(), build.work.end(), [&](int a, int b) {
        const ParallelBuild::Piece& p = *build.pieces[static_cast<std::size_t>(a)];
        const ParallelBuild::Piece& q = *build.pieces[static_cast<std::size_t>(b)];
        return p.end - p.begin > q.end - q.begin;
    });
    build.phase = ParallelBuild::BUILD;
    workers.scheduler->run(workers.lowPriority, &build, static_cast<std::int64_t>(build.work.size()), 1,
                           workers.maxThreads, 0);
    std::int64_t total = 0, leaves = 0;
    for (int i : subtrees) {
        total += build.pieces[static_cast<std::size_t>(i)]->nodes.size();
        leaves += build.pieces[static_cast<std::size_t>(i)]->leafBoxes.size();
    }
    nodes.reserve(static_cast<int>(std::min<std::int64_t>(total + static_cast<std::int64_t>(build.pieces.size()), MAX_NODES)));
    leafBoxes.reserve(static_cast<int>(std::min<std::int64_t>(leaves, MAX_LEAVES)));
    build.emit(0, -1);
}

int PointTree::query(const Pos& position, float radius, PointTreeResult* results, int maxResults) const {
    if (maxResults <= 0 || nodes.empty()) return 0;
    const float q[3] = {position.x, position.y, position.z};
    float r2 = radius * radius;
    if (!(r2 > 0.0f)) return 0;

    PointTreeBox root;
    for (int a = 0; a < 4; ++a) {
        root.min[a] = boundsMin[a];
        root.max[a] = boundsMax[a];
    }
    float offsets[3];
    float distance = boxDistance(root, q, offsets);
    if (!(distance < r2)) return 0;

    PendingHeap pending;
    int count = 0;
    std::uint32_t node = 0;
    const std::uint64_t* words = nodes.data();
    const PointTreeEntry* list = entries.data();
    for (;;) {
        const std::uint64_t word = words[node];
        const std::uint32_t low = static_cast<std::uint32_t>(word);
        const std::uint32_t kind = low >> 30;
        if (kind != 3u) {
            const float s = std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32));
            const float d = s - q[kind];
            std::uint32_t nearChild, farChild;
            if (s <= q[kind]) {
                nearChild = low & INDEX_MASK;
                farChild = node + 1;
            } else {
                nearChild = node + 1;
                farChild = low & INDEX_MASK;
            }
            const float farDistance = distance - offsets[kind] * offsets[kind] + d * d;
            if (farDistance < r2) {
                Pending p{farDistance, farChild, {offsets[0], offsets[1], offsets[2]}};
                p.offsets[kind] = std::fabs(d);
                pending.push(p);
            }
            node = nearChild;
            continue;
        }

        const std::uint32_t high = static_cast<std::uint32_t>(word >> 32);
        const PointTreeBox& box = leafBoxes[static_cast<int>(high & ((1u << 25) - 1u))];
        float boxOffsets[3];
        if (boxDistance(box, q, boxOffsets) < r2) {
            const int first = static_cast<int>(low & INDEX_MASK);
            const int n = static_cast<int>(high >> 25);
            for (int i = first; i < first + n; ++i) {
                const PointTreeEntry& e = list[i];
                const float dx = q[0] - e.position[0], dy = q[1] - e.position[1], dz = q[2] - e.position[2];
                const float d2 = dx * dx + dy * dy + dz * dz;
                if (!(d2 < r2)) continue;
                if (count < maxResults) {
                    int k = count++;
                    while (k > 0) {
                        const int parent = (k - 1) / 2;
                        if (!(results[parent].distance2 < d2)) break;
                        results[k] = results[parent];
                        k = parent;
                    }
                    results[k] = PointTreeResult{e.index, d2};
                } else {
                    int k = 0;
                    for (;;) {
                        int child = 2 * k + 1;
                        if (child >= count) break;
                        if (child + 1 < count && results[child + 1].distance2 > results[child].distance2) ++child;
                        if (!(results[child].distance2 > d2)) break;
                        results[k] = results[child];
                        k = child;
                    }
                    results[k] = PointTreeResult{e.index, d2};
                }
                if (count == maxResults) r2 = std::min(r2, results[0].distance2);
            }
        }

        for (;;) {
            if (pending.empty()) return count;
            const Pending p = pending.pop();
            if (!(p.distance < r2)) return count;
            node = p.node;
            distance = p.distance;
            offsets[0] = p.offsets[0];
            offsets[1] = p.offsets[1];
            offsets[2] = p.offsets[2];
            break;
        }
    }
}

} // namespace Nuvela
