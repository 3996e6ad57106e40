/*
 * Keeps the table of scenes and answers lookups in it. Scenes and FindScene hand out views into
 * that one constant table, so their results stay valid for the whole run and must not be freed.
 */
#include "host/scenes/scenes.h"

#include "host/kernel/profiles.h"

namespace Host {
namespace {

// The numbers after the function are the draws, then the dispatches, 0 where left out. The cube's
// 3 are the checkerboard, the faces and the floor.
constexpr SScene kScenes[] = {
    {"triangle", "one triangle of three colours over a cleared target", RenderTriangle, 1},
    {"cube", "an indexed, textured cube with generated mips, a depth test and a constant buffer", RenderCube, 3},
    {"blend", "instanced squares blended where a stencil mask allows, in four samples, resolved", RenderBlend, 4},
    {"sprites", "points that a geometry shader turns into shaded squares", RenderSprites, 1},
    {"floor", "a square in perspective whose colours are interpolated perspective-correctly", RenderFloor, 1},
    {"mandelbrot", "a compute shader colours a texture by the Mandelbrot set, copied to the picture", RenderMandelbrot,
     0, 1},
    {"terrain", "a patch that the tessellator cuts into squares, raised into a hill and shaded by its height",
     RenderTerrain, 1, 0, true},
};

} // namespace

// Gives one entry per text, so the cube yields two. The scene names are repeated by hand and have
// to match kScenes.
std::vector<SSceneShader> FixedSceneShaders()
{
    constexpr std::pair<std::string_view, std::span<const std::string_view> (*)()> kTexts[] = {
        {"triangle", TriangleShaders},
        {"cube", CubeShaders},
        {"blend", BlendShaders},
        {"sprites", SpritesShaders},
        {"floor", FloorShaders}};
    std::vector<SSceneShader> shaders;
    for (const auto& [scene, texts] : kTexts) {
        for (const std::string_view text : texts()) {
            shaders.push_back({scene, text});
        }
    }
    return shaders;
}

std::span<const SScene> Scenes()
{
    return kScenes;
}

bool RunsOn(const SScene& scene, std::string_view profile)
{
    // The profile is looked up only for a scene that dispatches or tessellates, as the first test
    // settles the others.
    return (scene.Dispatches == 0 && !scene.Tessellates) ||
           GetAdapterProfile(profile).Info.Platform.Generation != Platform::Generation::Welk;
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
