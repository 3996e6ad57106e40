#pragma once

#include "host/shader/interpreter.h"
#include "host/shader/tolerance.h"

namespace Host::Shader {

// Those that a stage or model lacks are ignored.
struct SGeneratorFeatures {
    bool Branches = true;
    bool Loops = true;
    bool Switches = true;
    bool Calls = true;
    bool EarlyReturns = true;
    bool IndexedTemps = true;
    bool IndexedConstants = true;
    bool ImmediateConstants = true;
    bool ApproximateMath = true;
    bool Discard = true;
    bool Derivatives = true;
    bool SharedMemory = true; // and barriers
    bool Atomics = true;
    bool Doubles = false;
    bool Interfaces = false;
    // A geometry shader takes any input primitive, from shader model 5 on patches of up to 32 points among them.
    bool InputPrimitives = false;
    // Shader model 5: a geometry shader runs several instances, and a hull shader has fork and join phases of several
    // instances that read no instance id.
    bool Instances = false;
    // A hull shader takes and makes 1 to 32 control points, and may read integers in v4 of its input control points;
    // a domain shader takes as many.
    bool ControlPoints = false;
    // Some case bodies of a switch end without a break and run on into the next case. Off, the programs of every seed
    // stay as they were before there was such a body.
    bool FallThroughBodies = false;
    // Shader model 5: a compute shader has a group of any shape up to 1,024 threads, dispatched over a few groups;
    // it reads every kind of thread id, and shares values and atomics through group memory between barriers.
    bool ThreadGroups = false;
    // A hull shader gives every edge and the inside of a patch the same factor, 1 to 4 by the patch's number, and
    // hands what its factor phase computes on in x of o10 to o12 instead: the form in which the driver's hull programs
    // ran while the processor model divided patches of equal factors alone, kept for the faults found with it.
    bool EqualFactors = false;
    // The shapes that compilers write besides: case bodies that run on into the next, returns at the top of the main
    // program, outputs written in parts by several instructions and inside branches, a vertex or domain shader's o0
    // not declared as the position, indexable temporaries indexed by loop counters, and a pixel shader that may discard
    // before the rest of its code. Off, the programs of every seed stay as they were.
    bool CompiledShapes = false;
    // A geometry shader of strips of triangles, of lines or of points, that cuts anywhere: before its first emit,
    // between two emits, twice in a row, before it returns, and in branches, loops and subroutines; and that emits in
    // branches of the main program, so that invocations emit different counts. Off, the programs stay as they were.
    bool Strips = false;
    // A vertex, hull, domain or geometry shader samples views t1 to t3 at explicit levels, 0 and others, and loads
    // them, through points s0 and s1 that wrap and clamp; its coordinates are literals, constants, inputs or computed
    // values. Off, the programs stay as they were.
    bool Sampling = false;
    // With Sampling: some of the samples are size queries of the view instead, in each return type, at levels inside
    // and past the view's (a literal, or a computed integer), the reciprocal one only inside, whose answers are exact.
    // Off, the programs stay as they were.
    bool SizeQueries = false;
    // Indices of constant buffers read from any component of a register that a literal or a computation wrote.
    bool ConstantIndices = false;
};

struct SGeneratorOptions {
    Stage ShaderStage = Stage::Vertex;
    uint32_t Model = 50; // 40, 41 or 50
    uint32_t Seed = 0;
    uint32_t Size = 40; // about the number of statements, each of one to three instructions
    SGeneratorFeatures Features = {};
};

// The shapes of the generated stages.
constexpr uint32_t kGeneratedVertices = 3;   // of a geometry shader's input, and of patches in and out
constexpr uint32_t kGeneratedGroupSize = 24; // 4 by 6 by 1
constexpr uint32_t kGeneratedGroups = 2;     // dispatch 2, 1, 1

// A valid program that ends, and whose results every conforming implementation must agree on: floats that steer flow or
// become integers are small multiples of 1/16, on which no operation rounds; inexact ones reach only the third output.
//
// Inputs, of each vertex and of the patch constants that a domain shader reads: v0 and v1 as GenerateInputs makes them.
// A pixel shader takes them flat, and the position in v2. A compute shader reads the same pair from t0.
// Outputs: o0 exact floats (the position, where the stage has one), o1 integers, o2 inexact floats. A compute shader
// stores the three to u0, 48 bytes to a thread; with ThreadGroups each thread reads its pair from t0 and stores to u0
// at its place among all threads of the dispatch, and u0 and t0 are raw or structured views. A hull shader's patch
// constants are these three, a join phase's integers in o3, and the factors of a triangle in x of o4 to o7; with
// Instances, the fork phase of several instances writes integers to o8 and the join phase of several instances to o9. A
// geometry shader emits strips of triangles. It takes a triangle unless InputPrimitives asks for any primitive; the
// vertices of a patch of more than 16 points may then bring integers in v2 too. Its instances read their id only
// sometimes.
// A view of a texture of two dimensions and 32-bit float texels, and its texels, of level 0 first, each row by row.
// Its texels are multiples of 1/4 from -8 to 8.
struct SGeneratedView {
    uint32_t Slot = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Levels = 0;
    std::vector<Vector> Texels;
};

// A sampler that takes the nearest texel of the nearest level, and wraps or clamps the coordinates.
struct SGeneratedSampler {
    uint32_t Slot = 0;
    bool Wraps = false;
};

struct SGeneratedProgram {
    std::string Text;
    SResources Resources; // to be bound, in this initial state; u1 collects the atomics
    std::array<uint32_t, 3> Groups = {kGeneratedGroups, 1, 1}; // that a compute shader is dispatched over
    std::vector<SGeneratedView> Views;                         // that it samples and loads, and through which
    std::vector<SGeneratedSampler> Samplers;
};

// Answers the samples and loads of a generated program from its views. A sample takes the texel that the coordinate's
// texel position, snapped to 1/256 of a texel, rounds down to; a load outside the level reads zeros. A size query
// gives the sizes of its level and the level count.
class CGeneratedViews final : public ITextures {
public:
    explicit CGeneratedViews(const SGeneratedProgram& program) : m_Views(program.Views), m_Samplers(program.Samplers) {}

    Vector Read(const STextureRequest& request) override;
    void Write(uint32_t, const Vector&, const Vector&) override {}

private:
    std::vector<SGeneratedView> m_Views;
    std::vector<SGeneratedSampler> m_Samplers;
};

// The same options give the same program on every platform.
SGeneratedProgram Generate(const SGeneratorOptions& options);
Registers GenerateInputs(uint32_t seed);

// How to compare output register number n, or vector n % 3 of a compute shader's u0.
STolerance GeneratedTolerance(uint32_t output);

} // namespace Host::Shader
