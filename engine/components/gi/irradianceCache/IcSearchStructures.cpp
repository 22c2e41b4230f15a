/*
 * Indexes the spheres around cache records in an octree, a kd-tree and a bounding volume
 * hierarchy, each built from a whole array or extended record by record. The octree and kd-tree
 * hand a sphere down to the children it overlaps but keep it at an inner node whose box it covers;
 * the hierarchy files it once, in a leaf bucket. Nodes name each other by position in one growing
 * vector, so a reference to a node is void once a split adds more. The first two store no boxes
 * and derive them from the root box on the way down.
 */
#include "components/gi/irradianceCache/IcSearchStructures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Nuvela {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// The scale is applied here, at build time; the insert methods take their radius as it is.
IcItem itemOf(const IcRecord& r, float radiusScale) {
    return {r.position.x, r.position.y, r.position.z, r.radius * radiusScale};
}

// Squared distance from a point to a box.
float boxDistance2(const IcBox& b, const float p[3]) {
    float d2 = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float d = std::max(std::max(b.lo[a] - p[a], p[a] - b.hi[a]), 0.0f);
        d2 += d * d;
    }
    return d2;
}

// Whether a sphere covers a box: the box corner farthest from its centre (per axis the bound on
// the far side of the box centre) lies within sqrt(2) r.
bool coversBox(const IcBox& b, const IcItem& it) {
    const float p[3] = {it.x, it.y, it.z};
    float d2 = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float c = 0.5f * (b.lo[a] + b.hi[a]);
        const float q = p[a] > c ? b.lo[a] : b.hi[a];
        d2 += (q - p[a]) * (q - p[a]);
    }
    // For a unit cube and a sphere at its centre, d2 is 0.75, so a radius of about 0.613 or more
    // covers it.
    return d2 <= 2.0f * it.r * it.r;
}

// The comparison is strict: a sphere that just touches the box does not overlap it, and one of
// radius 0 overlaps nothing.
bool overlaps(const IcBox& b, const IcItem& it) {
    const float p[3] = {it.x, it.y, it.z};
    return boxDistance2(b, p) < it.r * it.r;
}

IcBox octant(const IcBox& b, const float c[3], int j) {
    IcBox o;
    for (int a = 0; a < 3; ++a) {
        // Bit 2 of j picks the half along x, bit 1 along y and bit 0 along z, so j = 5 is upper x,
        // lower y, upper z. Child order in the node vector follows this numbering.
        const bool upper = (j >> (2 - a)) & 1;
        o.lo[a] = upper ? c[a] : b.lo[a];
        o.hi[a] = upper ? b.hi[a] : c[a];
    }
    return o;
}

// Depth limits grow with the logarithm of the record count; an empty structure counts as one.
int logDepth(int n, double base, double factor) {
    // 15 records give 3 for both trees. 1000 records give 5 for the octree (base 8, factor 1.3)
    // and 13 for the kd-tree (base 2, factor 1.8). Small counts can go below zero in the kd-tree,
    // which then stays a single leaf.
    const double x = std::log(static_cast<double>(std::max(n, 1)) / 15.0) / std::log(base) * factor + 3.0;
    return static_cast<int>(x);
}

// An inverted box, such as the one from emptyBox, has volume 0 because each negative extent is
// clamped.
float volume(const IcBox& b) {
    return std::max(b.hi[0] - b.lo[0], 0.0f) * std::max(b.hi[1] - b.lo[1], 0.0f) * std::max(b.hi[2] - b.lo[2], 0.0f);
}

IcBox emptyBox() { return {{INF, INF, INF}, {-INF, -INF, -INF}}; }

void grow(IcBox& b, const IcBox& o) {
    for (int a = 0; a < 3; ++a) {
        b.lo[a] = std::min(b.lo[a], o.lo[a]);
        b.hi[a] = std::max(b.hi[a], o.hi[a]);
    }
}

} // namespace

IcBox icRootBox(const Pos& sceneMin, const Pos& sceneMax) {
    IcBox b;
    for (int a = 0; a < 3; ++a) {
        const float m = 0.5f * (sceneMin[a] + sceneMax[a]);
        // Slightly larger than half the extent, so points on the scene's border lie inside and a
        // flat scene still has thickness. An extent of 10 gives 5.006, a margin of 0.006 on each
        // side.
        const float h = 0.5005f * (sceneMax[a] - sceneMin[a]) + 0.001f;
        b.lo[a] = m - h;
        b.hi[a] = m + h;
    }
    return b;
}

// Bounds the part of a sphere inside a box, more tightly than cutting the sphere's own box would.
// With r = 1 at the origin and a box from x = 0.6 to 2 that spans 0 in y and z, the y half chord
// is sqrt(1 - 0.36) = 0.8. The result is meaningful only if the two overlap, which clip tests
// first.
IcBox icClipSphere(const IcBox& box, const IcItem& it) {
    // Along each axis the sphere reaches furthest where the other two coordinates are nearest
    // its centre within the box: its half chord there bounds the part inside.
    const float p[3] = {it.x, it.y, it.z};
    float gap2[3];
    for (int a = 0; a < 3; ++a) {
        const float d = std::max(std::max(box.lo[a] - p[a], p[a] - box.hi[a]), 0.0f);
        gap2[a] = d * d;
    }
    IcBox out;
    for (int a = 0; a < 3; ++a) {
        const float half = std::sqrt(std::max(it.r * it.r - gap2[(a + 1) % 3] - gap2[(a + 2) % 3], 0.0f));
        out.lo[a] = std::max(p[a] - half, box.lo[a]);
        out.hi[a] = std::min(p[a] + half, box.hi[a]);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Octree

int IcMultirefOctree::depthLimit(int n) { return logDepth(n, 8.0, 1.3); }

// Starts afresh with all records in the root's list, then lets split push them down. The root box
// is kept, because later inserts derive their child boxes from it.
void IcMultirefOctree::build(const IcRecord* records, int count, const IcBox& root, float radiusScale) {
    nodes_.clear();
    items_.clear();
    nodes_.reserve(1000);
    root_ = root;
    items_.reserve(static_cast<std::size_t>(count));
    nodes_.emplace_back();
    nodes_[0].list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        items_.push_back(itemOf(records[i], radiusScale));
        nodes_[0].list.push_back(i);
    }
    maxDepth_ = depthLimit(count);
    split(0, root_, 0);
}

void IcMultirefOctree::distribute(std::int32_t node, const IcBox& box) {
    float c[3];
    for (int a = 0; a < 3; ++a) c[a] = 0.5f * (box.lo[a] + box.hi[a]);
    std::copy(c, c + 3, nodes_[static_cast<std::size_t>(node)].centre);
    const std::int32_t first = static_cast<std::int32_t>(nodes_.size());
    // Growing the vector can move the nodes, so they are addressed by index throughout and no
    // reference is held across this line.
    nodes_.resize(nodes_.size() + 8);
    nodes_[static_cast<std::size_t>(node)].firstChild = first;
    IcBox boxes[8];
    for (int j = 0; j < 8; ++j) boxes[j] = octant(box, c, j);
    std::vector<std::int32_t> list;
    list.swap(nodes_[static_cast<std::size_t>(node)].list);
    std::vector<std::int32_t> stay;
    for (std::int32_t i : list) {
        const IcItem& it = items_[static_cast<std::size_t>(i)];
        // A sphere that covers the whole box would land in all eight children and again below
        // them; one entry here replaces those copies.
        if (coversBox(box, it)) {
            stay.push_back(i);
            continue;
        }
        for (int j = 0; j < 8; ++j)
            if (overlaps(boxes[j], it)) nodes_[static_cast<std::size_t>(first + j)].list.push_back(i);
    }
    nodes_[static_cast<std::size_t>(node)].list.swap(stay);
}

void IcMultirefOctree::split(std::int32_t node, const IcBox& box, int depth) {
    for (int a = 0; a < 3; ++a) nodes_[static_cast<std::size_t>(node)].centre[a] = 0.5f * (box.lo[a] + box.hi[a]);
    // The depth limit ends the recursion for spheres that no division separates, such as many at
    // one position.
    if (static_cast<int>(nodes_[static_cast<std::size_t>(node)].list.size()) <= LEAF_SIZE || depth >= maxDepth_) return;
    distribute(node, box);
    const std::int32_t first = nodes_[static_cast<std::size_t>(node)].firstChild;
    float c[3];
    std::copy(nodes_[static_cast<std::size_t>(node)].centre, nodes_[static_cast<std::size_t>(node)].centre + 3, c);
    for (int j = 0; j < 8; ++j) split(first + j, octant(box, c, j), depth + 1);
}

void IcMultirefOctree::insert(std::int32_t index, const Pos& p, float r) {
    // The index is the record's number and may skip ahead; the gap is filled with items of radius
    // 0 that no node lists.
    if (static_cast<std::size_t>(index) >= items_.size()) items_.resize(static_cast<std::size_t>(index) + 1, IcItem{0, 0, 0, 0});
    items_[static_cast<std::size_t>(index)] = {p.x, p.y, p.z, r};
    if (nodes_.empty()) {
        nodes_.emplace_back();
        for (int a = 0; a < 3; ++a) nodes_[0].centre[a] = 0.5f * (root_.lo[a] + root_.hi[a]);
    }
    // The limit grows with the item count, so leaves that were once too deep to divide may divide
    // later.
    maxDepth_ = depthLimit(static_cast<int>(items_.size()));
    insertAt(0, root_, 0, index);
}

void IcMultirefOctree::insertAt(std::int32_t node, const IcBox& box, int depth, std::int32_t index) {
    const IcItem& it = items_[static_cast<std::size_t>(index)];
    Node& n = nodes_[static_cast<std::size_t>(node)];
    if (n.firstChild >= 0) {
        if (coversBox(box, it)) {
            n.list.push_back(index);
            return;
        }
        // Position and centre are copied out because the recursion can divide a leaf, which grows
        // the node vector and leaves n dangling.
        const std::int32_t first = n.firstChild;
        float c[3];
        std::copy(n.centre, n.centre + 3, c);
        for (int j = 0; j < 8; ++j) {
            const IcBox child = octant(box, c, j);
            if (overlaps(child, it)) insertAt(first + j, child, depth + 1, index);
        }
        return;
    }
    n.list.push_back(index);
    // Divides by one level only. A child that ends up with more than LEAF_SIZE entries stays so
    // until a later insert reaches it.
    if (static_cast<int>(n.list.size()) > LEAF_SIZE && depth < maxDepth_) distribute(node, box);
}

std::size_t IcMultirefOctree::memoryUsage() const {
    std::size_t bytes = nodes_.capacity() * sizeof(Node) + items_.capacity() * sizeof(IcItem);
    for (const Node& n : nodes_) bytes += n.list.size() * sizeof(std::int32_t);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// Kd-tree

int IcMultirefKdTree::depthLimit(int n) { return logDepth(n, 2.0, 1.8); }

void IcMultirefKdTree::build(const IcRecord* records, int count, const IcBox& root, float radiusScale) {
    nodes_.clear();
    items_.clear();
    root_ = root;
    items_.reserve(static_cast<std::size_t>(count));
    nodes_.emplace_back();
    nodes_[0].list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        items_.push_back(itemOf(records[i], radiusScale));
        nodes_[0].list.push_back(i);
    }
    events_.reserve(2 * static_cast<std::size_t>(count));
    maxDepth_ = depthLimit(count);
    split(0, root_, 0);
}

// Returns false when the sphere misses the box, and then leaves both outputs as they were.
bool IcMultirefKdTree::clip(std::int32_t i, const IcBox& box, IcBox& clipped, bool& covers) const {
    const IcItem& it = items_[static_cast<std::size_t>(i)];
    if (!overlaps(box, it)) return false;
    covers = coversBox(box, it);
    clipped = icClipSphere(box, it);
    return true;
}

// Decides whether a leaf becomes an inner node and recurses into its halves. It also serves
// insertAt, which calls it on a leaf that has just gained a record.
void IcMultirefKdTree::split(std::int32_t node, const IcBox& box, int depth) {
    if (depth >= maxDepth_ || static_cast<int>(nodes_[static_cast<std::size_t>(node)].list.size()) < MIN_SPLIT) return;
    std::vector<std::int32_t> list;
    list.swap(nodes_[static_cast<std::size_t>(node)].list);
    std::vector<std::int32_t> stay, candidates;
    std::vector<IcBox> clipped;
    for (std::int32_t i : list) {
        IcBox c;
        bool covers = false;
        if (!clip(i, box, c, covers)) continue;
        if (covers) {
            stay.push_back(i);
            continue;
        }
        candidates.push_back(i);
        clipped.push_back(c);
    }
    const int n = static_cast<int>(candidates.size());
    bool doSplit = false;
    int bestAxis = 0;
    float bestPlane = 0.5f * (box.lo[0] + box.hi[0]);
    if (n >= 2) {
        float bestCost = INF;
        for (int a = 0; a < 3; ++a) {
            const float lo = box.lo[a], hi = box.hi[a];
            const float extent = hi - lo;
            if (!(extent > 0.0f)) continue;
            events_.clear();
            int left = 0;
            for (const IcBox& c : clipped) {
                // A sphere that reaches the lower side of the box counts as left from the start,
                // and one that reaches the upper side never leaves the right count. Neither offers
                // a plane at the box's edge.
                if (c.lo[a] > lo + 1e-6f) events_.push_back({c.lo[a], true});
                else ++left;
                if (c.hi[a] < hi - 1e-6f) events_.push_back({c.hi[a], false});
            }
            // At equal positions ends come before starts. A sphere ending at the plane then no
            // longer counts on the right while one starting there does not yet count on the left,
            // which matches the strict tests that fill the children.
            std::sort(events_.begin(), events_.end(), [](const Event& x, const Event& y) {
                return x.position < y.position || (x.position == y.position && !x.start && y.start);
            });
            int right = n;
            for (const Event& e : events_) {
                if (e.start) ++left;
                else --right;
                const float t = (e.position - lo) / extent;
                // Planes in the outer tenths of the box are passed over, so no child is a thin
                // sliver, but their events still have to update the counts.
                if (t < 0.1f || t > 0.9f) continue;
                // A point spread evenly along the axis falls below the plane with chance t and
                // meets the left candidates, otherwise the right ones. Four spheres parted two and
                // two at the middle cost 2, and 4 > 2 + 1 makes the split worthwhile.
                const float cost = (1.0f - t) * static_cast<float>(right) + t * static_cast<float>(left);
                if (cost < bestCost) {
                    bestCost = cost;
                    bestAxis = a;
                    bestPlane = e.position;
                }
            }
        }
        // A long list is split even if no plane qualified; the plane is then still the middle of
        // the x axis.
        doSplit = static_cast<float>(n) > bestCost + 1.0f || n >= FORCE_SPLIT;
    }
    if (!doSplit) {
        stay.insert(stay.end(), candidates.begin(), candidates.end());
        nodes_[static_cast<std::size_t>(node)].list.swap(stay);
        nodes_[static_cast<std::size_t>(node)].axis = LEAF;
        return;
    }
    const std::int32_t first = static_cast<std::int32_t>(nodes_.size());
    nodes_.resize(nodes_.size() + 2);
    // Taken only after the resize, which may have moved the node.
    Node& self = nodes_[static_cast<std::size_t>(node)];
    self.list.swap(stay);
    self.plane = bestPlane;
    self.axis = static_cast<std::uint8_t>(bestAxis);
    self.firstChild = first;
    for (int k = 0; k < n; ++k) {
        // A sphere that straddles the plane goes into both children. The clipped bounds decide, so
        // one whose part inside this box ends before the plane is not copied across.
        if (bestPlane > clipped[static_cast<std::size_t>(k)].lo[bestAxis])
            nodes_[static_cast<std::size_t>(first)].list.push_back(candidates[static_cast<std::size_t>(k)]);
        if (bestPlane < clipped[static_cast<std::size_t>(k)].hi[bestAxis])
            nodes_[static_cast<std::size_t>(first + 1)].list.push_back(candidates[static_cast<std::size_t>(k)]);
    }
    IcBox lower = box, upper = box;
    lower.hi[bestAxis] = bestPlane;
    upper.lo[bestAxis] = bestPlane;
    split(first, lower, depth + 1);
    split(first + 1, upper, depth + 1);
}

void IcMultirefKdTree::insert(std::int32_t index, const Pos& p, float r) {
    if (static_cast<std::size_t>(index) >= items_.size()) items_.resize(static_cast<std::size_t>(index) + 1, IcItem{0, 0, 0, 0});
    items_[static_cast<std::size_t>(index)] = {p.x, p.y, p.z, r};
    if (nodes_.empty()) nodes_.emplace_back();
    maxDepth_ = depthLimit(static_cast<int>(items_.size()));
    insertAt(0, root_, 0, index);
}

void IcMultirefKdTree::insertAt(std::int32_t node, const IcBox& box, int depth, std::int32_t index) {
    Node& n = nodes_[static_cast<std::size_t>(node)];
    if (n.axis == LEAF) {
        n.list.push_back(index);
        split(node, box, depth);
        return;
    }
    IcBox c;
    bool covers = false;
    if (!clip(index, box, c, covers)) return;
    if (covers) {
        n.list.push_back(index);
        return;
    }
    // Copied before the recursion, since a split further down can move the nodes and invalidate n.
    const int axis = n.axis;
    const float plane = n.plane;
    const std::int32_t first = n.firstChild;
    if (plane > c.lo[axis]) {
        IcBox lower = box;
        lower.hi[axis] = plane;
        insertAt(first, lower, depth + 1, index);
    }
    if (plane < c.hi[axis]) {
        IcBox upper = box;
        upper.lo[axis] = plane;
        insertAt(first + 1, upper, depth + 1, index);
    }
}

std::size_t IcMultirefKdTree::memoryUsage() const {
    std::size_t bytes = nodes_.capacity() * sizeof(Node) + items_.capacity() * sizeof(IcItem) +
                        events_.capacity() * sizeof(Event);
    for (const Node& n : nodes_) bytes += n.list.size() * sizeof(std::int32_t);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// BVH

void IcBvh::build(const IcRecord* records, int count, const IcBox&, float radiusScale) {
    nodes_.clear();
    buckets_.clear();
    // insert numbers its records on from here and ignores the index it is given, so they must
    // arrive in record order.
    nextIndex_ = count;
    buckets_.emplace_back();
    std::vector<Entry>& b = buckets_[0];
    b.reserve(static_cast<std::size_t>(count));
    IcBox all = emptyBox();
    for (int i = 0; i < count; ++i) {
        const IcItem it = itemOf(records[i], radiusScale);
        Entry e{{{it.x - it.r, it.y - it.r, it.z - it.r}, {it.x + it.r, it.y + it.r, it.z + it.r}}, i};
        grow(all, e.box);
        b.push_back(e);
    }
    Node root;
    // A set top bit marks a leaf, with the bucket's number in the other 31 bits, so the sign of
    // child tells leaves from inner nodes. The root begins as the leaf of bucket 0.
    root.child = static_cast<std::int32_t>(0x80000000u);
    std::copy(all.lo, all.lo + 3, root.lo);
    std::copy(all.hi, all.hi + 3, root.hi);
    nodes_.push_back(root);
    costs_.resize(static_cast<std::size_t>(std::max(2, count)));
    split(0, 0);
}

void IcBvh::split(std::int32_t firstNode, std::int32_t firstBucket) {
    // Iterative: deep trees must not exhaust the thread's stack.
    std::vector<std::pair<std::int32_t, std::int32_t>> work{{firstNode, firstBucket}};
    while (!work.empty()) {
        const auto [node, bucket] = work.back();
        work.pop_back();
        std::vector<Entry>& entries = buckets_[static_cast<std::size_t>(bucket)];
        const int n = static_cast<int>(entries.size());
        // The node is a valid leaf from here on, so each way out of this pass leaves the tree
        // usable.
        nodes_[static_cast<std::size_t>(node)].child = static_cast<std::int32_t>(0x80000000u | static_cast<std::uint32_t>(bucket));
        if (n <= 1) continue;
        if (costs_.size() < static_cast<std::size_t>(n)) costs_.resize(static_cast<std::size_t>(n));
        // Without any comparable cost (infinite or undefined volumes) the split is the median.
        float bestCost = INF;
        const int half = n / 2;
        int bestK = half, bestAxis = 0;
        for (int a = 0; a < 3; ++a) {
            std::sort(entries.begin(), entries.end(), [a](const Entry& x, const Entry& y) {
                return x.box.lo[a] + x.box.hi[a] < y.box.lo[a] + y.box.hi[a];
            });
            // costs_[k] = (n - k) x volume of entries k .. n - 1
            IcBox acc = emptyBox();
            for (int k = n - 1; k >= 1; --k) {
                grow(acc, entries[static_cast<std::size_t>(k)].box);
                costs_[static_cast<std::size_t>(k)] = static_cast<float>(n - k) * volume(acc);
            }
            acc = emptyBox();
            // k is the size of the lower part and runs from 1 to n - 1, so neither side is left
            // empty.
            for (int k = 1; k < n; ++k) {
                grow(acc, entries[static_cast<std::size_t>(k - 1)].box);
                const float cost = costs_[static_cast<std::size_t>(k)] + static_cast<float>(k) * volume(acc);
                // Equal costs prefer the more balanced split (coincident records stay shallow).
                if (cost < bestCost || (cost == bestCost && std::abs(k - half) < std::abs(bestK - half))) {
                    bestCost = cost;
                    bestK = k;
                    bestAxis = a;
                }
            }
        }
        // The bucket keeps the order along the best axis, split or not (its candidates are
        // visited in that order).
        std::sort(entries.begin(), entries.end(), [a = bestAxis](const Entry& x, const Entry& y) {
            return x.box.lo[a] + x.box.hi[a] < y.box.lo[a] + y.box.hi[a];
        });
        const Node& self = nodes_[static_cast<std::size_t>(node)];
        IcBox box{{self.lo[0], self.lo[1], self.lo[2]}, {self.hi[0], self.hi[1], self.hi[2]}};
        // Dividing by the node's volume turns the cost into an expected number of entries to test.
        // Ten entries in a volume of 8, halved into volumes of 3, cost 30 / 8 + 2 = 5.75, so they
        // split. With a volume of 0 the comparison fails and only FORCE_SPLIT can divide the node.
        const bool doSplit = n > FORCE_SPLIT || static_cast<float>(n) > bestCost / volume(box) + 2.0f;
        if (!doSplit) continue;
        std::vector<Entry> moved(entries.begin() + bestK, entries.end());
        entries.resize(static_cast<std::size_t>(bestK));
        IcBox lowBox = emptyBox(), highBox = emptyBox();
        for (const Entry& e : entries) grow(lowBox, e.box);
        for (const Entry& e : moved) grow(highBox, e.box);
        const std::int32_t newBucket = static_cast<std::int32_t>(buckets_.size());
        // This can move the buckets and void entries, so both halves and their boxes are finished
        // first. The lower half keeps the old bucket.
        buckets_.push_back(std::move(moved));
        const std::int32_t first = static_cast<std::int32_t>(nodes_.size());
        Node lowNode, highNode;
        std::copy(lowBox.lo, lowBox.lo + 3, lowNode.lo);
        std::copy(lowBox.hi, lowBox.hi + 3, lowNode.hi);
        std::copy(highBox.lo, highBox.lo + 3, highNode.lo);
        std::copy(highBox.hi, highBox.hi + 3, highNode.hi);
        nodes_.push_back(lowNode);
        nodes_.push_back(highNode);
        nodes_[static_cast<std::size_t>(node)].child = first;
        work.push_back({first + 1, newBucket});
        work.push_back({first, bucket});
    }
}

void IcBvh::insert(std::int32_t, const Pos& p, float r) {
    const Entry e{{{p.x - r, p.y - r, p.z - r}, {p.x + r, p.y + r, p.z + r}}, nextIndex_++};
    if (nodes_.empty()) {
        buckets_.emplace_back();
        Node root;
        root.child = static_cast<std::int32_t>(0x80000000u);
        std::copy(e.box.lo, e.box.lo + 3, root.lo);
        std::copy(e.box.hi, e.box.hi + 3, root.hi);
        nodes_.push_back(root);
    }
    // Boxes are enlarged along the whole path, root included, so each node still encloses what
    // lies below it.
    for (int a = 0; a < 3; ++a) {
        nodes_[0].lo[a] = std::min(nodes_[0].lo[a], e.box.lo[a]);
        nodes_[0].hi[a] = std::max(nodes_[0].hi[a], e.box.hi[a]);
    }
    std::int32_t node = 0;
    while (nodes_[static_cast<std::size_t>(node)].child >= 0) {
        const std::int32_t first = nodes_[static_cast<std::size_t>(node)].child;
        float growth[2];
        for (int c = 0; c < 2; ++c) {
            const Node& k = nodes_[static_cast<std::size_t>(first + c)];
            IcBox b{{k.lo[0], k.lo[1], k.lo[2]}, {k.hi[0], k.hi[1], k.hi[2]}};
            const float before = volume(b);
            grow(b, e.box);
            growth[c] = volume(b) - before;
        }
        // The sphere goes where its box adds the least volume, the first child winning a tie.
        // Unlike in the two trees above it takes a single path, so it is stored once.
        node = growth[1] < growth[0] ? first + 1 : first;
        Node& k = nodes_[static_cast<std::size_t>(node)];
        for (int a = 0; a < 3; ++a) {
            k.lo[a] = std::min(k.lo[a], e.box.lo[a]);
            k.hi[a] = std::max(k.hi[a], e.box.hi[a]);
        }
    }
    const std::int32_t bucket = nodes_[static_cast<std::size_t>(node)].child & 0x7fffffff;
    buckets_[static_cast<std::size_t>(bucket)].push_back(e);
    // split weighs the cost again and may keep the bucket whole, in which case the next insert
    // into it tries once more.
    if (static_cast<int>(buckets_[static_cast<std::size_t>(bucket)].size()) > INSERT_SPLIT) split(node, bucket);
}

std::size_t IcBvh::memoryUsage() const {
    std::size_t bytes = nodes_.capacity() * sizeof(Node) + buckets_.capacity() * sizeof(std::vector<Entry>) +
                        costs_.capacity() * sizeof(float);
    // Capacity is counted rather than size, because split shortens buckets without giving their
    // memory back.
    for (const auto& b : buckets_) bytes += b.capacity() * sizeof(Entry);
    return bytes;
}

} // namespace Nuvela
