/*
 * Turns a key into a compiled program: it picks the class by stage, constructs it, compiles it and
 * pads its code, all under the stage's timer and trace event. The caller's reference is filled
 * only after every step has succeeded.
 */
#include "orrin3d/kernels/kernel_programs.h"

#include "orrin3d/kernels/compute_kernel_program.h"
#include "orrin3d/kernels/domain_kernel_program.h"
#include "orrin3d/kernels/geometry_kernel_program.h"
#include "orrin3d/kernels/hull_kernel_program.h"
#include "orrin3d/kernels/pixel_kernel_program.h"
#include "orrin3d/kernels/vertex_kernel_program.h"
#include "services/trace/trace.h"

namespace Orrin3D {

namespace {

struct SStageInstruments {
    Services::Timer Timer;
    Services::STraceEvent Event;
};

// Looked up by stage, so the rows must stay in the order by which SPerStage is indexed; a swapped
// row would book one stage's compiles under another.
constexpr SPerStage<SStageInstruments> kInstruments = {{
    {Services::Timer::Vertex, Services::TraceEvents::CompileVertexKernel},
    {Services::Timer::Geometry, Services::TraceEvents::CompileGeometryKernel},
    {Services::Timer::Pixel, Services::TraceEvents::CompilePixelKernel},
    {Services::Timer::Hull, Services::TraceEvents::CompileHullKernel},
    {Services::Timer::Domain, Services::TraceEvents::CompileDomainKernel},
    {Services::Timer::Compute, Services::TraceEvents::CompileComputeKernel},
}};

// A null reference from MakeRef becomes OutOfMemory here. An exception from the constructor, which
// may allocate while copying the shader's function list, passes through to CreateKernelProgram.
template <typename TProgram, typename... TArguments>
Status Construct(Plinth::CRef<CKernelProgram>& program, TArguments&&... arguments)
{
    program = Plinth::MakeRef<TProgram>(std::forward<TArguments>(arguments)...);
    return program ? Status::Success : Status::OutOfMemory;
}

Status ConstructProgram(const SKernelTarget& target, const SKernelProgramKey& key,
                        Plinth::CRef<CKernelProgram>& program)
{
    // Only a geometry program can do without a shader, so the other cases below dereference
    // key.Shader unchecked. Their static_casts rely on key.Stage matching the shader's real type,
    // which is not tested here.
    if (!key.Shader && key.Stage != ShaderStage::Geometry) {
        return Status::Failed;
    }
    switch (key.Stage) {
    case ShaderStage::Vertex:
        return Construct<CVertexShaderKernelProgram>(program, target, *key.Shader);

    case ShaderStage::Pixel: {
        auto& shader = static_cast<CPixelShader&>(*key.Shader);
        return shader.OfflineKernel ? Construct<CPixelShaderKernelProgramOffline>(program, target, shader, key.Pixel)
                                    : Construct<CPixelShaderKernelProgram>(program, target, shader, key.Pixel);
    }

    case ShaderStage::Geometry:
        if (!key.Shader) {
            // Without a shader there is only the program that streams vertices out, and it needs a
            // stream-output description; a key with neither fails.
            return key.StreamOutput ? Construct<CStreamOutputKernelProgram>(program, target, *key.StreamOutput)
                                    : Status::Failed;
        }
        return Construct<CGeometryShaderKernelProgram>(program, target, static_cast<CGeometryShader&>(*key.Shader),
                                                       key.InputHeaderSize);

    case ShaderStage::Compute: {
        auto& shader = static_cast<CComputeShader&>(*key.Shader);
        return target.IsWelk() ? Construct<CWelkComputeShaderKernelProgram>(program, target, shader)
                               : Construct<CRyssComputeShaderKernelProgram>(program, target, shader);
    }

    case ShaderStage::Hull:
        return Construct<CHullShaderKernelProgram>(program, target, static_cast<CHullShader&>(*key.Shader),
                                                   key.InputHeaderSize);

    case ShaderStage::Domain: {
        auto& shader = static_cast<CDomainShader&>(*key.Shader);
        // A layout in the key takes precedence over the shader's own. As an argument of value_or,
        // GetPatchEntryLayout is evaluated in either case.
        return Construct<CDomainShaderKernelProgram>(program, target, shader,
                                                     key.Patch.value_or(GetPatchEntryLayout(shader)));
    }

    default:
        return Status::Failed;
    }
}

} // namespace

Status CreateKernelProgram(const SKernelTarget& target, const SKernelProgramKey& key,
                           Plinth::CRef<CKernelProgram>& program)
{
    // Cleared first, so that after any failure the caller holds null and not the program from an
    // earlier call.
    program.Reset();
    const Services::CTimerScope timer(kInstruments[key.Stage].Timer);
    const Services::CTraceScope trace(kInstruments[key.Stage].Event);
    // Both the constructors and Compile may throw std::bad_alloc, so both run inside the lambda.
    // RETURN_IF_FAILED leaves only the lambda, whose status this function then returns.
    return CatchOutOfMemory([&] {
        Plinth::CRef<CKernelProgram> created;
        RETURN_IF_FAILED(ConstructProgram(target, key, created));
        // The program holds `target` by reference, so the target has to live until this call
        // returns; afterwards the program no longer reads it.
        RETURN_IF_FAILED(created->Compile());
        // Precompiled pixel code is followed by the padding too: the instruction prefetcher reads past the last
        // kernel of a program whatever made it.
        created->AppendPadding(2 * target.Hardware.KernelPaddingCount);
        // Handed over last: if a step above fails, `created` releases the unfinished program on
        // its way out.
        program = std::move(created);
        return Status::Success;
    });
}

} // namespace Orrin3D
