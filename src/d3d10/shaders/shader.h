#pragma once

#include "d3d10/cloaking/cpu_twin.h"
#include "d3d10/shaders/shader_host.h"
#include "platform/ddi/shaders.h"

#include <forward_list>

namespace DUDI {
class CShader;
} // namespace DUDI

namespace D3D10 {

// What a Direct3D shader handle stands for: a hardware shader, and the variants of it that the state processor has
// accepted. A stage's Create translates `code`; without code it makes a copy of `source` for another context.
class CShader : public Plinth::CObject<CAllocator> {
public:
    using Status = Orrin3D::Status;

    explicit CShader(IShaderHost& host) : m_Host(host) {}
    ~CShader() override;

    // What SetShader binds. Null for a shader with very many function bodies until its interfaces are bound.
    ShaderStateHandle GetStateHandle() const { return m_CurrentHandle; }
    Orrin3D::CShader* GetHardwareShader() const { return m_HardwareShader.Get(); }
    // To be bound with the shader as Orrin3D::kImmediateConstantBuffer and kInterfaceConstantBuffer; may be null.
    CShaderBuffer* GetImmediateConstantBuffer() const { return m_ImmediateConstantBuffer.Get(); }
    CShaderBuffer* GetClassInstanceBuffer() const { return m_ClassInstanceBuffer.Get(); }

    // Makes the variant for these class instances the current one, and fills the class-instance buffer.
    Status ApplyShaderInterfaceBindings(std::span<const uint32_t> tables, const D3D11DDIARG_POINTERDATA* instances);
    // Whether the state processor knows `handle` as one of this shader's variants.
    bool HasVariant(ShaderStateHandle handle) const;

    // The software pipeline's program of the same code, which a cloaking device attaches.
    CCpuTwin<DUDI::CShader> CpuShader;
    // The application's shader that a deferred context's copy stands for; the shader itself for any other.
    const CShader& GetOriginal() const { return m_Original ? *m_Original : *this; }

protected:
    struct SShaderData {
        enum class Kind { Default, ForBindings, ForComparison };

        Kind Purpose;
        Plinth::CRef<Orrin3D::CShader> Instance;
        Orrin3D::SInterfaceBindings Bindings = {};
        Orrin3D::SComparisonSamplingKey Key = {};
        ShaderStateHandle Handle = nullptr;
    };

    // `translate(TShader&)` makes the hardware shader from code.
    template <typename TShader, typename TTranslate>
    static Status Make(const uint32_t* code, const CShader* source, IShaderHost& host, Plinth::CRef<TShader>& result,
                       TTranslate translate)
    {
        result.Reset();
        Plinth::CRef<TShader> shader = Plinth::MakeRef<TShader>(host);
        if (!shader) {
            return Status::OutOfMemory;
        }
        RETURN_IF_FAILED(Orrin3D::CatchOutOfMemory([&] {
            RETURN_IF_FAILED(source && !code ? shader->CopyFrom(*source) : translate(*shader));
            return static_cast<CShader&>(*shader).CreateInitialVariants();
        }));
        result = std::move(shader);
        return Status::Success;
    }

    // Takes a new hardware shader and translates the code into it.
    Status Translate(const uint32_t* code, Plinth::CRef<Orrin3D::CShader> hardwareShader);
    // The default variant and whatever variants a stage prepares besides.
    virtual Status CreateInitialVariants() { return CreateDefaultShaderData(); }
    // The variant that runs the hardware shader itself, unless it has too many function bodies for one kernel.
    Status CreateDefaultShaderData();
    // Has the state processor accept the variant, which then is the first of the list.
    Status AddShaderData(SShaderData data);

    IShaderHost& m_Host;
    Plinth::CRef<Orrin3D::CShader> m_HardwareShader;
    std::forward_list<SShaderData> m_Variants;
    ShaderStateHandle m_CurrentHandle = nullptr;

private:
    Status CopyFrom(const CShader& source);
    Status CreateImmediateConstantBuffer(std::span<const uint32_t> constants);
    Status CreateClassInstanceBuffer();
    // Gives the variant's hardware shader, whose kernel the handle runs.
    Status FindOrAddShaderData(const Orrin3D::SInterfaceBindings& bindings, const Orrin3D::CShader*& instance);
    // The records of the calls are those of the kernel of `instance`.
    Status UploadInterfaceBindings(const Orrin3D::CShader& instance, const Orrin3D::SInterfaceBindings& bindings);

    Plinth::CRef<CShaderBuffer> m_ImmediateConstantBuffer;
    Plinth::CRef<CShaderBuffer> m_ClassInstanceBuffer;
    Plinth::CRef<const CShader> m_Original;
};

} // namespace D3D10
