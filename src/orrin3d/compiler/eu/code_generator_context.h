#pragma once

#include "orrin3d/compiler/eu/kernel_library.h"

#include <array>

namespace Orrin3D {

class CShaderLinkage;
enum class ResourceReturnType : uint8_t;
struct SShaderInterfaceDeclType;

enum class KernelKind : uint32_t {
    Unknown,
    Vertex,
    Hull,
    Domain,
    Geometry,
    Clip,
    Setup,
    Pixel8,
    Pixel16,
    Pixel32,
    Compute8,
    Compute16,
    Compute32,
};

// What a kernel program says about the kernel that it is about to emit.
struct SKernelSetup {
    KernelKind Kind = KernelKind::Unknown;
    uint32_t DispatchWidth = 8;
    bool SingleDispatch = false;
    uint32_t Variant = 0;         // which of a program's kernels this is; each has its own interface-call tables
    bool RecordsBlockEnds = true; // without them the scheduler leaves the kernel alone
};

// Where calls through shader interfaces and the bodies that they may reach lie, in jump units from the kernel's start.
struct SInterfaceCallTables {
    static constexpr uint32_t CallSiteKey(uint32_t interfaceId, uint32_t callSite)
    {
        return (interfaceId & 0xFFFF) | callSite << 16;
    }
    // A body lies behind each call that may reach it.
    static constexpr uint64_t BodyKey(uint32_t interfaceId, uint32_t callSite, uint32_t body)
    {
        return uint64_t{CallSiteKey(interfaceId, callSite)} << 32 | body;
    }

    std::unordered_map<uint32_t, uint32_t> CallSites;
    std::unordered_map<uint64_t, uint32_t> FunctionBodies;
    // By call site: where its bodies return to, the place of the first instruction behind them.
    std::unordered_map<uint32_t, uint32_t> Returns;
};

// What low-level instructions emit into. The stages derive from it (stage_contexts.h) to say where their resources lie
// in the binding table and how values map to registers.
class COrvCodeGeneratorContext : public COrvKernelLibrary {
public:
    static constexpr uint32_t kVariantCount = 3;

    using COrvKernelLibrary::COrvKernelLibrary;
    virtual ~COrvCodeGeneratorContext() = default;

    // Drops the code and all that was recorded about it, but the interface-call tables of the other variants.
    void BeginKernel(const SKernelSetup& setup);
    const SKernelSetup& GetSetup() const { return m_Setup; }
    uint32_t GetDispatchWidth() const { return m_Setup.DispatchWidth; }

    // Emits the write of the control register that doubles need, once in a kernel.
    void EnableDoublePrecisionMode();

    // Ends a basic block at the last instruction; an empty block leaves no trace.
    void RecordBlockEnd();

    // Gives an instruction that was inserted at `position` a block of its own.
    void InsertBlockEnd(uint32_t position);

    // As the library's, and what it puts in for far branches is in blocks of its own. Interface calls branch by a
    // register, so no code is put into a kernel that has them.
    Status ResolveLabels();

    // The index of each block's last instruction. The context forgets them.
    std::vector<uint32_t> TakeBlockEnds();

    // Puts a call of the next instruction before the last one, which some processors need to end a thread that has
    // called functions.
    void InsertCallBeforeLastInstruction();

    // Emits a jump in a block of its own and gives its place; LandJump aims it at the next instruction to be emitted.
    // Its distance counts native instructions, as every branch does until the kernel is compacted.
    [[nodiscard]] uint32_t EmitForwardJump();
    void LandJump(uint32_t jump);

    // All three record the place of the next instruction. The bodies of a call site return to its return label, which
    // AddReturnPoint is told of when the label is placed.
    void AddInterfaceCallSite(uint32_t interfaceId, uint32_t callSite, uint32_t returnLabel);
    void AddFunctionBody(uint32_t interfaceId, uint32_t callSite, uint32_t body);
    void AddReturnPoint(uint32_t label);
    const SInterfaceCallTables& GetInterfaceCallTables(uint32_t variant) const { return m_CallTables[variant]; }

    // Fills in the function tables' distances for every variant that has call sites, after compaction, and the distance
    // that an element without an instance takes: past the bodies, so that its calls do nothing. A call site that was
    // never emitted gets the next instruction. Fails if a body that an emitted one can reach is missing.
    Status ResolveInterfaceCalls(CShaderLinkage& linkage) const;

    // Packs the code and returns how many of its bytes are still in use; GetCode() gives those alone.
    uint32_t CompactKernel();

    // Binding-table indices.
    virtual uint32_t GetResourceBindingTableIndex(uint32_t /*resource*/) const { return 0; }
    virtual uint32_t GetConstantBufferBindingTableIndex(uint32_t /*buffer*/) const { return 0; }
    virtual uint32_t GetUAVBindingTableIndex(uint32_t /*view*/) const { return 0; }
    virtual uint32_t GetUAVCounterBindingTableIndex(uint32_t /*view*/) const { return 0; }
    virtual uint32_t GetRenderTargetBindingTableIndex(uint32_t /*target*/) const { return 0; }
    // Pixel: the surface whose sample count and pattern are the rasterizer's, for sampleinfo and samplepos.
    virtual uint32_t GetRasterizerBindingTableIndex() const { return 0; }
    virtual uint32_t GetTraceBufferSurfaceIndex(uint32_t /*index*/) const { return 0; }
    virtual uint32_t GetTraceCounterSurfaceIndex(uint32_t /*index*/) const { return 0; }
    virtual uint32_t GetSharedMemoryBindingTableIndex() const { return 0; }
    virtual uint32_t GetScratchBindingTableIndex() const { return 0; } // the entry after all of the shader's own
    // Compute: the surface of the memory of which each thread has its own part.
    virtual uint32_t GetThreadMemoryBindingTableIndex() const { return 0; }
    virtual uint32_t GetStreamOutputBindingTableIndex(uint32_t /*buffer*/) const { return 0; }
    virtual uint32_t GetStreamOutputTargetBindingTableIndex(uint32_t /*target*/) const { return 0; }

    // What an index that is only known at run time is clamped to.
    virtual uint32_t GetHighestTextureIndex() const { return 0; }
    virtual uint32_t GetHighestConstantBufferIndex() const { return 0; }

    virtual ResourceReturnType GetResourceReturnType(uint32_t /*resource*/) const { return {}; }

    virtual bool IsInputInIndexedRange(uint32_t /*input*/) const { return false; }
    virtual uint32_t GetHighestInputRegister() const { return 0; }

    // Of a compute kernel, in bytes.
    uint32_t GetScratchSpace() const { return m_ScratchSpace; }
    void SetScratchSpace(uint32_t bytes) { m_ScratchSpace = bytes; }

    // An allocated value is a whole register, or half of one in kernels that run one vertex at a time. Wide execution
    // gives the channel-parallel stages, which otherwise run in halves, a whole register to a value.
    virtual uint32_t GetElementsPerRegister() const { return 8; }
    virtual void SetWideExecution(bool /*on*/) {}
    uint32_t GetRegisterNumber(uint32_t value) const { return value * GetElementsPerRegister() / 8; }
    uint32_t GetRegisterElementOffset(uint32_t value) const { return value * GetElementsPerRegister() % 8; }

    // The general register of an allocated value, `element` elements into the value.
    SEUOperand ValueRegister(uint32_t value, uint32_t element = 0) const
    {
        return EU::Grf(GetRegisterNumber(value), GetRegisterElementOffset(value) + element);
    }

private:
    uint32_t GetPosition() const { return GetInstructionCount() * (kEUInstructionSize / kEUJumpUnit); }
    Status ResolveInterfaceArray(uint32_t variant, SShaderInterfaceDeclType& array) const;

    SKernelSetup m_Setup;
    bool m_DoublePrecisionEnabled = false;
    uint32_t m_ScratchSpace = 0;
    std::vector<uint32_t> m_BlockEnds;
    std::array<SInterfaceCallTables, kVariantCount> m_CallTables;
    std::unordered_map<uint32_t, uint32_t> m_ReturnLabels; // of the kernel being emitted: to the call site
};

} // namespace Orrin3D
