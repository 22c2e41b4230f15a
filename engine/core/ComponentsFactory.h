#pragma once
#include <cstdint>
#include <memory>

namespace Nuvela {

namespace Abstract {
class Settings;
class StructureBuilder;
} // namespace Abstract

// Setting ids read here.

// The builder for a group of primitiveCount primitives (deleted after one build): the brute-force builder for at most 15 primitives or when exportOnly is on; otherwise
// by accelerationStructure: 0 brute force, 1 SAH hierarchy, anything else the STOP exception.
std::unique_ptr<Abstract::StructureBuilder> createAccelerationBuilder(const Abstract::Settings& settings, std::int32_t primitiveCount);

} // namespace Nuvela
