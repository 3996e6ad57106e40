#include "host/scenes/scenes.h"

namespace Host {
namespace {

constexpr SScene kScenes[] = {
    {"triangle", "one triangle of three colours over a cleared target", RenderTriangle, 1},
    {"cube", "an indexed, textured cube with generated mips, a depth test and a constant buffer", RenderCube, 3},
    {"blend", "instanced squares blended where a stencil mask allows, in four samples, resolved", RenderBlend, 4},
    {"sprites", "points that a geometry shader turns into shaded squares", RenderSprites, 1},
};

} // namespace

std::span<const SScene> Scenes()
{
    return kScenes;
}

const SScene* FindScene(std::string_view name)
{
    for (const SScene& scene : kScenes) {
        if (scene.Name == name) {
            return &scene;
        }
    }
    return nullptr;
}

} // namespace Host
