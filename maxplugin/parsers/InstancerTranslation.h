#pragma once
// The translators of other makers' instancers: each appends one record per instance to the
// walk's records in place of the instancer's own record.
#include <vector>

#include "parsers/NodeTranslator.h"

class IMeshInstancer;

namespace Nuvela {

class NodeInstancerTranslator : public NodeTranslator {
public:
    using NodeTranslator::NodeTranslator;
    void walkRecord(NodeRecord& record, Stack<NodeRecord>& out) override { translateNodeInstancer(record, out); }
    void translateNodeInstancer(NodeRecord& instancer, Stack<NodeRecord>& out);
};

class ArrayInstancerTranslator : public NodeTranslator {
public:
    using NodeTranslator::NodeTranslator;
    void walkRecord(NodeRecord& record, Stack<NodeRecord>& out) override { translateArrayInstancer(record, out); }
    void translateArrayInstancer(NodeRecord& instancer, Stack<NodeRecord>& out);
};

// A mesh instancer's render-begin comes when the walk reaches its node; its render-end once the
// whole scene (or the interactive update) is translated (endMeshInstancers).
class MeshInstancerTranslator : public NodeTranslator {
public:
    using NodeTranslator::NodeTranslator;
    bool takeNode(INode* node) override;
    void walkRecord(NodeRecord& record, Stack<NodeRecord>& out) override { translateMeshInstancer(record, out); }
    void translateMeshInstancer(NodeRecord& instancer, Stack<NodeRecord>& out);
    // Ends every instancer begun, in order, each at most once.
    void endMeshInstancers();
    // Forgets the instancers begun, without ending them.
    void forgetBegun() { renderEndList_.clear(); }

private:
    std::vector<IMeshInstancer*> renderEndList_;
};

} // namespace Nuvela
