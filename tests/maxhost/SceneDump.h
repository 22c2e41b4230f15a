/*
 * Writes the scene as text so that two scenes can be compared as strings. scene() resets the state
 * and hands each top node to node(), which writes the node, passes its object and material to
 * object() and goes on to the children. object() writes parameters through value(), and value()
 * calls object() again for a reference that is no node. The output stream and the set of visited
 * objects are shared by these methods for one dump.
 */
#pragma once
// A text dump of the scene below the root: nodes with their flags and transforms at a few
// times, objects and materials with every parameter (sub-objects in place), meshes by their
// contents. Two scenes with the same dump have the same objects and parameters.
#include <set>
#include <sstream>
#include <string>

#include "MaxHost.h"

namespace hosttest {

class SceneDump {
public:
    std::string scene() {
        // Both members keep what an earlier call left. Without the reset, a second dump would mark
        // objects of the first one as "(again)" and leave out their contents.
        out_.str("");
        seen_.clear();
        INode* root = host::rootNode();
        for (int i = 0; i < root->NumberOfChildren(); ++i) {
            node(root->GetChildNode(i), 0);
        }
        return out_.str();
    }

private:
    void indent(int d) { out_ << std::string(static_cast<size_t>(d) * 2, ' '); }
    // Cuts each wide character to one char without any encoding; ASCII names come through
    // unchanged.
    static std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

    void matrix(const Matrix3& m) {
        for (int r = 0; r < 4; ++r) {
            const Point3 p = m.GetRow(r);
            out_ << " " << p.x << "," << p.y << "," << p.z;
        }
    }

    void node(INode* n, int d) {
        indent(d);
        // The target is written by name alone, since the walk prints it as a node at its own place
        // in the tree.
        out_ << "node " << narrow(n->GetName()) << " hidden " << n->IsHidden() << " frozen " << n->IsFrozen() << " rend " << n->Renderable()
             << " cast " << n->CastShadows() << " rcv " << n->RcvShadows() << " prim " << n->GetPrimaryVisibility() << " sec "
             << n->GetSecondaryVisibility() << " vis " << n->GetVisibility(0) << " wire " << n->GetWireColor() << " gbuf " << n->GetGBufID()
             << " target " << (n->GetTarget() ? narrow(n->GetTarget()->GetName()) : "-") << " keys " << n->NumTMKeys() << "\n";
        // Several times are sampled so that keyed motion shows in the text. At 4800 ticks a second
        // they are 0, 1/6, 1/3 and 5/6 of a second.
        for (TimeValue t : {0, 800, 1600, 4000}) {
            indent(d + 1);
            out_ << "tm@" << t;
            matrix(n->GetNodeTM(t));
            out_ << " obj";
            matrix(n->GetObjectTM(t));
            out_ << "\n";
        }
        if (n->GetObjectRef()) {
            object(n->GetObjectRef(), d + 1);
        }
        if (n->GetMtl()) {
            object(n->GetMtl(), d + 1);
        }
        for (int i = 0; i < n->NumberOfChildren(); ++i) {
            node(n->GetChildNode(i), d + 1);
        }
    }

    void object(ReferenceTarget* t, int d) {
        MSTR cls;
        t->GetClassName(cls);
        indent(d);
        out_ << "object " << narrow(cls) << " (" << t->SuperClassID() << ", " << t->ClassID().PartA() << ", " << t->ClassID().PartB() << ")";
        if (auto* mb = dynamic_cast<MtlBase*>(t)) {
            out_ << " name " << narrow(mb->GetName()) << " channel " << mb->GetGBufID();
        }
        // The insertion fails for an object met before. Its heading is already written, but its
        // contents are not repeated, which also ends a cycle of references.
        if (!seen_.insert(t).second) {
            out_ << " (again)\n";
            return;
        }
        out_ << "\n";
        if (auto* tri = dynamic_cast<TriObject*>(t)) {
            Mesh& m = tri->GetMesh();
            indent(d + 1);
            double sum = 0;
            for (int i = 0; i < m.getNumVerts(); ++i) {
                // The weights tell the axes apart: a vertex (1, 0, 0) adds 1, while (0, 0, 1) adds
                // 7.
                sum += m.verts[i].x * 1.0 + m.verts[i].y * 3.0 + m.verts[i].z * 7.0;
            }
            unsigned long long fsum = 0;
            for (int i = 0; i < m.getNumFaces(); ++i) {
                // The factor 31 makes the order of the faces count, and 3 and 5 the order of the
                // corners: corners 0, 1, 2 add 13, but 1, 0, 2 add 11. The arithmetic is unsigned,
                // so a large mesh wraps round with a defined result.
                fsum = fsum * 31 + m.faces[i].v[0] + m.faces[i].v[1] * 3 + m.faces[i].v[2] * 5 + m.faces[i].smGroup * 7 + m.faces[i].flags;
            }
            out_ << "mesh " << m.getNumVerts() << " " << m.getNumFaces() << " " << sum << " " << fsum << " tv " << m.getNumTVerts() << "\n";
            if (auto* dm = dynamic_cast<host::DeformingMesh*>(t)) {
                indent(d + 1);
                out_ << "vertex keys " << dm->keys().size() << "\n";
            }
        }
        for (int b = 0; b < t->NumParamBlocks(); ++b) {
            IParamBlock2* pb = t->GetParamBlock(b);
            if (!pb) {
                continue;
            }
            for (int i = 0; i < pb->NumParams(); ++i) {
                const ParamID id = pb->IndextoID(i);
                const ParamDef& pd = pb->GetParamDef(id);
                // A table prints one line for each entry and none when it is empty; a plain
                // parameter counts as one entry with k = 0.
                const int count = is_tab(pd.type) ? pb->Count(id) : 1;
                for (int k = 0; k < count; ++k) {
                    indent(d + 1);
                    out_ << narrow(pd.int_name) << "[" << k << "] keys " << pb->NumKeys(id, k) << " =";
                    value(pb, id, pd.type, k, d + 2);
                }
            }
        }
    }

    void value(IParamBlock2* pb, ParamID id, ParamType2 type, int k, int d) {
        // base_type drops the table flag, so an entry of a table takes the same case as a plain
        // parameter. Floats are read at 0 and 800 to show animation, the other kinds at 0.
        switch (host::pbKind(base_type(type))) {
        case host::PbKind::Float:
            out_ << " " << pb->GetFloat(id, 0, k) << " " << pb->GetFloat(id, 800, k) << "\n";
            break;
        case host::PbKind::Int:
            out_ << " " << pb->GetInt(id, 0, k) << "\n";
            break;
        case host::PbKind::Point3:
        case host::PbKind::Point4: {
            // Both point kinds are read as a Point4, so a Point3 parameter prints four numbers
            // too.
            const Point4 p = pb->GetPoint4(id, 0, k);
            out_ << " " << p.x << "," << p.y << "," << p.z << "," << p.w << "\n";
            break;
        }
        case host::PbKind::String: {
            const MCHAR* s = pb->GetStr(id, 0, k);
            out_ << " \"" << narrow(s ? s : L"") << "\"\n";
            break;
        }
        case host::PbKind::Ref: {
            ReferenceTarget* r = pb->GetReferenceTarget(id, 0, k);
            // A node is named and not entered, because the tree walk prints it. Other objects
            // follow in place, indented one level deeper.
            if (auto* n = dynamic_cast<INode*>(r)) {
                out_ << " node " << narrow(n->GetName()) << "\n";
            } else if (r) {
                out_ << "\n";
                object(r, d);
            } else {
                out_ << " none\n";
            }
            break;
        }
        default:
            out_ << " ?\n";
        }
    }

    std::ostringstream out_;
    // Serves to compare identities only; the dump owns none of these objects.
    std::set<ReferenceTarget*> seen_;
};

} // namespace hosttest
