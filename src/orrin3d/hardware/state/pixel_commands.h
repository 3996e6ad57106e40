/*
 * Lays out the commands that start pixel threads and name their kernels. The fields fall into
 * three groups: where the kernels and their resources are, what the program reads and writes, and
 * how lines, samples and depth operations are treated. On Welk one command carries them all, while
 * on Ryss a program's properties are spread over two commands that have to agree. The constructors
 * preset only what doesn't depend on the program.
 */
#pragma once

#include "orrin3d/hardware/command.h"

namespace Orrin3D {

// Welk has one command for dispatching pixel threads and for their kernels; Ryss has two, with the same field names.
// A pixel program has up to three kernels, for 8, 16 and 32 pixels a thread.

// The fields that both generations have in words 2 and 3 of the command that names the kernels.
struct PixelThreadFields {
    static constexpr SField SingleProgramFlow = Bit(2, 31);
    static constexpr SField UsesSamplers = Bit(2, 30);
    static constexpr SField SamplerCount = Bits(2, 29, 27);
    static constexpr SField BindingTableCount = Bits(2, 25, 18);
    static constexpr SField SoftwareException = Bit(2, 7);
    // Base and size share word 3. The base has to be a multiple of 1 KiB, which keeps its low bits
    // clear of ScratchSize.
    static constexpr SField ScratchBase = Bits(3, 31, 10);
    static constexpr SField ScratchSize = Bits(3, 3, 0);
};

// PixelThreadFields has only static members, so inheriting from it adds no words to the nine.
struct WelkPixelDispatchCommand : CCommand<9>, PixelThreadFields {
    // Indexed by kernel slot, in step with DispatchStarts: slot 1 has its kernel in word 7 and its
    // dispatch start in bits 14 to 8 of word 4.
    static constexpr SField KernelStarts[] = {Bits(1, 31, 6), Bits(7, 31, 6), Bits(8, 31, 6)};
    static constexpr SField DispatchStarts[] = {Bits(4, 22, 16), Bits(4, 14, 8), Bits(4, 6, 0)};
    static constexpr SField StatisticsEnable = Bit(4, 31);
    static constexpr SField DepthClear = Bit(4, 30);
    static constexpr SField DepthResolve = Bit(4, 28);
    static constexpr SField HierarchicalDepthResolve = Bit(4, 27);
    static constexpr SField MaxThreadsMinusOne = Bits(5, 31, 25);
    static constexpr SField KillsPixels = Bit(5, 22);
    static constexpr SField ComputesDepth = Bit(5, 21);
    static constexpr SField UsesSourceDepth = Bit(5, 20);
    static constexpr SField DispatchEnable = Bit(5, 19);
    static constexpr SField LineEndCapWidth = Bits(5, 17, 16);
    static constexpr SField LineAntialiasingWidth = Bits(5, 15, 14);
    static constexpr SField PolygonStipple = Bit(5, 13);
    static constexpr SField LineStipple = Bit(5, 11);
    static constexpr SField WritesCoverage = Bit(5, 9);
    static constexpr SField UsesSourceW = Bit(5, 8);
    static constexpr SField DualSourceBlend = Bit(5, 7);
    // The three enables are separate bits, so a program with kernels for 8 and 16 pixels sets both
    // of the lower ones.
    static constexpr SField Enable32 = Bit(5, 2);
    static constexpr SField Enable16 = Bit(5, 1);
    static constexpr SField Enable8 = Bit(5, 0);
    static constexpr SField InputCount = Bits(6, 25, 20);
    static constexpr SField PositionOffset = Bits(6, 19, 18);
    static constexpr SField PositionZWInterpolation = Bits(6, 17, 16);
    static constexpr SField BarycentricModes = Bits(6, 15, 10);
    static constexpr SField MultisampleMode = Bits(6, 2, 1);
    static constexpr SField PerPixelDispatch = Bit(6, 0);
    constexpr WelkPixelDispatchCommand() : CCommand{PipelinedStateHeader(0x14, kWordCount)}
    {
        // A count less one: 1 allows two threads until the limit of the part is filled in.
        Set(MaxThreadsMinusOne, 1);
        // Dispatch is on from the start, but no kernel width is; the widths depend on the program.
        Set(DispatchEnable, true);
        Set(LineEndCapWidth, 2);
        Set(LineAntialiasingWidth, 2);
    }
};

// Where Ryss tests depth and stencil: before the kernel where no one can tell the difference (neither a kill nor a
// computed depth or coverage), after it always, or before it always.
enum class EarlyDepthControl : uint32_t { WhereUnobservable = 0, AfterKernel = 1, BeforeKernel = 2 };

struct RyssPixelDispatchCommand : CCommand<3> {
    static constexpr SField StatisticsEnable = Bit(1, 31);
    static constexpr SField DepthClear = Bit(1, 30);
    static constexpr SField DispatchEnable = Bit(1, 29);
    static constexpr SField DepthResolve = Bit(1, 28);
    static constexpr SField HierarchicalDepthResolve = Bit(1, 27);
    static constexpr SField KillsPixels = Bit(1, 25);
    // A two-bit mode where Welk has the single flag ComputesDepth, so the value can't be carried
    // over as a Boolean.
    static constexpr SField ComputedDepthMode = Bits(1, 24, 23);
    // Takes the values of the enumeration above. Inside this struct the field hides the
    // enumeration's name, which has to be qualified there.
    static constexpr SField EarlyDepthControl = Bits(1, 22, 21);
    static constexpr SField UsesSourceDepth = Bit(1, 20);
    static constexpr SField UsesSourceW = Bit(1, 19);
    static constexpr SField PositionZWInterpolation = Bits(1, 18, 17);
    static constexpr SField BarycentricModes = Bits(1, 16, 11);
    static constexpr SField UsesInputCoverage = Bit(1, 10);
    static constexpr SField LineEndCapWidth = Bits(1, 9, 8);
    static constexpr SField LineAntialiasingWidth = Bits(1, 7, 6);
    static constexpr SField PolygonStipple = Bit(1, 4);
    static constexpr SField LineStipple = Bit(1, 3);
    static constexpr SField MultisampleMode = Bits(1, 1, 0);
    // The only field in word 2; Welk has it in the same word as MultisampleMode.
    static constexpr SField PerPixelDispatch = Bit(2, 31);
    constexpr RyssPixelDispatchCommand() : CCommand{PipelinedStateHeader(0x14, kWordCount)}
    {
        Set(DispatchEnable, true);
        Set(LineEndCapWidth, 2);
        Set(LineAntialiasingWidth, 2);
    }
};

// Holds the other half of a program's description: coverage output and dual source blending are
// here, while kills, computed depth and source depth are in RyssPixelDispatchCommand. Both have to
// be filled from the same program.
struct RyssPixelStageCommand : CCommand<8>, PixelThreadFields {
    // The slots are those of Welk, but the words are 1, 6 and 7 instead of 1, 7 and 8. Code for
    // both generations should go through the array and not through word numbers.
    static constexpr SField KernelStarts[] = {Bits(1, 31, 6), Bits(6, 31, 6), Bits(7, 31, 6)};
    static constexpr SField DispatchStarts[] = {Bits(5, 22, 16), Bits(5, 14, 8), Bits(5, 6, 0)};
    static constexpr SField RetainDenormals = Bit(2, 26);
    static constexpr SField MaxThreadsMinusOne = Bits(4, 31, 24);
    static constexpr SField PushConstantEnable = Bit(4, 11);
    static constexpr SField AttributeEnable = Bit(4, 10);
    static constexpr SField WritesCoverage = Bit(4, 9);
    static constexpr SField FastClear = Bit(4, 8);
    static constexpr SField DualSourceBlend = Bit(4, 7);
    static constexpr SField Resolve = Bit(4, 6);
    static constexpr SField PositionOffset = Bits(4, 4, 3);
    static constexpr SField Enable32 = Bit(4, 2);
    static constexpr SField Enable16 = Bit(4, 1);
    static constexpr SField Enable8 = Bit(4, 0);
    constexpr RyssPixelStageCommand() : CCommand{PipelinedStateHeader(0x20, kWordCount)}
    {
        Set(RetainDenormals, true);
        // Eight threads, again as a count less one.
        Set(MaxThreadsMinusOne, 7);
    }
};

} // namespace Orrin3D
