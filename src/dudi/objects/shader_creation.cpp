/*
 * Creates the vertex, hull, domain, geometry and pixel shader objects. A creator allocates the
 * object, has CompileShader analyse and, except for pixel shaders, compile the program, and then
 * generates the copy and linkage routines that the stage needs. The order matters: the
 * declarations, point counts and lane program that the generators read are filled in by the
 * compile step. Results are codes with 0 for success, and the first failure ends the creation. The
 * code generators are borrowed from process-wide pools for the length of one building step.
 */
#include "dudi/objects/shader_creation.h"

#include "dudi/codegen/copy_code_generator.h"
#include "dudi/codegen/lane_code_generator.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/shader_compilation.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace DUDI {

namespace {

constexpr uint32_t kPixelStage = 0;
constexpr uint32_t kVertexStage = 1;
constexpr uint32_t kGeometryStage = 2;
constexpr uint32_t kHullStage = 3;
constexpr uint32_t kDomainStage = 4;
// One register record of a lane: 32 registers of 16 bytes.
constexpr uint32_t kRegisterRecordBytes = 512;
constexpr uint32_t kRegisterBytes = 16;
// The most entries the older stream-output declaration can give.
constexpr uint32_t kStreamOutputEntries10 = 512;

// Allocates, compiles and finishes a shader object; the object is destroyed on any failure.
template <typename TShader, typename TFinish>
uint32_t Create(TShader** out, TFinish finish)
{
    *out = nullptr;
    // Owns the object until `finish` succeeds, so an error return or an exception from `finish`
    // destroys it together with whatever routines it already holds, and the caller's pointer stays
    // null.
    std::unique_ptr<TShader> shader(new (std::nothrow) TShader);
    if (!shader) {
        return kOutOfMemory;
    }
    if (const uint32_t result = finish(*shader)) {
        return result;
    }
    *out = shader.release();
    return kSuccess;
}

// Both copy routines of a stage whose output goes to the graphics processor.
uint32_t BuildOutputCopies(CSWGPShader& shader)
{
    if (const uint32_t result = shader.BuildOutputHeaderCopy(true)) {
        return result;
    }
    return shader.BuildOutputHeaderCopy(false);
}

// The routine descriptor is a temporary view of the set's current block. The code lands in that
// block, so nothing has to be handed back to the set afterwards, unlike in Broadcast.
uint32_t Scatter(CLaneCodeGenerator& generator, const SElementDeclaration& declaration, CCodeBlockSet& set)
{
    SLaneRoutine routine = set.Routine();
    return generator.CompileScatter(&declaration, &routine);
}

uint32_t GatherLane(CLaneCodeGenerator& generator, const SElementDeclaration& declaration, uint32_t elements,
                    CCodeBlockSet& set)
{
    SLaneRoutine routine = set.Routine();
    return generator.CompileGatherLane(&declaration, elements, &routine);
}

// `stride` is a distance in bytes, which the callers work out from the lane count and the size of
// one lane's record.
uint32_t Gather(CLaneCodeGenerator& generator, const SElementDeclaration& declaration, uint32_t elements,
                uint32_t stride, CCodeBlockSet& set)
{
    SLaneRoutine routine = set.Routine();
    return generator.CompileGather(&declaration, elements, stride, &routine);
}

uint32_t Broadcast(CLaneCodeGenerator& generator, const SElementDeclaration& declaration, uint32_t records,
                   CCodeBlockSet& set)
{
    SBroadcastTargets targets = set.BroadcastTargets();
    const uint32_t result = generator.CompileBroadcast(&declaration, records, &targets);
    // Runs before the result is looked at: the generation may have made blocks for further lanes
    // even if it failed later, and the set has to own them for its destructor to free them.
    set.KeepBroadcastBlocks(targets);
    return result;
}

// There is no test for a lane program here, so the output scatter is generated for one-lane vertex
// shaders too.
uint32_t BuildVertexLinkage(CVertexShader& shader)
{
    CBorrowed<CLaneCodeGenerator> generator(GetStateManager().m_LinkageGenerators);
    return Scatter(*generator, shader.m_OutputDeclaration, shader.m_OutputLinkage);
}

uint32_t BuildHullLinkage(CHullShader& shader)
{
    // The lane program is null when the shader's width is 1 or when the compiler refused the
    // lane-parallel form. The one-lane program then does the work and these routines are not
    // needed, so this counts as success.
    if (!shader.m_LaneProgram) {
        return kSuccess;
    }
    CBorrowed<CLaneCodeGenerator> generator(GetStateManager().m_LinkageGenerators);
    const uint32_t points = shader.m_InputControlPointCount;
    if (const uint32_t result = GatherLane(*generator, shader.m_InputDeclaration, points, shader.m_InputLinkage)) {
        return result;
    }
    // One control point takes a full register record for each lane, so with 4 lanes the stride is
    // 4 * 512 = 2048 bytes.
    return Gather(*generator, shader.m_InputDeclaration, points, GetLaneCount() * kRegisterRecordBytes,
                  shader.m_ControlPointRoutines);
}

uint32_t BuildDomainLinkage(CDomainShader& shader)
{
    if (!shader.m_LaneProgram) {
        return kSuccess;
    }
    CBorrowed<CLaneCodeGenerator> generator(GetStateManager().m_LinkageGenerators);
    const uint32_t points = shader.m_InputControlPointCount;
    if (const uint32_t result =
            Broadcast(*generator, shader.m_InputDeclaration, points, shader.m_ControlPointInputLinkage)) {
        return result;
    }
    // Without patch constants the set stays empty and its entry remains 0.
    if (shader.m_PatchConstantDeclaration.ElementCount != 0) {
        // A patch has a single record of constants, whereas the control points above are broadcast
        // as `points` records.
        if (const uint32_t result =
                Broadcast(*generator, shader.m_PatchConstantDeclaration, 1, shader.m_PatchConstantInputLinkage)) {
            return result;
        }
    }
    if (const uint32_t result = Scatter(*generator, shader.m_OutputDeclaration, shader.m_OutputLinkage)) {
        return result;
    }
    if (const uint32_t result = GatherLane(*generator, shader.m_InputDeclaration, points, shader.m_InputGathering)) {
        return result;
    }
    // The stride follows the vector size of the compiled program itself: a size of 8 gives 8 * 512
    // = 4096 bytes.
    return Gather(*generator, shader.m_InputDeclaration, points,
                  shader.m_LaneProgram->GetVectorSize() * kRegisterRecordBytes, shader.m_PointRoutines);
}

uint32_t CompileGeometry(const uint32_t* bytecode, CShaderWithStreamOutput& shader)
{
    // Without the extra one-lane compile, a successful geometry shader holds exactly one program:
    // the lane-parallel one, or the one-lane one when its width is 1 or the lane form was refused.
    if (const uint32_t result = CompileShader(kGeometryStage, bytecode, shader, false)) {
        return result;
    }
    // Must come before BuildLinkage, which takes its vertex count from the input primitive and
    // would get 0 for an undeclared one.
    if (!shader.DeclaresItsPrimitives()) {
        return kFail;
    }
    if (const uint32_t result = BuildOutputCopies(shader)) {
        return result;
    }
    return shader.BuildLinkage();
}

} // namespace

uint32_t CGeometryShader::BuildLinkage()
{
    if (!m_LaneProgram) {
        return kSuccess;
    }
    CBorrowed<CLaneCodeGenerator> generator(GetStateManager().m_LinkageGenerators);
    const uint32_t vertices = InputPrimitiveVertexCount();
    if (const uint32_t result = Scatter(*generator, m_OutputDeclaration, m_OutputLinkage)) {
        return result;
    }
    if (const uint32_t result = GatherLane(*generator, m_InputDeclaration, vertices, m_InputGathering)) {
        return result;
    }
    // Vertices are packed to the declared elements here, not to full 32-register records: 4 lanes
    // with 3 elements give 4 * 3 * 16 = 192 bytes.
    return Gather(*generator, m_InputDeclaration, vertices,
                  GetLaneCount() * m_InputDeclaration.ElementCount * kRegisterBytes, m_PrimitiveRoutines);
}

uint32_t CreateVertexShader(const uint32_t* bytecode, CVertexShader** shader)
{
    return Create(shader, [bytecode](CVertexShader& created) {
        if (const uint32_t result = CompileShader(kVertexStage, bytecode, created, false)) {
            return result;
        }
        if (const uint32_t result = BuildVertexLinkage(created)) {
            return result;
        }
        return BuildOutputCopies(created);
    });
}

uint32_t CreateHullShader(const uint32_t* bytecode, CHullShader** shader)
{
    return Create(shader, [bytecode](CHullShader& created) {
        // Hull shaders keep a one-lane program beside the lane-parallel one, hence the `true`.
        if (const uint32_t result = CompileShader(kHullStage, bytecode, created, true)) {
            return result;
        }
        if (!created.DeclaresATessellator()) {
            return kFail;
        }
        return BuildHullLinkage(created);
    });
}

uint32_t CreateDomainShader(const uint32_t* bytecode, CDomainShader** shader)
{
    return Create(shader, [bytecode](CDomainShader& created) {
        if (const uint32_t result = CompileShader(kDomainStage, bytecode, created, true)) {
            return result;
        }
        // Checked before the linkage is built, because the control point count sets how many
        // records the generators handle.
        if (!created.DeclaresItsPatch()) {
            return kFail;
        }
        if (const uint32_t result = BuildDomainLinkage(created)) {
            return result;
        }
        return BuildOutputCopies(created);
    });
}

uint32_t CreateGeometryShader(const uint32_t* bytecode, CShaderWithStreamOutput** shader)
{
    return Create(shader, [bytecode](CShaderWithStreamOutput& created) { return CompileGeometry(bytecode, created); });
}

uint32_t CreateGeometryShaderWithStreamOutput(const uint32_t* bytecode, const SStreamOutputEntry* entries,
                                              uint32_t entryCount, const uint32_t* strides, uint32_t strideCount,
                                              uint32_t rasterizedStream, CShaderWithStreamOutput** shader)
{
    *shader = nullptr;
    // Null bytecode is accepted as long as there are entries: the object then carries stream
    // writers but no program.
    if (!bytecode && (!entries || entryCount == 0)) {
        return kInvalidArgument;
    }
    return Create(shader, [&](CShaderWithStreamOutput& created) {
        if (bytecode) {
            if (const uint32_t result = CompileGeometry(bytecode, created)) {
                return result;
            }
        }
        // A null entry array is passed on with a count of 0, whatever count the caller gave.
        const SStreamOutputDeclaration declaration = {entries, entries ? entryCount : 0, strides, strideCount};
        CBorrowed<CCopyCodeGenerator> generator(GetStateManager().m_StreamOutputGenerators);
        if (const uint32_t result = created.BuildStreamWriters(*generator, declaration)) {
            return result;
        }
        created.m_rasterizedStream = rasterizedStream;
        return kSuccess;
    });
}

// Entries past the older declaration's limit are not converted.
uint32_t CreateGeometryShaderWithStreamOutput10(const uint32_t* bytecode,
                                                const D3D10DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY* entries,
                                                uint32_t entryCount, uint32_t stride, CShaderWithStreamOutput** shader)
{
    *shader = nullptr;
    if (!bytecode && (!entries || entryCount == 0)) {
        return kInvalidArgument;
    }
    // Null entries give 0, and 600 entries give 512.
    const uint32_t count = entries ? std::min(entryCount, kStreamOutputEntries10) : 0;
    std::vector<SStreamOutputEntry> converted;
    // The vector reports a lack of memory by throwing, which is turned into a result code here
    // like the other failures.
    try {
        converted.resize(count);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    for (uint32_t e = 0; e < count; ++e) {
        // The older entry names no stream, so the output goes to stream 0; slot, register and mask
        // are carried over unchanged.
        converted[e] = {0, entries[e].OutputSlot, entries[e].RegisterIndex, entries[e].RegisterMask};
    }
    // The older form has one stride, passed as an array of one for buffer 0. Both it and the
    // converted entries are locals, valid only during this call.
    return CreateGeometryShaderWithStreamOutput(bytecode, converted.data(), count, &stride, 1, 0, shader);
}

uint32_t CreatePixelShader(const uint32_t* bytecode, CSWGPShader** shader)
{
    return Create(shader, [bytecode](CSWGPShader& created) {
        // For this stage CompileShader stops after the analysis, so both program pointers stay
        // null; the input copy is then built from the recorded facts.
        if (const uint32_t result = CompileShader(kPixelStage, bytecode, created, false)) {
            return result;
        }
        return created.BuildPixelInputCopy();
    });
}

} // namespace DUDI
