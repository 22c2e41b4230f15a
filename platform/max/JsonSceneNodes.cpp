/*
 * Builds the scene's nodes from JSON in two stages, because a node may name one that comes later
 * in the file. NodeReader::read makes one node at a time, with its object, unique name, placement
 * and flags, and only notes its parent and target by name. Once all nodes are read, link turns
 * those names into places in FileNodes, and bindPendingNodes does the same for node parameters. A
 * node is known by its place in the list throughout, so nodes and parents grow together.
 */
#include <algorithm>
#include <chrono>
#include <cwchar>
#include <functional>
#include <unordered_map>
#include <new>

#include "INode.h"
#include "JsonSceneLoader.h"
#include "Modifier.h"
#include "Notify.h"

namespace host::jsonscene {

// Hashes the node's name rather than its place, so that a search by text finds the entry. A node
// must keep its name while it is in the set, or its entry stays under the old hash.
size_t NodeNames::Hash::operator()(size_t node) const { return (*this)(std::wstring_view((*nodes)[node]->GetName())); }

std::wstring_view NodeNames::Same::name(size_t node) const { return (*nodes)[node]->GetName(); }

// This also deletes a node whose reading failed halfway, since readNode lists a node before
// filling it in.
void FileNodes::discard() {
    for (INode* n : nodes) {
        n->DeleteMe();
    }
    nodes.clear();
}

namespace {

// The node's modifier stack, top first: its object becomes the stack's base.
void readModifiers(Loader& ld, const json& list, INode* node) {
    if (!list.is_array()) {
        ld.fail(L"expected a list of modifiers");
    }
    if (list.size() > static_cast<size_t>(IDerivedObject::kMaxModifiers)) {
        ld.fail(L"more than " + std::to_wstring(IDerivedObject::kMaxModifiers) + L" modifiers");
    }
    Object* base = node->GetObjectRef();
    if (!base) {
        ld.fail(L"modifiers need the node's \"object\"");
    }
    // An empty list still gives the node a stack, with no modifiers on it.
    IDerivedObject* stack = CreateDerivedObject(base);
    ld.holder.hold(stack);
    node->SetObjectRef(stack);
    for (size_t i = 0; i < list.size(); ++i) {
        auto s = ld.path_.index(i);
        auto* mod = dynamic_cast<Modifier*>(ld.object(list[i], OSM_CLASS_ID));
        if (!mod) {
            ld.fail(L"not a modifier");
        }
        // Adding at the end keeps the file's order: list[0] stays on top and the last entry sits
        // next to the base object.
        stack->AddModifier(mod, nullptr, stack->NumModifiers());
    }
}

// The node's object and its name, unique in the file (an unnamed node is named after its
// object, a taken name gets a number as new nodes do).
void readNodeObjectAndName(Loader& ld, const json& jn, INode* node, FileNodes& out) {
    auto& byName = out.byName;
    std::wstring name;
    if (jn.contains("name")) {
        auto k = ld.path_.key("name");
        name = ld.string(jn["name"]);
        // Generated names count as well: an explicit name fails if an earlier unnamed node has
        // already taken it.
        if (byName.contains(name)) {
            ld.fail(L"a node named " + quotedExcerpt(name) + L" exists already");
        }
    }
    if (jn.contains("object")) {
        auto k = ld.path_.key("object");
        // A name: the object of that name in "objects", held by every node that names it.
        ReferenceTarget* t = nullptr;
        if (jn["object"].is_string()) {
            const std::string key = jn["object"].get<std::string>();
            t = ld.named(key, Loader::Dict::Objects);
            if (!t) {
                ld.fail(L"no object named " + quotedExcerpt(key) + L" in \"objects\"");
            }
        } else {
            t = ld.object(jn["object"], 0);
        }
        auto* obj = dynamic_cast<Object*>(t);
        if (!obj) {
            ld.fail(dynamic_cast<Modifier*>(t) ? L"a modifier goes in the node's \"modifiers\" list"
                                               : L"not an object a node can hold (a geometry, camera, light or helper class)");
        }
        node->SetObjectRef(obj);
        // An empty "name" counts as none. The default comes from the object itself, before a
        // modifier stack is put over it.
        if (name.empty()) {
            MSTR base;
            obj->InitNodeName(base);
            name = base;
        }
    }
    if (jn.contains("modifiers")) {
        auto k = ld.path_.key("modifiers");
        readModifiers(ld, jn["modifiers"], node);
    }
    if (name.empty()) {
        name = L"Node";
    }
    if (byName.contains(name)) {
        // Unnamed nodes get the lowest free number, as new nodes do. Names are only added, so
        // a base name's lowest free number only grows: the search resumes where it stopped.
        int& k = out.nextNumber.try_emplace(name, 1).first->second;
        for (;; ++k) {
            wchar_t buf[16];
            swprintf(buf, 16, L"%03d", k);
            if (!byName.contains(name + buf)) {
                name += buf;
                ++k;
                break;
            }
        }
    }
    node->SetName(name.c_str());
    // This has to follow SetName, because the set hashes the name the node carries. readNode has
    // just appended this node, so its place is the last one.
    byName.add(out.nodes.size() - 1);
}

// Material, transform, animation keys and object offset.
void readNodePlacement(Loader& ld, const json& jn, INode* node) {
    if (jn.contains("material")) {
        auto k = ld.path_.key("material");
        node->SetMtl(dynamic_cast<Mtl*>(ld.reference(jn["material"], MATERIAL_CLASS_ID)));
    }
    if (jn.contains("transform")) {
        auto k = ld.path_.key("transform");
        node->SetNodeTM(0, ld.transform(jn["transform"]));
    }
    if (jn.contains("keys")) {
        auto k = ld.path_.key("keys");
        ld.eachKey(jn["keys"], "transform", false, [&](TimeValue tv, const json& tm) { node->SetLocalTMKey(tv, ld.transform(tm)); });
    }
    if (jn.contains("objectOffset")) {
        auto k = ld.path_.key("objectOffset");
        Point3 pos, scale;
        Quat rot;
        // The node takes its offset as three separate parts, so the matrix is split first.
        DecomposeMatrix(ld.transform(jn["objectOffset"]), pos, rot, scale);
        node->SetObjOffsetPos(pos);
        node->SetObjOffsetRot(rot);
        node->SetObjOffsetScale(scale);
    }
}

// Display and render flags.
void readNodeFlags(Loader& ld, const json& jn, INode* node) {
    // A key that is absent leaves the node's own default in place.
    auto flag = [&](const char* key, const std::function<void(bool)>& set) {
        if (jn.contains(key)) {
            auto k = ld.path_.key(key);
            set(ld.boolean(jn[key]));
        }
    };
    flag("hidden", [&](bool b) { node->Hide(b); });
    flag("frozen", [&](bool b) { node->Freeze(b); });
    flag("renderable", [&](bool b) { node->SetRenderable(b); });
    flag("castShadows", [&](bool b) { node->SetCastShadows(b); });
    flag("receiveShadows", [&](bool b) { node->SetRcvShadows(b); });
    flag("primaryVisibility", [&](bool b) { node->SetPrimaryVisibility(b); });
    flag("secondaryVisibility", [&](bool b) { node->SetSecondaryVisibility(b); });
    flag("selected", [&](bool b) { node->SetSelected(b); });
    if (jn.contains("visibility")) {
        auto k = ld.path_.key("visibility");
        auto visibility = [&](const json& v) {
            const float vis = ld.number(v);
            // The negated range refuses NaN as well, which would pass a test for being below 0 or
            // above 1.
            if (!(vis >= 0.f && vis <= 1.f)) {
                ld.fail(L"visibility is between 0 and 1");
            }
            return vis;
        };
        const json& v = jn["visibility"];
        if (v.is_object() && v.contains("keys")) {
            ld.keyList(v, [&](TimeValue t, const json& value) {
                // Checked before animate mode goes on, since a bad value throws and would
                // otherwise leave the mode on. With the mode on, setting a value at time t makes a
                // key instead of changing a constant.
                const float vis = visibility(value);
                AnimateOn();
                node->SetVisibility(t, vis);
                AnimateOff();
            });
        } else {
            node->SetVisibility(0, visibility(v));
        }
    }
    if (jn.contains("wireColor")) {
        auto k = ld.path_.key("wireColor");
        const std::vector<int> rgb = ld.integers(jn["wireColor"], 3, 0, 255, L"expected three whole numbers 0 .. 255");
        node->SetWireColor(RGB(rgb[0], rgb[1], rgb[2]));
    }
    if (jn.contains("gbufferId")) {
        auto k = ld.path_.key("gbufferId");
        node->SetGBufID(static_cast<ULONG>(ld.integer(jn["gbufferId"], 0, 65535)));
    }
}

void readNode(Loader& ld, const json& jn, FileNodes& out) {
    ld.requireObject(jn, L"a node");
    // "parent" and "target" are accepted here but handled by NodeReader::read.
    ld.onlyKeys(jn, {"name", "parent", "object", "material", "transform", "keys", "objectOffset", "target", "hidden", "frozen",
                     "renderable", "castShadows", "receiveShadows", "primaryVisibility", "secondaryVisibility", "visibility",
                     "wireColor", "gbufferId", "selected", "modifiers"});
    auto* node = new INode();
    // Listed before its contents are read, so that discard can delete it if one of them fails. The
    // null parent keeps both lists the same length and stands for the scene's root.
    out.nodes.push_back(node);
    out.parents.push_back(nullptr);
    readNodeObjectAndName(ld, jn, node, out);
    readNodePlacement(ld, jn, node);
    readNodeFlags(ld, jn, node);
}

// The topmost ancestor of node i among the links made so far, shortening the way up for the
// next search (each node's entry is some ancestor of it, or itself at the top).
size_t topmost(std::vector<size_t>& up, size_t i) {
    size_t top = i;
    while (up[top] != top) {
        top = up[top];
    }
    // With up = {0, 0, 1, 2} and i = 3, the first loop climbs 3, 2, 1, 0. This one sets up[3] and
    // up[2] to 0 and stops at 1, which points there already. Both loops end because link refuses a
    // parent that would close a loop before recording it.
    while (up[i] != top) {
        const size_t next = up[i];
        up[i] = top;
        i = next;
    }
    return top;
}

} // namespace

NodeReader::NodeReader(Loader& ld, FileNodes& out, size_t expected)
    : ld_(ld), out_(out), expected_(expected), lastProgress_(std::chrono::steady_clock::now()) {}

void NodeReader::read(const json& jn) {
    // Taken before readNode appends the node, so this is the place the node will have.
    const size_t i = out_.nodes.size();
    // A console line every few seconds while a long list of nodes loads; none for a short one.
    if (i % 1024 == 0 && i > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastProgress_ >= std::chrono::seconds(3)) {
            lastProgress_ = now;
            log(LogLevel::Info, L"Loading scene: " + std::to_wstring(i) + L" of " + std::to_wstring(expected_) + L" nodes");
        }
    }
    try {
        readNode(ld_, jn, out_);
        if (const auto p = jn.find("parent"); p != jn.end()) {
            // The link keeps copies, so jn need not live until link runs. A parent of the wrong
            // type is kept whole, and link reports it at its own place, such as nodes[2].parent.
            parents_.push_back(p->is_string() ? Link {i, p->get<std::string>(), false, {}} : Link {i, {}, true, *p});
        }
        if (const auto t = jn.find("target"); t != jn.end()) {
            auto k = ld_.path_.key("target");
            // Called only for its check: a target that is not a string fails here with its place,
            // before get would throw the JSON library's own exception.
            ld_.string(*t);
            targets_.push_back({Link {i, t->get<std::string>(), false, {}}, ld_.path_.str()});
        }
    } catch (const std::bad_alloc&) {
        // Named here, while the node's place is known; the caller discards what was made.
        const bool named = jn.is_object() && jn.contains("name") && jn["name"].is_string();
        // A JsonError passes through untouched; only running out of memory is turned into one
        // here.
        ld_.fail(L"out of memory while loading node" + (named ? L" " + quotedExcerpt(jn["name"].get<std::string>()) : std::wstring()));
    }
}

void NodeReader::link() {
    // Linked in the file's order, a node has no parent yet when its own is linked: its parent
    // makes a loop exactly when the node is the parent's topmost ancestor.
    std::vector<size_t> up(out_.nodes.size());
    for (size_t i = 0; i < up.size(); ++i) {
        up[i] = i;
    }
    for (const Link& l : parents_) {
        const size_t i = l.node;
        auto si = ld_.path_.index(i);
        auto k = ld_.path_.key("parent");
        const std::wstring p = l.isOther ? ld_.string(l.other) : wide(l.name);
        const size_t parent = out_.byName.find(p);
        if (parent == NodeNames::npos) {
            ld_.fail(L"no node named " + quotedExcerpt(p));
        }
        // If A names B as its parent and B names A, A is linked first and up[A] becomes B. For B,
        // the topmost ancestor of A is then B itself, so B's link fails. A node that names itself
        // fails the same way.
        if (topmost(up, parent) == i) {
            ld_.fail(L"the parents make a loop");
        }
        up[i] = parent;
        // Only noted here, not attached to the node. A node without a "parent" keeps the null
        // entry from readNode.
        out_.parents[i] = out_.nodes[parent];
    }
    for (const auto& [l, where] : targets_) {
        const std::wstring name = wide(l.name);
        const size_t target = out_.byName.find(name);
        if (target == NodeNames::npos || target == l.node) {
            // Thrown directly with the place saved by read, since path_ no longer holds the node's
            // index and "target" here.
            throw JsonError {where, target == NodeNames::npos ? L"no node named " + quotedExcerpt(name) : L"a node cannot target itself"};
        }
        out_.nodes[l.node]->SetTarget(out_.nodes[target]);
    }
}

void bindPendingNodes(Loader& ld, const FileNodes& nodes) {
    for (const auto& p : ld.pendingNodes) {
        const size_t at = nodes.byName.find(p.node);
        INode* n = at == NodeNames::npos ? nullptr : nodes.nodes[at];
        // SetValue is tried only when the node was found, so a false result means that the block
        // refused it. The message below tells the two cases apart by n.
        if (!n || !p.pb->SetValue(p.id, 0, static_cast<ReferenceTarget*>(n), p.tabIndex)) {
            throw JsonError {p.where, n ? L"the node was refused" : L"no node named " + quotedExcerpt(p.node)};
        }
    }
}

} // namespace host::jsonscene
