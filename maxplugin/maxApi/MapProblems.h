#pragma once
// Problems of host maps on render threads: a map that cannot answer gives a neutral value, and
// the first occurrence in a render is logged as an error.

namespace Nuvela {
namespace Abstract {
class Logger;
}

enum class MapProblem : int { MAP_FAULT = 0, COUNT = 1 };

// A map that could not answer and gave a neutral value; what (may be null) names it and why.
// Counted as MAP_FAULT; the first of a render is logged with its text.
void reportMapFault(const char* what);
// Occurrences of a kind so far.
long mapProblemCount(MapProblem problem);
// Forgets the occurrences: the next one of each kind is logged again.
void resetMapProblems();
// The logger that receives the reports; null: the plug-in's logger, when there is one.
void setMapProblemLogger(Abstract::Logger* logger);

} // namespace Nuvela
