#include "brisk/front/contexts/static_layouts.h"

#include "brisk/interface/brisk_exception.h"

#include <span>

namespace WGFShaderCompiler {

namespace {

// A size or stride that may grow with the lane count: Fixed + PerLane x w bytes.
struct SLaneBytes {
    uint32_t Fixed;
    uint32_t PerLane;

    [[nodiscard]] constexpr uint32_t At(uint32_t width) const { return Fixed + PerLane * width; }
};

enum class RangeKind : uint8_t { Pointer, Table, Data };

struct SRangeSpec {
    uint32_t First;
    uint32_t Last;
    const char* Name;
    RangeKind Kind;
    SLaneBytes Size; // data ranges only
    SLaneBytes Stride;
    bool Aligned;
};

constexpr SLaneBytes kNone = {0, 0};
constexpr SLaneBytes kLaneValue = {0, 4};         // one 32-bit value in every lane
constexpr SLaneBytes kRegister = {0, 16};         // four components of w lanes
constexpr SLaneBytes kEightLaneValues = {128, 0}; // four 8-lane values, whatever the width
constexpr SLaneBytes kEightLaneStride = {32, 0};

constexpr SRangeSpec kTyxRanges[] = {
    {TyxField::InputBuffer, 31, "Input Buffer", RangeKind::Pointer, kNone, kNone, false},
    {TyxField::ConstantBuffer, 46, "Constant Buffer", RangeKind::Pointer, kNone, kNone, false},
    {TyxField::OutputBuffer, 47, "Output Buffer", RangeKind::Pointer, kNone, kNone, false},
    {TyxField::ZeroBuffer, 63, "Zero Buffer", RangeKind::Pointer, kNone, kNone, true},
    {TyxField::CbSize, 78, "CB size", RangeKind::Data, kLaneValue, kNone, true},
    {TyxField::Uav, 86, "UAV", RangeKind::Pointer, kNone, kNone, false},
    {TyxField::UavTransposed, 94, "UAV_TRANSPOSED", RangeKind::Pointer, kNone, kNone, false},
    {TyxField::UavSize, 102, "UAV size", RangeKind::Data, kEightLaneValues, kEightLaneStride, true},
    {TyxField::UavMem, 110, "UAV mem", RangeKind::Data, {8, 0}, kNone, true},
    {TyxField::Icb, 111, "ICB", RangeKind::Table, kNone, kNone, false},
};

constexpr SRangeSpec kComputeRanges[] = {
    {ComputeField::ConstantBuffer, 14, "Constant Buffer", RangeKind::Pointer, kNone, kNone, false},
    {ComputeField::ZeroBuffer, 30, "Zero Buffer", RangeKind::Pointer, kNone, kNone, true},
    {ComputeField::Resource, 159, "Resource", RangeKind::Data, {16, 0}, kNone, false},
    {ComputeField::SamplerBuffer, 175, "Sampler buffer", RangeKind::Pointer, kNone, kNone, false},
    {ComputeField::Uav, 183, "UAV", RangeKind::Pointer, kNone, kNone, false},
    {ComputeField::UavSize, 191, "UAV size", RangeKind::Data, kEightLaneValues, kEightLaneStride, true},
    {ComputeField::UavMem, 199, "UAV mem", RangeKind::Data, {8, 0}, kNone, false},
    {ComputeField::UavCounter, 207, "UAV Counter", RangeKind::Pointer, kNone, kNone, false},
    {ComputeField::SrvSize, 335, "SRV size", RangeKind::Data, kEightLaneValues, kEightLaneStride, true},
    {ComputeField::SrvMem, 463, "SRV mem", RangeKind::Data, {8, 0}, kNone, false},
    {ComputeField::CbSize, 478, "CB size", RangeKind::Data, kLaneValue, kNone, true},
    {ComputeField::InterfaceBuffer, 734, "Interface buffer", RangeKind::Data, kLaneValue, kNone, true},
    {ComputeField::InterfaceThisBuffer, 990, "Interface This buffer", RangeKind::Data, kRegister, kLaneValue, true},
    {ComputeField::SampleCoord, 991, "Samp. coord", RangeKind::Pointer, kNone, kNone, false},
    {ComputeField::Icb, 992, "ICB", RangeKind::Table, kNone, kNone, false},
};

constexpr SRangeSpec kCloakingRanges[] = {
    {CloakingField::InputBuffer, 31, "Input Buffer", RangeKind::Pointer, kNone, kNone, false},
    {CloakingField::ConstantBuffer, 46, "Constant Buffer", RangeKind::Pointer, kNone, kNone, false},
    {CloakingField::OutputBuffer, 79, "Output Buffer", RangeKind::Pointer, kNone, kNone, false},
    {CloakingField::ZeroBuffer, 95, "Zero Buffer", RangeKind::Pointer, kNone, kNone, true},
    {CloakingField::Resource, 224, "Resource", RangeKind::Data, {16, 0}, kNone, false},
    {CloakingField::SrvSize, 352, "SRV size", RangeKind::Data, kEightLaneValues, kEightLaneStride, true},
    {CloakingField::SrvMem, 480, "SRV mem", RangeKind::Data, {8, 0}, kNone, false},
    {CloakingField::SamplerBuffer, 496, "Sampler buffer", RangeKind::Pointer, kNone, kNone, false},
    {CloakingField::CbSize, 511, "CB size", RangeKind::Data, kLaneValue, kNone, true},
    {CloakingField::InterfaceBuffer, 767, "Interface buffer", RangeKind::Data, kLaneValue, kNone, true},
    {CloakingField::InterfaceThisBuffer, 1023, "Interface This buffer", RangeKind::Data, kRegister, kLaneValue, true},
    {CloakingField::GsThisCallback, 1024, "GS THIS CBK", RangeKind::Pointer, kNone, kNone, false},
    {CloakingField::GsEmitCallback, 1028, "GS EMIT CBK", RangeKind::Pointer, kNone, kNone, false},
    {CloakingField::GsCutCallback, 1033, "GS CUT CBK", RangeKind::Pointer, kNone, kNone, false},
    {CloakingField::SampleCoord, 1034, "Samp. coord", RangeKind::Pointer, kNone, kNone, false},
    {CloakingField::PrimitiveId, 1035, "vPrim", RangeKind::Data, kLaneValue, kNone, true},
    {CloakingField::Domain, 1036, "vDomain", RangeKind::Data, {0, 12}, kLaneValue, true},
    {CloakingField::QuadMask, 1037, "Quad Mask", RangeKind::Data, {4, 0}, kNone, false},
    {CloakingField::Icb, 1038, "ICB", RangeKind::Table, kNone, kNone, false},
};

// One of the areas a family reserves beside its fields, in the order they are reserved.
struct SAreaSpec {
    uint32_t SLayoutOffsets::*Offset;
    uint32_t Section;
    SLaneBytes Size;
    uint32_t Alignment;
};

constexpr SLaneBytes kRegisterFile = {0, 16 * kRegisterFileRegisters};
constexpr SLaneBytes kScratch = {0, 16 * kScratchRegisters};
constexpr SLaneBytes kWord = {8, 0};

constexpr SAreaSpec kTyxAreas[] = {
    {&SLayoutOffsets::RegisterFileOffset, 2, kRegisterFile, 32},
    {&SLayoutOffsets::ScratchOffset, 0, kScratch, 32},
    {&SLayoutOffsets::AuxWordOffset, 0, kWord, 0},
};

constexpr SAreaSpec kComputeAreas[] = {
    {&SLayoutOffsets::ScratchOffset, 0, kScratch, 32},
    {&SLayoutOffsets::LargeBlockOffset, 0, {kComputeLargeBlockSize, 0}, 32},
    {&SLayoutOffsets::SmallBlockOffset, 0, {kComputeSmallBlockSize, 0}, 32},
    {&SLayoutOffsets::NestedRecordOffset, 0, kWord, 0},
    {&SLayoutOffsets::AuxWordOffset, 0, kWord, 0},
};

constexpr SAreaSpec kCloakingAreas[] = {
    {&SLayoutOffsets::RegisterFileOffset, 2, kRegisterFile, 32},
    {&SLayoutOffsets::NestedRecordOffset, 0, kWord, 0},
    {&SLayoutOffsets::ScratchOffset, 0, kScratch, 32},
    {&SLayoutOffsets::AuxWordOffset, 0, kWord, 0},
};

struct SFamilySpec {
    uint32_t FieldCount;
    std::span<const SRangeSpec> Ranges;
    std::span<const SAreaSpec> Areas;
};

// Indexed by ContextFamily.
const SFamilySpec kFamilies[kContextFamilyCount] = {
    {CloakingField::Count, kCloakingRanges, kCloakingAreas},
    {ComputeField::Count, kComputeRanges, kComputeAreas},
    {TyxField::Count, kTyxRanges, kTyxAreas},
};

constexpr uint32_t kWidths[kContextWidthCount] = {1, 4, 8};
constexpr ContextFamily kBuildOrder[kContextFamilyCount] = {ContextFamily::Cloaking, ContextFamily::Compute,
                                                            ContextFamily::Tyx};

void AddRange(ShaderContextLayout& layout, const SRangeSpec& range, uint32_t width)
{
    if (range.Kind == RangeKind::Data) {
        layout.AddArrayRange(range.First, range.Last, range.Name, range.Size.At(width), range.Aligned,
                             range.Stride.At(width));
    } else {
        layout.AddPointerRange(range.First, range.Last, range.Name, range.Aligned, range.Kind == RangeKind::Table);
    }
}

CStaticLayoutSet g_StaticLayouts;

} // namespace

uint32_t ContextWidthIndex(uint32_t width)
{
    switch (width) {
    case 1:
        return 0;
    case 4:
        return 1;
    case 8:
        return 2;
    default:
        throw BriskException(BriskCode::Invalid);
    }
}

void BuildLayout(ContextFamily family, uint32_t width, ShaderContextLayout& layout, SLayoutOffsets& offsets)
{
    const SFamilySpec& spec = kFamilies[static_cast<uint32_t>(family)];
    layout.Init(width);
    layout.ResizeFields(spec.FieldCount);
    for (const SRangeSpec& range : spec.Ranges) {
        AddRange(layout, range, width);
    }
    offsets = SLayoutOffsets{};
    for (const SAreaSpec& area : spec.Areas) {
        const uint32_t size = area.Size.At(width);
        offsets.*area.Offset = area.Section == 2 ? layout.AllocateInSection2(size, area.Alignment)
                                                 : layout.AllocateInSection0(size, area.Alignment);
    }
    if (family == ContextFamily::Compute) {
        offsets.ThreadDataFirstOffset = layout.GetSectionFirstOffset(2);
    }
    // The last word pair of every family's section 0 is where generated code keeps the two floating-point control
    // words.
    offsets.MxcsrOffset = offsets.AuxWordOffset;
}

void CStaticLayoutSet::Build(const BuildStep& afterEach)
{
    if (IsBuilt()) {
        return;
    }
    const std::lock_guard lock(m_Mutex);
    if (IsBuilt()) {
        return;
    }
    for (ContextFamily family : kBuildOrder) {
        for (uint32_t widthIndex = 0; widthIndex < kContextWidthCount; ++widthIndex) {
            SEntry& entry = m_Entries[static_cast<uint32_t>(family)][widthIndex];
            if (entry.Built) {
                continue;
            }
            // Built into a copy, so that a failed allocation leaves no half-built layout behind.
            SEntry built;
            BuildLayout(family, kWidths[widthIndex], built.Layout, built.Offsets);
            entry.Layout = std::move(built.Layout);
            entry.Offsets = built.Offsets;
            entry.Built = true;
            if (afterEach) {
                afterEach(family, kWidths[widthIndex]);
            }
        }
    }
    m_Built.store(true, std::memory_order_release);
}

const CStaticLayoutSet::SEntry& CStaticLayoutSet::Entry(ContextFamily family, uint32_t width) const
{
    const auto familyIndex = static_cast<uint32_t>(family);
    if (familyIndex >= kContextFamilyCount) {
        throw BriskException(BriskCode::Invalid);
    }
    return m_Entries[familyIndex][ContextWidthIndex(width)];
}

const ShaderContextLayout& CStaticLayoutSet::Layout(ContextFamily family, uint32_t width) const
{
    return Entry(family, width).Layout;
}

const SLayoutOffsets& CStaticLayoutSet::Offsets(ContextFamily family, uint32_t width) const
{
    return Entry(family, width).Offsets;
}

void BuildStaticLayouts()
{
    g_StaticLayouts.Build();
}

const ShaderContextLayout& GetLayout(ContextFamily family, uint32_t width)
{
    return g_StaticLayouts.Layout(family, width);
}

const SLayoutOffsets& GetLayoutOffsets(ContextFamily family, uint32_t width)
{
    return g_StaticLayouts.Offsets(family, width);
}

uint32_t GetSectionStart(ContextFamily family, uint32_t width, uint32_t section)
{
    const ShaderContextLayout& layout = GetLayout(family, width);
    const auto align64 = [](uint32_t size) {
        return (size + kSectionAlignment - 1) / kSectionAlignment * kSectionAlignment;
    };
    switch (section) {
    case 1:
        return align64(layout.GetSectionSize(0));
    case 2:
        return align64(layout.GetSectionSize(0)) + align64(layout.GetSectionSize(1));
    default:
        return 0;
    }
}

} // namespace WGFShaderCompiler
