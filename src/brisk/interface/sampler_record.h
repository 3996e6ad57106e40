// The record of a pipeline sampler that generated code reads: the Direct3D sampler description and the two tables of
// sampler-shader entry addresses. The CPU compiler learns the offsets through the compiler callbacks and bakes them in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WGFShaderCompiler {
class ICodeContainer;
}

namespace DUDI {

// The Direct3D DDI sampler description, as the runtime gives it.
struct SSamplerDesc {
    uint32_t Filter; // bits 0-1 mip, 2-3 magnification, 4-5 minification filter; 0x40 anisotropic, 0x80 comparison
    uint32_t AddressU;
    uint32_t AddressV;
    uint32_t AddressW;
    float MipLODBias;
    uint32_t MaxAnisotropy;
    uint32_t ComparisonFunc;
    float BorderColor[4];
    float MinLOD;
    float MaxLOD;
};
static_assert(sizeof(SSamplerDesc) == 52);

// The sampler-shader slots of one sampler: one per specialised sampling routine the compiler may ask for.
constexpr uint32_t kSamplerShaderSlots = 19;

class CSampler;

struct SSamplerRecord {
    CSampler* Owner;                                                        // the sampler object that holds the record
    uint64_t LevelZeroCode[kSamplerShaderSlots];                            // entry addresses of the level-0 form
    WGFShaderCompiler::ICodeContainer* NormalPrograms[kSamplerShaderSlots]; // owned
    WGFShaderCompiler::ICodeContainer* LevelZeroPrograms[kSamplerShaderSlots]; // owned
    uint8_t Unused[40];
    SSamplerDesc Description;
    uint32_t Padding;
    uint64_t NormalCode[kSamplerShaderSlots]; // entry addresses of the normal form
};

static_assert(sizeof(SSamplerRecord) == 712);
static_assert(offsetof(SSamplerRecord, LevelZeroCode) == 8);
static_assert(offsetof(SSamplerRecord, NormalPrograms) == 160);
static_assert(offsetof(SSamplerRecord, LevelZeroPrograms) == 312);
static_assert(offsetof(SSamplerRecord, Description) == 504);
static_assert(offsetof(SSamplerRecord, NormalCode) == 560);

// The offsets that the compiler callbacks report.
constexpr uint32_t kSamplerLevelZeroCodeOffset = offsetof(SSamplerRecord, LevelZeroCode);
constexpr uint32_t kSamplerNormalCodeOffset = offsetof(SSamplerRecord, NormalCode);
constexpr uint32_t kSamplerDescriptionOffset = offsetof(SSamplerRecord, Description);

} // namespace DUDI
