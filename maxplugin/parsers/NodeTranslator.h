#pragma once
// A translation of the nodes of some object classes, registered with the scene parser by class:
// the parser hands each node and record of a registered class to its translator.
#include "base/Stack.h"

class INode;

namespace Nuvela {

struct NodeRecord;
class SceneParser;

class NodeTranslator {
public:
    explicit NodeTranslator(SceneParser& parser) : parser_(parser) {}
    virtual ~NodeTranslator() = default;
    NodeTranslator(const NodeTranslator&) = delete;
    NodeTranslator& operator=(const NodeTranslator&) = delete;

    // The walk meets a node whose object reference is of the class, before it makes the node's
    // record: true when the translator took the node whole (no record is made of it).
    virtual bool takeNode(INode* node);
    // The walk's record of the node: appends what stands for it to out (by default the record).
    virtual void walkRecord(NodeRecord& record, Stack<NodeRecord>& out);
    // A record whose object cannot become a triangle mesh: false when the translator does not
    // take it (the parser then tries the host's lights, and reports the node when none takes it).
    virtual bool translateRecord(NodeRecord& record);

protected:
    SceneParser& parser_;
};

} // namespace Nuvela
