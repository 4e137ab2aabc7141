#pragma once
// The lines both painting back ends must draw alike, pixel for pixel: the end point is left
// out, a line drawn on from there goes on without a doubled pixel, and without a pen nothing
// is drawn although the position still moves.

#include "platform/Types.h"

#include <set>
#include <utility>
#include <vector>

namespace gdicases {

struct LineCase {
    const char* name;
    std::vector<POINT> points;  // MoveTo the first, LineTo each of the others
    bool pen;
    std::set<std::pair<int, int>> lit;  // the pixels drawn, x and y
};

inline std::vector<LineCase> Lines()
{
    return {
        {"right", {{1, 2}, {5, 2}}, true, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {"left", {{5, 3}, {1, 3}}, true, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {"down", {{2, 1}, {2, 5}}, true, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
        {"up", {{3, 5}, {3, 1}}, true, {{3, 2}, {3, 3}, {3, 4}, {3, 5}}},
        {"corner", {{1, 1}, {4, 1}, {4, 4}}, true, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}}},
        {"a point", {{2, 2}, {2, 2}}, true, {}},
        {"no pen", {{1, 1}, {6, 1}}, false, {}},
    };
}

}  // namespace gdicases
