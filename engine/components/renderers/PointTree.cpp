#include "components/renderers/PointTree.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/Exception.h"
#include "threads/IScheduler.h"

namespace Nuvela {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

void emptyBox(PointTreeBox& b) {
    for (int i = 0; i < 4; ++i) {
        b.min[i] = INF;
        b.max[i] = -INF;
    }
}

// Coordinates differ (NaN counts as equal).
inline bool differs(float a, float b) { return a < b || a > b; }

[[noreturn]] void tooLarge(const char* what, std::int64_t limit) {
    throw Exception(String("Point tree: more " + std::string(what) + " than its limit of " + std::to_string(limit) +
                           ": lower the number of photons (gi.photons.emitted)"),
                    Exception::CODE_STOP, ErrorKind::Refusal);
}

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
    word = (word & ~std::uint64_t(PointTree::INDEX_MASK)) | static_cast<std::uint64_t>(node);
}

std::uint64_t innerWord(int axis, float split) {
    const std::uint64_t low = PointTree::INDEX_MASK | (static_cast<std::uint32_t>(axis) << 30);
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

PointTree::Split PointTree::chooseSplit(int begin, int end, const PointTreeBox& box) const {
    const int n = end - begin;
    if (n <= leafSize) return Split{true, false, 0, 0.0f};
    float e[3] = {box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]};
    int axis = 2;
    for (int attempt = 0; attempt < 3; ++attempt) {
        axis = e[0] > e[1] ? (e[0] > e[2] ? 0 : 2) : (e[1] > e[2] ? 1 : 2);
        const float last = entries[end - 1].position[axis];
        for (int i = begin; i < end - 1; ++i)
            if (differs(entries[i].position[axis], last))
                return Split{false, true, axis, (box.min[axis] + box.max[axis]) * 0.5f};
        e[axis] = 0.0f;
    }
    // Every axis alike: coincident points.
    return Split{n < MAX_LEAF_ENTRIES, false, axis, 0.0f};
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

PointTree::Division PointTree::finishDivision(int begin, int end, const Split& split, int m) {
    const int axis = split.axis;
    if (!split.found) {
        m = begin + (end - begin) / 2;
        return Division{false, axis, m, entries[m].position[axis]};
    }
    if (m == begin) {
        int k = begin;
        for (int q = begin + 1; q < end; ++q)
            if (entries[q].position[axis] < entries[k].position[axis]) k = q;
        std::swap(entries[begin], entries[k]);
        return Division{false, axis, begin + 1, entries[begin].position[axis]};
    }
    if (m == end) {
        int k = begin;
        for (int q = begin + 1; q < end; ++q)
            if (entries[q].position[axis] > entries[k].position[axis]) k = q;
        std::swap(entries[end - 1], entries[k]);
        return Division{false, axis, end - 1, entries[end - 1].position[axis]};
    }
    return Division{false, axis, m, split.t};
}

PointTree::Division PointTree::divide(int begin, int end, const PointTreeBox& box) {
    const Split split = chooseSplit(begin, end, box);
    if (split.leaf) return Division{true, 0, 0, 0.0f};
    return finishDivision(begin, end, split, split.found ? partition(begin, end, split.axis, split.t) : begin);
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

// The ranges are tasks of one pool run: a worker divides a range above the piece size into two
// new tasks and builds a smaller one into a subtree of its own, with no wait for the other
// ranges of its level. A range of more than a thread's share of the points (the first levels,
// too few to keep every worker busy) is partitioned in blocks, each step's blocks tasks of the
// same run. The pieces are then laid out depth first as the calling thread alone would have
// laid them.
struct PointTree::ParallelBuild final : Abstract::Runnable {
    struct Piece {
        int begin = 0, end = 0;
        PointTreeBox box;
        Division division{true, 0, 0, 0.0f};
        bool inner = false;
        int left = -1, right = -1;
        Stack<std::uint64_t> nodes;
        Stack<PointTreeBox> leafBoxes;
        // Where a leaf piece's nodes and leaf boxes go in the tree.
        std::int64_t nodeBase = 0, leafBase = 0;
    };

    // A range partitioned in blocks. The serial partition swaps the k-th point from the front
    // that belongs behind the split with the k-th point from the back that belongs before it,
    // as long as the first lies before the second. The blocks count these points (COUNT), list
    // their positions by rank (RANK), and the pairs are swapped (SWAP); the task that finishes
    // a step's last block starts the next step.
    struct Block {
        int begin = 0, end = 0;
        int front = 0, back = 0;         // counts in the block
        int frontRank = 0, backRank = 0; // ranks of its first ones (back ranks count from the end)
    };
    struct Partition {
        Piece* piece = nullptr;
        Split split{};
        std::vector<Block> blocks;
        // Points that stop the front scan (above t or NaN) and the back scan (below t or NaN).
        int frontCount = 0, backCount = 0;
        int pairs = 0;
        // Tasks of the current step not finished (under the lock).
        int pending = 0;
    };
    enum Kind { PIECE, COUNT, RANK, SWAP };
    struct Task {
        Kind kind;
        Piece* piece;          // PIECE
        Partition* partition;  // the others
        int item;              // block, or first pair of a swap
    };

    PointTree& tree;
    IScheduler& scheduler;
    // Guards pieces and partitions (the lists grow while tasks run; their items stay where
    // they are), the task list and the pending counts.
    std::mutex lock;
    std::condition_variable ready;
    std::vector<std::unique_ptr<Piece>> pieces;
    std::vector<std::unique_ptr<Partition>> partitions;
    std::vector<Task> tasks;
    // Tasks taken or waiting that are not finished; a failed task ends every worker's loop.
    int outstanding = 0;
    bool failed = false;
    int pieceSize = 0;
    // Ranges above this are partitioned in blocks.
    int bigPiece = 0;
    enum Phase { COPY, TASKS, LAYOUT } phase = COPY;
    // The leaf pieces in layout order.
    std::vector<const Piece*> layout;
    // The copy: records, and the bounds of each block of COPY_BLOCK of them.
    static constexpr int COPY_BLOCK = 1 << 13;
    // Points per block of a partition, pairs per swap task.
    static constexpr int PARTITION_BLOCK = 1 << 13;
    static constexpr int SWAP_ITEM = 1 << 13;
    const unsigned char* records = nullptr;
    std::vector<PointTreeBox> blockBounds;
    // Positions of the front and back scans' stops, at the range's own begin: the k-th stop of
    // the range [b, e) is at frontStops[b + k] (backStops[b + k], counted from e backwards).
    // Left unset: each partition writes the entries it reads.
    std::unique_ptr<int[]> frontStops, backStops;

    ParallelBuild(PointTree& t, IScheduler& s) : tree(t), scheduler(s) {}

    static bool stopsFront(float x, float t) { return !(x <= t); }
    static bool stopsBack(float x, float t) { return !(x >= t); }

    // Queues tasks (under the lock).
    void push(const Task& task) {
        tasks.push_back(task);
        ++outstanding;
    }

    // One piece: a range above the big size starts its partition; one above the piece size is
    // divided into two tasks; a smaller one (or one that cannot be divided) is built into its
    // own subtree.
    void runPiece(Piece& p) {
        if (p.end - p.begin > bigPiece) {
            const Split split = tree.chooseSplit(p.begin, p.end, p.box);
            if (!split.leaf && split.found) {
                auto q = std::make_unique<Partition>();
                q->piece = &p;
                q->split = split;
                for (int b = p.begin; b < p.end; b += PARTITION_BLOCK) {
                    Block block;
                    block.begin = b;
                    block.end = std::min(b + PARTITION_BLOCK, p.end);
                    q->blocks.push_back(block);
                }
                std::lock_guard<std::mutex> guard(lock);
                q->pending = static_cast<int>(q->blocks.size());
                for (int b = 0; b < q->pending; ++b) push(Task{COUNT, nullptr, q.get(), b});
                partitions.push_back(std::move(q));
                ready.notify_all();
                return;
            }
        }
        if (p.end - p.begin > pieceSize) {
            p.division = tree.divide(p.begin, p.end, p.box);
            if (!p.division.leaf) {
                std::lock_guard<std::mutex> guard(lock);
                divided(p);
                return;
            }
        }
        Sink own{p.nodes, p.leafBoxes};
        tree.split(own, -1, p.begin, p.end, p.box);
    }

    // Makes a piece with its division an inner piece whose two children are new tasks (under
    // the lock).
    void divided(Piece& p) {
        PointTreeBox left = p.box, right = p.box;
        left.max[p.division.axis] = p.division.split;
        right.min[p.division.axis] = p.division.split;
        p.inner = true;
        const int l = add(p.begin, p.division.middle, left);
        const int r = add(p.division.middle, p.end, right);
        p.left = l;
        p.right = r;
        push(Task{PIECE, pieces[static_cast<std::size_t>(r)].get(), nullptr, 0});
        push(Task{PIECE, pieces[static_cast<std::size_t>(l)].get(), nullptr, 0});
        ready.notify_all();
    }

    void countBlock(const Partition& q, Block& b) {
        const int axis = q.split.axis;
        const float t = q.split.t;
        int front = 0, back = 0;
        for (int i = b.begin; i < b.end; ++i) {
            const float x = tree.entries[i].position[axis];
            front += stopsFront(x, t);
            back += stopsBack(x, t);
        }
        b.front = front;
        b.back = back;
    }

    void rankBlock(const Partition& q, const Block& b) {
        const int base = q.piece->begin;
        const int axis = q.split.axis;
        const float t = q.split.t;
        int front = base + b.frontRank;
        // The block's last back stop has its first rank.
        int back = base + b.backRank + b.back - 1;
        for (int i = b.begin; i < b.end; ++i) {
            const float x = tree.entries[i].position[axis];
            if (stopsFront(x, t)) frontStops[front++] = i;
            if (stopsBack(x, t)) backStops[back--] = i;
        }
    }

    void swapPairs(const Partition& q, int first) {
        const int base = q.piece->begin;
        const int last = std::min(first + SWAP_ITEM, q.pairs);
        for (int k = first; k < last; ++k) std::swap(tree.entries[frontStops[base + k]], tree.entries[backStops[base + k]]);
    }

    // After the last count: the blocks' ranks; queues the rank tasks.
    void ranked(Partition& q) {
        for (Block& b : q.blocks) {
            b.frontRank = q.frontCount;
            q.frontCount += b.front;
        }
        for (auto b = q.blocks.rbegin(); b != q.blocks.rend(); ++b) {
            b->backRank = q.backCount;
            q.backCount += b->back;
        }
        std::lock_guard<std::mutex> guard(lock);
        q.pending = static_cast<int>(q.blocks.size());
        for (int b = 0; b < q.pending; ++b) push(Task{RANK, nullptr, &q, b});
        ready.notify_all();
    }

    // After the last rank: the pairs swapped, front stops before their back stops (a prefix,
    // as the front stops rise and the back stops fall); queues the swap tasks.
    void paired(Partition& q) {
        const int base = q.piece->begin;
        const int* front = frontStops.get() + base;
        const int* back = backStops.get() + base;
        int lo = 0, hi = std::min(q.frontCount, q.backCount);
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (front[mid] < back[mid]) lo = mid + 1;
            else hi = mid;
        }
        q.pairs = lo;
        if (q.pairs == 0) {
            partitioned(q);
            return;
        }
        std::lock_guard<std::mutex> guard(lock);
        q.pending = (q.pairs + SWAP_ITEM - 1) / SWAP_ITEM;
        for (int k = 0; k < q.pairs; k += SWAP_ITEM) push(Task{SWAP, nullptr, &q, k});
        ready.notify_all();
    }

    // After the last swap: where the serial scans meet (at the next front stop when it lies
    // before the back scan's start, else just after that start); queues the two halves.
    void partitioned(Partition& q) {
        Piece& p = *q.piece;
        const int* front = frontStops.get() + p.begin;
        const int* back = backStops.get() + p.begin;
        const int backStart = q.pairs > 0 ? back[q.pairs - 1] - 1 : p.end - 1;
        const int m = q.pairs < q.frontCount && front[q.pairs] <= backStart ? front[q.pairs] : backStart + 1;
        p.division = tree.finishDivision(p.begin, p.end, q.split, m);
        std::lock_guard<std::mutex> guard(lock);
        divided(p);
    }

    // True for the task that finishes its step's last block.
    bool lastOfStep(Partition& q) {
        std::lock_guard<std::mutex> guard(lock);
        return --q.pending == 0;
    }

    void runTask(const Task& task) {
        if (task.kind == PIECE) {
            runPiece(*task.piece);
            return;
        }
        Partition* q = task.partition;
        switch (task.kind) {
        case COUNT:
            countBlock(*q, q->blocks[static_cast<std::size_t>(task.item)]);
            if (lastOfStep(*q)) ranked(*q);
            break;
        case RANK:
            rankBlock(*q, q->blocks[static_cast<std::size_t>(task.item)]);
            if (lastOfStep(*q)) paired(*q);
            break;
        case SWAP:
            swapPairs(*q, task.item);
            if (lastOfStep(*q)) partitioned(*q);
            break;
        case PIECE: break;
        }
    }

    void runTasks() {
        for (;;) {
            Task task;
            {
                std::unique_lock<std::mutex> guard(lock);
                ready.wait(guard, [&] { return !tasks.empty() || outstanding == 0 || failed; });
                if (tasks.empty() || failed) return;
                task = tasks.back();
                tasks.pop_back();
            }
            try {
                runTask(task);
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                failed = true;
                ready.notify_all();
                throw;
            }
            std::lock_guard<std::mutex> guard(lock);
            if (--outstanding == 0) ready.notify_all();
        }
    }

    void run(int) override {
        if (phase == TASKS) {
            runTasks();
            return;
        }
        std::int64_t begin, end;
        while (!scheduler.getWork(begin, end))
            for (std::int64_t i = begin; i < end; ++i) {
                if (phase == LAYOUT) {
                    layOut(*layout[static_cast<std::size_t>(i)]);
                    continue;
                }
                const int first = static_cast<int>(i) * COPY_BLOCK;
                const int last = std::min(first + COPY_BLOCK, tree.entries.size());
                blockBounds[static_cast<std::size_t>(i)] = tree.copyPositions(records, first, last);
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

    // Places the pieces depth first: an inner piece's node is written here; a leaf piece gets
    // the place of its nodes and leaf boxes, copied by layOut. The limits are checked in the
    // order the calling thread alone checks them.
    void place(int index, std::int64_t parent, std::int64_t& node, std::int64_t& leaf) {
        Piece& p = *pieces[static_cast<std::size_t>(index)];
        const std::int64_t nodeLimit = std::min(tree.nodeLimit, MAX_NODES);
        const std::int64_t leafLimit = std::min(tree.leafLimit, MAX_LEAVES);
        if (p.inner) {
            if (node >= nodeLimit) tooLarge("nodes", nodeLimit);
            const std::int64_t self = node++;
            tree.nodes[static_cast<int>(self)] = innerWord(p.division.axis, p.division.split);
            if (parent >= 0) linkToParent(tree.nodes, parent, self);
            place(p.left, self, node, leaf);
            place(p.right, self, node, leaf);
            return;
        }
        if (node + p.nodes.size() > nodeLimit) tooLarge("nodes", nodeLimit);
        if (leaf + p.leafBoxes.size() > leafLimit) tooLarge("leaves", leafLimit);
        p.nodeBase = node;
        p.leafBase = leaf;
        layout.push_back(&p);
        if (parent >= 0) linkToParent(tree.nodes, parent, node);
        node += p.nodes.size();
        leaf += p.leafBoxes.size();
    }

    // Copies a leaf piece's subtree to its place, its links and leaf-box indices moved there.
    void layOut(const Piece& p) {
        std::uint64_t* out = tree.nodes.data() + p.nodeBase;
        for (std::uint64_t word : p.nodes)
            *out++ = isLeaf(word) ? word + (static_cast<std::uint64_t>(p.leafBase) << 32)
                                  : word + static_cast<std::uint64_t>(p.nodeBase);
        std::copy(p.leafBoxes.begin(), p.leafBoxes.end(), tree.leafBoxes.data() + p.leafBase);
    }
};

void PointTree::buildParallel(const PointTreeWorkers& workers, const unsigned char* records) {
    const int n = entries.size();
    const int threads = workers.maxThreads > 0 ? workers.maxThreads : 64;
    // Pieces of a few per thread: the subtree builds even out.
    const int pieceSize = std::max(PARALLEL_MIN_POINTS / 8, n / (8 * threads));
    ParallelBuild build(*this, *workers.scheduler);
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
    build.pieceSize = pieceSize;
    // Ranges of more than a thread's share are partitioned in blocks.
    build.bigPiece = std::max(n / threads, 4 * pieceSize);
    if (n > build.bigPiece) {
        build.frontStops = std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(n));
        build.backStops = std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(n));
    }
    build.add(0, n, bounds);
    build.push(ParallelBuild::Task{ParallelBuild::PIECE, build.pieces[0].get(), nullptr, 0});
    build.phase = ParallelBuild::TASKS;
    workers.scheduler->run(workers.lowPriority, &build, 1, 1, workers.maxThreads, 0);
    std::int64_t total = 0, leaves = 0;
    for (const auto& piece : build.pieces) {
        total += piece->nodes.size();
        leaves += piece->leafBoxes.size();
    }
    // Inner pieces take one node each; every count is within the limits checked by place.
    const std::int64_t inner = static_cast<std::int64_t>(build.pieces.size());
    nodes.resizeForOverwrite(static_cast<int>(std::min<std::int64_t>(total + inner, MAX_NODES)));
    leafBoxes.resizeForOverwrite(static_cast<int>(std::min<std::int64_t>(leaves, MAX_LEAVES)));
    std::int64_t node = 0, leaf = 0;
    build.place(0, -1, node, leaf);
    nodes.resize(static_cast<int>(node));
    build.phase = ParallelBuild::LAYOUT;
    workers.scheduler->run(workers.lowPriority, &build, static_cast<std::int64_t>(build.layout.size()), 1,
                           workers.maxThreads, 0);
}

} // namespace Nuvela
