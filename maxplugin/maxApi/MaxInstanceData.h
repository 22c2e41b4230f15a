#pragma once
// The plug-in's record beside each core instance, and the packing of face index and material
// id into a primitive's index.
#include <cstdint>

#include "scene/IScene.h"

class INode;
class Object;

namespace Nuvela {

// Allocated through the core's allocator (Object's operator new): the core instance that
// receives it deletes it.
class MaxInstanceData : public Abstract::InstanceData {
public:
    // Wire colour of the node (bytes / 255) or the colour an instancer gave the instance.
    float wireColor[4] = {0.f, 0.f, 0.f, 0.f};
    int gbufferId = 0;
    INode* node = nullptr;
    ::Object* object = nullptr;
    // -1 for ordinary nodes, the instance's number for generated instances.
    int instanceIndex = -1;
};

// Face index in the low 24 bits, material id in the high 8 bits. Unsigned arithmetic: ids of
// 128 and above must not shift into the sign of an int.
constexpr std::int32_t packPrimitiveIndex(std::uint32_t faceIndex, std::uint32_t materialId) {
    return static_cast<std::int32_t>(((materialId & 0xFFu) << 24) | (faceIndex & 0xFFFFFFu));
}
constexpr int primitiveFaceIndex(std::int32_t index) { return static_cast<int>(static_cast<std::uint32_t>(index) & 0xFFFFFFu); }
constexpr int primitiveMaterialId(std::int32_t index) { return static_cast<int>(static_cast<std::uint32_t>(index) >> 24); }

} // namespace Nuvela
