#include "d3d10/shaders/shader.h"

#include "d3d10/shaders/translation/translator.h"

namespace D3D10 {
namespace {

using Orrin3D::SInterfaceBindings;
using Orrin3D::SInterfaceRegister;
using Orrin3D::Status;

// With more, a shader is compiled only for the bodies that are bound.
constexpr uint32_t kMostBodiesInOneKernel = 512;

// Replaces the contents of a buffer through `fill(T*)`, which may fail.
template <typename T, typename TFill>
Status Fill(IShaderHost& host, CShaderBuffer& buffer, TFill fill)
{
    void* contents = host.MapDiscard(buffer);
    if (!contents) {
        return Status::OutOfMemory;
    }
    const bool isFilled = fill(static_cast<T*>(contents));
    host.Unmap(buffer);
    return isFilled ? Status::Success : Status::Failed;
}

} // namespace

CShader::~CShader()
{
    for (const SShaderData& variant : m_Variants) {
        m_Host.ReleaseShader(variant.Handle);
    }
}

Status CShader::Translate(const uint32_t* code, Plinth::CRef<Orrin3D::CShader> hardwareShader)
{
    if (!code) {
        return Status::Failed;
    }
    m_HardwareShader = std::move(hardwareShader);
    STranslatedBuffers buffers;
    RETURN_IF_FAILED(TranslateShader(GetProgramTokens(code), *m_HardwareShader, buffers));
    if (!buffers.ImmediateConstants.empty()) {
        RETURN_IF_FAILED(CreateImmediateConstantBuffer(buffers.ImmediateConstants));
    }
    return buffers.NeedsClassInstanceBuffer ? CreateClassInstanceBuffer() : Status::Success;
}

// Room for the interface data of every call site, which UploadInterfaceBindings fills.
Status CShader::CreateClassInstanceBuffer()
{
    const uint32_t registerCount = m_HardwareShader->Bindings().Linkage.GetInterfaceDataRegisterCount();
    m_ClassInstanceBuffer = m_Host.CreateDynamicConstantBuffer(registerCount * sizeof(SInterfaceRegister));
    return m_ClassInstanceBuffer ? Status::Success : Status::OutOfMemory;
}

Status CShader::CreateImmediateConstantBuffer(std::span<const uint32_t> constants)
{
    m_ImmediateConstantBuffer = m_Host.CreateDynamicConstantBuffer(static_cast<uint32_t>(constants.size_bytes()));
    if (!m_ImmediateConstantBuffer) {
        return Status::OutOfMemory;
    }
    return Fill<uint32_t>(m_Host, *m_ImmediateConstantBuffer, [&](uint32_t* words) {
        std::ranges::copy(constants, words);
        return true;
    });
}

Status CShader::CopyFrom(const CShader& source)
{
    m_Original = &source.GetOriginal();
    if (!source.m_HardwareShader) {
        return Status::Success;
    }
    m_ImmediateConstantBuffer = source.m_ImmediateConstantBuffer;
    m_HardwareShader = source.m_HardwareShader->Clone();
    if (!m_HardwareShader) {
        return Status::OutOfMemory;
    }
    // The class instances are state of the context that binds them (Direct3D 11.3, 6.3.5): another context fills a
    // buffer of its own, whose every binding a deferred context records keeps memory of its own, so that what it
    // records neither reaches the immediate context's shader nor is overwritten by the next binding of the list.
    if (!source.m_ClassInstanceBuffer) {
        return Status::Success;
    }
    m_ClassInstanceBuffer = m_Host.CreateContextCopy(*source.m_ClassInstanceBuffer);
    return m_ClassInstanceBuffer ? Status::Success : Status::OutOfMemory;
}

Status CShader::CreateDefaultShaderData()
{
    if (m_HardwareShader &&
        m_HardwareShader->Bindings().Linkage.GetFunctionBodies().GetDeclaredCount() <= kMostBodiesInOneKernel) {
        RETURN_IF_FAILED(AddShaderData({SShaderData::Kind::Default, m_HardwareShader}));
        m_CurrentHandle = m_Variants.front().Handle;
    }
    return Status::Success;
}

Status CShader::AddShaderData(SShaderData data)
{
    // The node comes first, so that running out of memory cannot lose a handle.
    std::forward_list<SShaderData> added;
    SShaderData& variant = added.emplace_front(std::move(data));
    RETURN_IF_FAILED(m_Host.AcquireShader(*variant.Instance,
                                          variant.Purpose == SShaderData::Kind::ForComparison ? &variant.Key : nullptr,
                                          variant.Handle));
    m_Variants.splice_after(m_Variants.before_begin(), added);
    return Status::Success;
}

Status CShader::ApplyShaderInterfaceBindings(std::span<const uint32_t> tables, const D3D11DDIARG_POINTERDATA* instances)
{
    if (!m_HardwareShader) {
        return Status::Failed;
    }
    // A binding that fails, also by running out of memory on the way, leaves the shader as it was bound before, its
    // program with its instances.
    const ShaderStateHandle previous = m_CurrentHandle;
    const Status status = Orrin3D::CatchOutOfMemory([&] {
        SInterfaceBindings bindings;
        bindings.Instances.reserve(tables.size());
        for (size_t i = 0; i < tables.size(); ++i) {
            const D3D11DDIARG_POINTERDATA data = instances[i];
            bindings.Instances.push_back({{data.uCBID, data.uCBOffset, data.uBaseTex, data.uBaseSamp}, tables[i]});
        }
        const Orrin3D::CShader* instance = nullptr;
        RETURN_IF_FAILED(FindOrAddShaderData(bindings, instance));
        return UploadInterfaceBindings(*instance, bindings);
    });
    if (Failed(status)) {
        m_CurrentHandle = previous;
    }
    return status;
}

bool CShader::HasVariant(ShaderStateHandle handle) const
{
    return handle &&
           std::ranges::any_of(m_Variants, [&](const SShaderData& variant) { return variant.Handle == handle; });
}

Status CShader::FindOrAddShaderData(const SInterfaceBindings& bindings, const Orrin3D::CShader*& instance)
{
    // The default variant dispatches at run time, so it serves any bindings.
    auto match = std::ranges::find_if(m_Variants, [&](const SShaderData& variant) {
        return variant.Purpose == SShaderData::Kind::Default ||
               (variant.Purpose == SShaderData::Kind::ForBindings && variant.Bindings == bindings);
    });
    if (match == m_Variants.end()) {
        // Each variant compiles a program of its own from the shader's, as translated: the compile specialises the
        // program for the variant's instances and fills in the records of its calls, which no other variant may
        // take for its own.
        Plinth::CRef<Orrin3D::CShader> copy = m_HardwareShader->CloneIfShareable();
        if (!copy) {
            return m_HardwareShader->Declarations().PassesDone ? Status::Failed : Status::OutOfMemory;
        }
        copy->Bindings().Linkage.Bindings = bindings;
        RETURN_IF_FAILED(AddShaderData({SShaderData::Kind::ForBindings, copy, bindings}));
        match = m_Variants.begin();
    }
    m_CurrentHandle = match->Handle;
    instance = match->Instance.Get();
    return Status::Success;
}

Status CShader::UploadInterfaceBindings(const Orrin3D::CShader& instance, const SInterfaceBindings& bindings)
{
    if (!m_ClassInstanceBuffer) {
        return Status::Success;
    }
    const Orrin3D::CShaderLinkage& linkage = instance.Bindings().Linkage;
    return Fill<SInterfaceRegister>(m_Host, *m_ClassInstanceBuffer, [&](SInterfaceRegister* registers) {
        return linkage.BuildInterfaceDataTable({registers, linkage.GetInterfaceDataRegisterCount()}, bindings);
    });
}

} // namespace D3D10
