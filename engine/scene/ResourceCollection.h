#pragma once
#include <set>

#include "scene/materials/maps/Resource.h"

namespace Nuvela {

// Resources ordered by object address.
using ResourceSet = std::set<Resource*>;

// Adds r and, recursively, its sub-resources to set; a resource already in the set is skipped
// together with its sub-tree. Null is ignored.
void collectResourceTree(Resource* r, ResourceSet& set);

} // namespace Nuvela
