#pragma once
// The classic Cornell box for the noise benchmarks: the walls of the diffuse box (red left, green
// right, white floor, ceiling, back and front; same camera), a short and a tall white block on the
// floor, turned, and under the ceiling a small white light box whose lower face emits downwards
// and is in the camera's view (the top rows of the image). bench/noise_cycles.py builds the same
// faces from the same numbers.
#include <cmath>
#include <vector>

#include "support/DiffuseBox.h"

namespace Nuvela::BoxConvergence {

struct CornellBox {
    using Face = Testing::DiffuseBox::Face;
    static constexpr float WHITE = Testing::DiffuseBox::WHITE;
    // Light box: centre (x, y), half side, lower (emitting) and upper face heights, radiance.
    static constexpr float LIGHT_X = 0.0f, LIGHT_Y = 0.4f, LIGHT_HALF = 0.15f;
    static constexpr float LIGHT_Z0 = 0.8f, LIGHT_Z1 = 0.95f, LIGHT_EMISSION = 48.0f;
    // Blocks: centre (x, y), half sides, height, turn about z in radians.
    struct Block {
        float x, y, hx, hy, height, turn;
    };
    static constexpr Block SHORT{0.35f, -0.1f, 0.3f, 0.3f, 0.6f, -0.29f};
    static constexpr Block TALL{-0.35f, 0.4f, 0.3f, 0.3f, 1.2f, 0.29f};

    // The six faces of a box turned by `turn` about z, each facing outwards; `bottomEmission` is
    // the lower face's radiance (black: not an emitter).
    static void addBlock(std::vector<Face>& out, float cx, float cy, float hx, float hy, float z0, float z1, float turn,
                         Rgb albedo, Rgb bottomEmission) {
        const float c = std::cos(turn), s = std::sin(turn);
        auto P = [&](float u, float v, float z) { return Pos(cx + c * u - s * v, cy + s * u + c * v, z, 1.0f); };
        const Pos centre(cx, cy, 0.5f * (z0 + z1), 1.0f);
        auto quad = [&](Pos a, Pos b, Pos cc, Pos d, Rgb emission) {
            // Wind the corners so that the face's normal points away from the block's centre.
            const Dir n = cross(b - a, cc - a);
            const Pos mid((a.x + cc.x) * 0.5f, (a.y + cc.y) * 0.5f, (a.z + cc.z) * 0.5f, 1.0f);
            if (dot(n, mid - centre) < 0.0f) std::swap(b, d);
            const Rgb surface = emission.r > 0.0f ? Rgb::BLACK : albedo;
            out.push_back({{a, b, cc}, surface, emission});
            out.push_back({{a, cc, d}, surface, emission});
        };
        quad(P(-hx, -hy, z0), P(hx, -hy, z0), P(hx, hy, z0), P(-hx, hy, z0), bottomEmission); // bottom
        quad(P(-hx, -hy, z1), P(hx, -hy, z1), P(hx, hy, z1), P(-hx, hy, z1), Rgb::BLACK);     // top
        quad(P(-hx, -hy, z0), P(hx, -hy, z0), P(hx, -hy, z1), P(-hx, -hy, z1), Rgb::BLACK);   // front
        quad(P(-hx, hy, z0), P(hx, hy, z0), P(hx, hy, z1), P(-hx, hy, z1), Rgb::BLACK);       // back
        quad(P(-hx, -hy, z0), P(-hx, hy, z0), P(-hx, hy, z1), P(-hx, -hy, z1), Rgb::BLACK);   // left
        quad(P(hx, -hy, z0), P(hx, hy, z0), P(hx, hy, z1), P(hx, -hy, z1), Rgb::BLACK);       // right
    }

    static std::vector<Face> faces() {
        std::vector<Face> out;
        for (const Face& f : Testing::DiffuseBox::faces())
            if (f.emission.r <= 0.0f) out.push_back(f); // the walls, without the diffuse box's panel
        const Rgb white(WHITE, WHITE, WHITE);
        for (const Block& b : {SHORT, TALL})
            addBlock(out, b.x, b.y, b.hx, b.hy, -1.0f, -1.0f + b.height, b.turn, white, Rgb::BLACK);
        const Rgb e(LIGHT_EMISSION, LIGHT_EMISSION, LIGHT_EMISSION);
        addBlock(out, LIGHT_X, LIGHT_Y, LIGHT_HALF, LIGHT_HALF, LIGHT_Z0, LIGHT_Z1, 0.0f, white, e);
        return out;
    }

    static std::unique_ptr<Scene> build() { return Testing::DiffuseBox::fromFaces(faces()); }
};

} // namespace Nuvela::BoxConvergence
