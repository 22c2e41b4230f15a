/*
 * Keeps a node list free of duplicates and nulls, and stores an effect's name in a chunk of its
 * own.
 */
#include "Render.h"

#include "ChunkIO.h"
#include "INode.h"

int ExclList::AddNode(INode* node) {
    const int found = FindNode(node);
    // A null node is not appended: FindNode answers -1 for it, since no null gets in here.
    if (found >= 0 || !node) {
        return found;
    }
    nodes_.Append(1, &node);
    return Count() - 1;
}

void ExclList::RemoveNode(INode* node) {
    const int i = FindNode(node);
    if (i >= 0) {
        nodes_.Delete(i, 1);
    }
}

int ExclList::FindNode(INode* node) const {
    for (int i = 0; i < Count(); ++i) {
        if (nodes_[i] == node) {
            return i;
        }
    }
    return -1;
}

BOOL ExclList::TestNode(INode* node) const {
    const bool listed = FindNode(node) >= 0;
    // An empty list therefore lets every node take part when it excludes, and none when it
    // includes.
    return TestFlag(NT_INCLUDE) ? listed : !listed;
}

// ---- SpecialFX -----------------------------------------------------------------------------
namespace {
constexpr USHORT kFxNameChunk = 0x4100;
}

IOResult SpecialFX::Save(ISave* isave) {
    isave->BeginChunk(kFxNameChunk);
    isave->WriteWString(name.c_str());
    isave->EndChunk();
    return IO_OK;
}

IOResult SpecialFX::Load(ILoad* iload) {
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kFxNameChunk && iload->ReadWStringChunk(name) != IO_OK) {
            return IO_ERROR;
        }
        // A chunk with another id is closed unread, so it does not stop the load.
        if (iload->CloseChunk() != IO_OK) {
            return IO_ERROR;
        }
    }
    // Only IO_END means the chunks ran out.
    return res == IO_END ? IO_OK : IO_ERROR;
}
