/*
 * Builds a pixel shader's default variant and, where the host wants them, placeholder variants for
 * shadow comparison, then switches between them as bindings change. The placeholders are copies of
 * the translated hardware shader, made once the default variant exists. At selection, the bound
 * shader, sampler and views yield a key, the key picks a handle under a lock, and the host binds
 * that handle. A state that no variant fits runs the default one.
 */
#include "d3d10/shaders/pixel_shader.h"

namespace D3D10 {
namespace {

using Orrin3D::ILOpcode;
using Orrin3D::SComparisonSamplingKey;
using Orrin3D::Status;
using Orrin3D::TextureFilter;

SComparisonSamplingKey ComputeComparisonSamplingKey(const IShaderHost& host, const Orrin3D::SShadowSampling& shadow)
{
    return Orrin3D::ComputeComparisonSamplingKey(shadow, host.GetBoundPixelSampler(shadow.Sampler),
                                                 [&](uint32_t slot) { return host.GetBoundPixelView(slot); });
}

} // namespace

Status CPixelShader::Create(const uint32_t* code, const CShader* source, IShaderHost& host,
                            Plinth::CRef<CPixelShader>& shader)
{
    return Make(code, source, host, shader, [&](CPixelShader& created) {
        Plinth::CRef<Orrin3D::CPixelShader> hardware;
        RETURN_IF_FAILED(Orrin3D::CPixelShader::Create(host.GetShaderLevel(), hardware));
        return created.Translate(code, hardware);
    });
}

// The state processor may hold a variant for longer than this object lives.
CPixelShader::~CPixelShader()
{
    // The variants are still listed here, because the base destructor, which releases their
    // handles, runs afterwards.
    for (const SShaderData& variant : m_Variants) {
        static_cast<Orrin3D::CPixelShader&>(*variant.Instance).VariantSelector = nullptr;
    }
}

Status CPixelShader::CreateInitialVariants()
{
    RETURN_IF_FAILED(CreateDefaultShaderData());
    m_DefaultHandle = m_CurrentHandle;
    // The handle is null after a success too, when the shader declares more than 512 interface
    // function bodies; such a shader gets no comparison variants.
    if (m_DefaultHandle) {
        Hardware().VariantSelector = this;
        // The shader works without them.
        static_cast<void>(Orrin3D::CatchOutOfMemory([this] { CreateComparisonVariants(); }));
    }
    return Status::Success;
}

void CPixelShader::CreateComparisonVariants()
{
    const auto& shadow = Hardware().Description().ShadowSampling;
    if (!m_Host.NeedsComparisonVariants() || !shadow) {
        return;
    }
    const IShaderHost::SPixelKernelTraits plain = m_Host.GetPixelKernelTraits(m_DefaultHandle);
    // Stays false if either step fails or memory runs out, and selection then does nothing. A
    // placeholder already added remains in the list until destruction. Gather4C needs the point
    // variant alone.
    m_HasComparisonVariants = !plain.UsesScratchSpace && AddPlaceholder(TextureFilter::Point, plain) &&
                              (shadow->Opcode == ILOpcode::Gather4C || AddPlaceholder(TextureFilter::Linear, plain));
}

// False also when the variant's kernel turns out worse than the plain one.
bool CPixelShader::AddPlaceholder(TextureFilter filter, const IShaderHost::SPixelKernelTraits& plain)
{
    const Plinth::CRef<Orrin3D::CPixelShader> instance = Plinth::MakeRef<Orrin3D::CPixelShader>(Hardware());
    if (!instance) {
        return false;
    }
    // The copy is taken from a shader that already has its default variant, so it must not carry
    // over that kernel entry.
    instance->KernelEntry = nullptr;
    instance->VariantSelector = this;
    instance->IsComparisonVariant = true;
    // Keys are made for views of normalised formats alone.
    const SComparisonSamplingKey key{true, Hardware().Description().ShadowSampling->Sampler,
                                     SComparisonSamplingKey::kUnsetFunction, filter, true};
    if (Orrin3D::Failed(
            AddShaderData({.Purpose = SShaderData::Kind::ForComparison, .Instance = instance, .Key = key}))) {
        return false;
    }
    // AddShaderData puts new variants at the front, so this is the one just added.
    const IShaderHost::SPixelKernelTraits traits = m_Host.GetPixelKernelTraits(m_Variants.front().Handle);
    return !traits.UsesScratchSpace && traits.HasWideDispatch == plain.HasWideDispatch;
}

bool CPixelShader::SelectComparisonVariant()
{
    if (!m_HasComparisonVariants) {
        return true;
    }
    const Orrin3D::CPixelShader* bound = m_Host.GetBoundPixelShader();
    if (!bound) {
        return false;
    }
    const auto& shadow = bound->Description().ShadowSampling;
    const SComparisonSamplingKey key =
        shadow ? ComputeComparisonSamplingKey(m_Host, *shadow) : SComparisonSamplingKey{};
    // The default variant is already current, so nothing needs rebinding. If a comparison variant
    // were current, the code would go on and bind the default again.
    if (!key.IsValid && m_CurrentHandle == m_DefaultHandle) {
        return true;
    }
    if (!ResolveComparisonVariant(key)) {
        return false;
    }
    m_Host.BindPixelShader(m_CurrentHandle);
    return true;
}

// Makes the variant with this key current, the default one if there is none and no placeholder can become it.
bool CPixelShader::ResolveComparisonVariant(const SComparisonSamplingKey& key)
{
    const std::lock_guard lock(m_VariantLock);
    // Set first, so that each early return below, failure included, leaves the default variant
    // current.
    m_CurrentHandle = m_DefaultHandle;
    if (!key.IsValid) {
        return true;
    }
    auto variant = std::ranges::find(m_Variants, key, &SShaderData::Key);
    if (variant == m_Variants.end()) {
        // Placeholders are used up in the order of the list.
        variant = std::ranges::find_if(m_Variants, [](const SShaderData& data) {
            return data.Key.Function == SComparisonSamplingKey::kUnsetFunction;
        });
        // With both placeholders made, the linear one precedes the point one. Once a first linear
        // key has claimed it, a linear key with another function finds only the point placeholder,
        // whose filter differs, and runs the default variant.
        if (variant == m_Variants.end() || variant->Key.Sampler != key.Sampler || variant->Key.Filter != key.Filter) {
            return true;
        }
        if (!m_Host.RekeyPixelShader(variant->Handle, variant->Key, key)) {
            return false;
        }
        // Changed only after the host has accepted the new key, so a failed attempt leaves the
        // placeholder free for a later draw.
        variant->Key = key;
    }
    m_CurrentHandle = variant->Handle;
    return true;
}

} // namespace D3D10
