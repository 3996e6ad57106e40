/*
 * Fills the context records that generated code reads, for three field families and three lane
 * widths. A table per family gives the first field of each kind of binding; the setters add the
 * slot index to it, and a binding the family lacks is ignored. The constructors build the context
 * first, then give its slots null, zero or marker values. Cloaking and Compute wrappers also own
 * nested Cloaking contexts, which work in the owner's scratch area and follow its resource 0.
 * CreateShaderContext picks the wrapper by stage and width.
 */
#include "brisk/front/contexts/context_wrappers.h"

#include "brisk/interface/aligned_allocation.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/code_container.h"
#include "brisk/interface/sample_target.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace WGFShaderCompiler {

namespace {

// How many slots of each kind the families bind.
constexpr uint32_t kInputBuffers = 32;
constexpr uint32_t kConstantBuffers = 15;
// The slots and the empty entry after them.
constexpr uint32_t kResources = kEmptyResourceEntry + 1;
constexpr uint32_t kUavs = 8;
constexpr uint32_t kSamplers = 16;
constexpr uint32_t kViewBoundValues = 4;
// A bounds field is written with eight lanes per value whatever Width is: 4 values of 8 words are
// 32 words, or 128 bytes.
constexpr uint32_t kViewBoundLanes = 8;
// Size in bytes of the zero source in ClearDataField. SetField receives an address without a
// length, so a field cleared that way must not be larger than this.
constexpr uint32_t kLargestDataField = 128;
constexpr uint32_t kGsEmitCallbacks = 4;

// Slot k of a kind is the field number given here plus k, so the fields of one kind must be
// numbered consecutively. kNoField marks a kind the family does not have; code that adds an index
// must rule it out first, or rely on all of its families having the kind.
constexpr SFamilyFields kTyxFields = {
    .InputBuffer = TyxField::InputBuffer,
    .ConstantBuffer = TyxField::ConstantBuffer,
    .CbSize = TyxField::CbSize,
    .MainOutputBuffer = TyxField::OutputBuffer,
    .OutputBuffer = kNoField,
    .OutputBufferCount = 0,
    .AuxBuffer = kNoField,
    .ZeroBuffer = TyxField::ZeroBuffer,
    .Resource = kNoField,
    .SrvSize = kNoField,
    .SrvMem = kNoField,
    .Uav = TyxField::Uav,
    .UavSize = TyxField::UavSize,
    .UavMem = TyxField::UavMem,
    .UavTransposed = TyxField::UavTransposed,
    .UavCounter = kNoField,
    .Sampler = kNoField,
    .InterfaceBuffer = kNoField,
    .InterfaceThisBuffer = kNoField,
    .GsThisCallback = kNoField,
    .GsEmitCallback = kNoField,
    .GsCutCallback = kNoField,
    .SampleCoord = kNoField,
    .PrimitiveId = kNoField,
    .Domain = kNoField,
    .QuadMask = kNoField,
    .Icb = TyxField::Icb,
    .TakesThreadGroupId = false,
};

// With no input, output or auxiliary fields, the setters for those buffers do nothing on a compute
// context. Its nested contexts get their input and output from WireNested instead.
constexpr SFamilyFields kComputeFields = {
    .InputBuffer = kNoField,
    .ConstantBuffer = ComputeField::ConstantBuffer,
    .CbSize = ComputeField::CbSize,
    .MainOutputBuffer = kNoField,
    .OutputBuffer = kNoField,
    .OutputBufferCount = 0,
    .AuxBuffer = kNoField,
    .ZeroBuffer = ComputeField::ZeroBuffer,
    .Resource = ComputeField::Resource,
    .SrvSize = ComputeField::SrvSize,
    .SrvMem = ComputeField::SrvMem,
    .Uav = ComputeField::Uav,
    .UavSize = ComputeField::UavSize,
    .UavMem = ComputeField::UavMem,
    .UavTransposed = kNoField,
    .UavCounter = ComputeField::UavCounter,
    .Sampler = ComputeField::SamplerBuffer,
    .InterfaceBuffer = ComputeField::InterfaceBuffer,
    .InterfaceThisBuffer = ComputeField::InterfaceThisBuffer,
    .GsThisCallback = kNoField,
    .GsEmitCallback = kNoField,
    .GsCutCallback = kNoField,
    .SampleCoord = ComputeField::SampleCoord,
    .PrimitiveId = kNoField,
    .Domain = kNoField,
    .QuadMask = kNoField,
    .Icb = ComputeField::Icb,
    .TakesThreadGroupId = true,
};

// The auxiliary buffer doubles as the last output slot. If AuxBuffer lies n fields after
// OutputBuffer, the count is n + 1, and SetOutputBuffer with index n writes the same field as
// SetAuxBuffer. Unordered-access views are absent, so binding one here has no effect.
constexpr SFamilyFields kCloakingFields = {
    .InputBuffer = CloakingField::InputBuffer,
    .ConstantBuffer = CloakingField::ConstantBuffer,
    .CbSize = CloakingField::CbSize,
    .MainOutputBuffer = CloakingField::OutputBuffer,
    .OutputBuffer = CloakingField::OutputBuffer,
    .OutputBufferCount = CloakingField::AuxBuffer - CloakingField::OutputBuffer + 1,
    .AuxBuffer = CloakingField::AuxBuffer,
    .ZeroBuffer = CloakingField::ZeroBuffer,
    .Resource = CloakingField::Resource,
    .SrvSize = CloakingField::SrvSize,
    .SrvMem = CloakingField::SrvMem,
    .Uav = kNoField,
    .UavSize = kNoField,
    .UavMem = kNoField,
    .UavTransposed = kNoField,
    .UavCounter = kNoField,
    .Sampler = CloakingField::SamplerBuffer,
    .InterfaceBuffer = CloakingField::InterfaceBuffer,
    .InterfaceThisBuffer = CloakingField::InterfaceThisBuffer,
    .GsThisCallback = CloakingField::GsThisCallback,
    .GsEmitCallback = CloakingField::GsEmitCallback,
    .GsCutCallback = CloakingField::GsCutCallback,
    .SampleCoord = CloakingField::SampleCoord,
    .PrimitiveId = CloakingField::PrimitiveId,
    .Domain = CloakingField::Domain,
    .QuadMask = CloakingField::QuadMask,
    .Icb = CloakingField::Icb,
    .TakesThreadGroupId = true,
};

constexpr bool Has(uint32_t field)
{
    return field != kNoField;
}

// Throws rather than returning an empty block, so a wrapper whose constructor finishes has both of
// its registers. The returned block owns the memory.
AlignedBlock AllocateRegister(uint32_t bytes)
{
    AlignedBlock block(static_cast<uint8_t*>(AllocateAligned(bytes, kSectionAlignment)));
    if (!block) {
        throw std::bad_alloc();
    }
    return block;
}

// The view members that the contexts read: its element count, whose step is one unit for a view with a structure
// stride and four (bytes to words) without; its data; and the word an unordered-access view keeps its counter in.
struct SViewBounds {
    uint32_t Size = 0;
    uint32_t Step = 1;
    uint64_t Data = 0;
    uint64_t Counter = 0;
};

// A null view gives size 0, step 1 and null addresses. The counter is the address of the view's
// RecordWord and not its value, so the view must outlive its binding.
SViewBounds BoundsOf(const DUDI::SampledTexture* view)
{
    if (!view) {
        return {};
    }
    return {view->ElementCount, view->StructureStride != 0 ? 1u : 4u, view->BaseAddress,
            reinterpret_cast<uint64_t>(&view->RecordWord)};
}

} // namespace

// The blocks come from AllocateAligned and must go back through its counterpart, not through
// delete.
void SAlignedBlockRelease::operator()(uint8_t* block) const noexcept
{
    FreeAligned(block);
}

// TeskDXWrapper

template <uint32_t Width>
TeskDXWrapper<Width>::TeskDXWrapper(uint32_t section0Size, uint32_t instanceCount)
    : m_Context(std::make_unique<UnifiedShaderContext<Width>>(section0Size, instanceCount))
{
    // Only the memory is obtained here. The derived constructors call FillRegisters for the
    // contents, and may store the two addresses in fields before or after that.
    m_ZeroRegister = AllocateRegister(kRegisterBytes);
    m_MarkerRegister = AllocateRegister(kRegisterBytes);
}

template <uint32_t Width>
uint8_t* TeskDXWrapper<Width>::GetContextRecord(uint32_t instance)
{
    return m_Context->GetInstanceRecord(instance);
}

template <uint32_t Width>
void TeskDXWrapper<Width>::ResetThreadData(uint32_t instance)
{
    m_Context->ResetThreadData(instance);
}

// Each component fills Width neighbouring words with its own marker. Component 2 has 0xBAD0BAD0 +
// 2 * 0x00010001 = 0xBAD2BAD2, which at width 4 lies in words 8 to 11, bytes 32 to 47. At width 8
// the four components take 128 bytes, so kRegisterBytes must be at least that.
template <uint32_t Width>
void TeskDXWrapper<Width>::FillRegisters()
{
    constexpr uint32_t kMarker0 = 0xBAD0BAD0;
    constexpr uint32_t kMarkerStep = 0x00010001;
    for (uint32_t component = 0; component < 4; ++component) {
        const uint32_t value = kMarker0 + component * kMarkerStep;
        for (uint32_t lane = 0; lane < Width; ++lane) {
            std::memcpy(m_MarkerRegister.get() + (component * Width + lane) * 4, &value, sizeof(value));
        }
    }
    std::memset(m_ZeroRegister.get(), 0, kRegisterBytes);
}

// Writes one value to all lanes of a data field. The source array ends with this call, so the
// field must be one whose contents SetField takes over, not one that keeps the address.
template <uint32_t Width>
void TeskDXWrapper<Width>::StoreLaneValue(uint32_t field, uint32_t value)
{
    uint32_t lanes[Width];
    std::fill(lanes, lanes + Width, value);
    static_cast<void>(m_Context->SetField(field, reinterpret_cast<uint64_t>(lanes)));
}

// Passes the address of the parameter, not the value itself, so the same rule holds as for
// StoreLaneValue: the field must take the eight bytes during the call.
template <uint32_t Width>
void TeskDXWrapper<Width>::StoreWord(uint32_t field, uint64_t value)
{
    static_cast<void>(m_Context->SetField(field, reinterpret_cast<uint64_t>(&value)));
}

template <uint32_t Width>
void TeskDXWrapper<Width>::ClearDataField(uint32_t field)
{
    static constexpr uint8_t kZeros[kLargestDataField] = {};
    static_cast<void>(m_Context->SetField(field, reinterpret_cast<uint64_t>(kZeros)));
}

// Value k is the last position at which k + 1 units still fit. For 100 elements with a structure
// stride the four values are 99, 98, 97 and 96; without a stride the step is 4 and they are 96,
// 92, 88 and 84. Each is repeated over eight lanes.
template <uint32_t Width>
void TeskDXWrapper<Width>::StoreViewBounds(uint32_t field, const DUDI::SampledTexture* view)
{
    const SViewBounds bounds = BoundsOf(view);
    uint32_t values[kViewBoundValues * kViewBoundLanes];
    for (uint32_t k = 0; k < kViewBoundValues; ++k) {
        // The subtraction is unsigned and wraps when the view is smaller than k + 1 units. A null
        // view yields 0xFFFFFFFF down to 0xFFFFFFFC, the bit patterns of -1 to -4.
        std::fill_n(values + k * kViewBoundLanes, kViewBoundLanes, bounds.Size - (k + 1) * bounds.Step);
    }
    static_cast<void>(m_Context->SetField(field, reinterpret_cast<uint64_t>(values)));
}

// Reads back the eight bytes stored in a field; a field without an address reads as 0.
template <uint32_t Width>
uint64_t TeskDXWrapper<Width>::LoadPointer(uint32_t field)
{
    const uint8_t* address = m_Context->GetFieldAddress(field);
    uint64_t value = 0;
    if (address) {
        std::memcpy(&value, address, sizeof(value));
    }
    return value;
}

// CFamilyContextWrapper

template <uint32_t Width, ContextFamily Family>
CFamilyContextWrapper<Width, Family>::CFamilyContextWrapper(uint32_t instanceCount)
    : Base(Layout().GetSectionSize(0), instanceCount)
{
}

// The choice is made at compile time. The last branch takes any family not named before it, so a
// new family needs its own branch and table.
template <uint32_t Width, ContextFamily Family>
const SFamilyFields& CFamilyContextWrapper<Width, Family>::Fields()
{
    if constexpr (Family == ContextFamily::Tyx) {
        return kTyxFields;
    } else if constexpr (Family == ContextFamily::Compute) {
        return kComputeFields;
    } else {
        return kCloakingFields;
    }
}

template <uint32_t Width, ContextFamily Family>
uint8_t* CFamilyContextWrapper<Width, Family>::FieldAddress(uint32_t field)
{
    return Has(field) ? this->Context().GetFieldAddress(field) : nullptr;
}

// Tyx contexts ignore the id, since their table does not take one.
template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetThreadGroupId(const uint32_t id[3], uint32_t instance)
{
    if (Fields().TakesThreadGroupId) {
        this->Context().SetThreadGroupId(id, instance);
    }
}

// Accepts any container, even null, and changes nothing. Compute contexts override this, because
// they take their thread layout from the container.
template <uint32_t Width, ContextFamily Family>
int32_t CFamilyContextWrapper<Width, Family>::ApplyCodeContainer(ICodeContainer*)
{
    return 0;
}

template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetInputBuffer(uint32_t index, uint64_t buffer)
{
    if (Has(Fields().InputBuffer) && index < kInputBuffers) {
        this->StorePointer(Fields().InputBuffer + index, buffer);
    }
}

template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetAuxBuffer(uint64_t buffer)
{
    if (Has(Fields().AuxBuffer)) {
        this->StorePointer(Fields().AuxBuffer, buffer);
    }
}

template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetOutputBuffer(uint32_t index, uint64_t buffer)
{
    if (Has(Fields().OutputBuffer) && index < Fields().OutputBufferCount) {
        this->StorePointer(Fields().OutputBuffer + index, buffer);
    }
}

// Cloaking contexts take this as output slot 0. Tyx contexts have a single output field outside
// the indexed range, and Compute contexts have neither, so the call is ignored there.
template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetMainOutputBuffer(uint64_t buffer)
{
    if (Has(Fields().OutputBuffer)) {
        SetOutputBuffer(0, buffer);
    } else if (Has(Fields().MainOutputBuffer)) {
        this->StorePointer(Fields().MainOutputBuffer, buffer);
    }
}

// Writes the same field as SetAuxBuffer, so the later of the two calls decides what is bound.
template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetAuxBuffer2(uint64_t buffer)
{
    if (Has(Fields().AuxBuffer)) {
        this->StorePointer(Fields().AuxBuffer, buffer);
    }
}

// All three tables have these fields, so only the index is checked. Address and size are written
// together to keep the pair consistent; the size goes into every lane exactly as the caller gives
// it.
template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetConstantBuffer(uint32_t index, uint64_t buffer, uint32_t size)
{
    if (index < kConstantBuffers) {
        this->StorePointer(Fields().ConstantBuffer + index, buffer);
        this->StoreLaneValue(Fields().CbSize + index, size);
    }
}

// The field holds the address of the immediate constant data, which generated code dereferences: all 64 bits go in.
template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetIcbValue(uint64_t value)
{
    this->StorePointer(Fields().Icb, value);
}

template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetShaderResource(uint32_t index, const DUDI::SampledTexture* view,
                                                             const uint64_t* word)
{
    if (!Has(Fields().Resource) || index >= kResources) {
        return;
    }
    DUDI::SampleTarget target = {};
    target.Texture = view;
    if (word) {
        // The eight bytes go over the target from MinLod onwards, so SampleTarget must have that
        // much room from there. Without a word those bytes stay zero.
        std::memcpy(reinterpret_cast<uint8_t*>(&target) + offsetof(DUDI::SampleTarget, MinLod), word, sizeof(*word));
    }
    static_cast<void>(this->Context().SetField(Fields().Resource + index, reinterpret_cast<uint64_t>(&target)));
    // The empty entry is only ever read through a register index, never as an inline view: it has no bounds.
    if (index < kEmptyResourceEntry) {
        this->StoreViewBounds(Fields().SrvSize + index, view);
        this->StoreWord(Fields().SrvMem + index, BoundsOf(view).Data);
    }
}

// A null view unbinds the slot: the view, data and counter addresses become 0 and the bounds take
// the values of an empty view. Of the two families that bind these views, only Tyx has the
// transposed field and only Compute has the counter field.
template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetUnorderedAccessView(uint32_t index, const DUDI::SampledTexture* view)
{
    if (!Has(Fields().Uav) || index >= kUavs) {
        return;
    }
    const SViewBounds bounds = BoundsOf(view);
    this->StorePointer(Fields().Uav + index, reinterpret_cast<uint64_t>(view));
    this->StoreViewBounds(Fields().UavSize + index, view);
    this->StoreWord(Fields().UavMem + index, bounds.Data);
    if (Has(Fields().UavTransposed)) {
        this->StorePointer(Fields().UavTransposed + index, bounds.Data);
    }
    if (Has(Fields().UavCounter)) {
        this->StorePointer(Fields().UavCounter + index, bounds.Counter);
    }
}

template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetSampler(uint32_t index, uint64_t sampler)
{
    if (Has(Fields().Sampler) && index < kSamplers) {
        this->StorePointer(Fields().Sampler + index, sampler);
    }
}

// The array holds the `this` callback at 0, the emit callbacks at 1 to 4 and the cut callbacks at
// 5 to 8; its last entry goes to a fifth cut field. One check is enough, because a family has
// either all three kinds of callback field or none.
template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetGeometryCallbacks(const uint64_t callbacks[kGeometryCallbackCount])
{
    if (!Has(Fields().GsThisCallback)) {
        return;
    }
    this->StorePointer(Fields().GsThisCallback, callbacks[0]);
    for (uint32_t k = 0; k < kGsEmitCallbacks; ++k) {
        this->StorePointer(Fields().GsEmitCallback + k, callbacks[1 + k]);
        this->StorePointer(Fields().GsCutCallback + k, callbacks[1 + kGsEmitCallbacks + k]);
    }
    this->StorePointer(Fields().GsCutCallback + kGsEmitCallbacks, callbacks[kGeometryCallbackCount - 1]);
}

// The values always go to the interface fields from the first on; `first` is not a position.
template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::SetInterfaceValues(uint32_t, const uint32_t* values, uint32_t count)
{
    if (!Has(Fields().InterfaceBuffer)) {
        return;
    }
    // Values beyond kMaxInterfaceValues are dropped, and fields past `count` keep what they held.
    for (uint32_t k = 0; k < std::min(count, kMaxInterfaceValues); ++k) {
        this->StoreLaneValue(Fields().InterfaceBuffer + k, values[k]);
    }
}

template <uint32_t Width, ContextFamily Family>
uint64_t CFamilyContextWrapper<Width, Family>::GetConstantBuffer(uint32_t index)
{
    return index < kConstantBuffers ? this->LoadPointer(Fields().ConstantBuffer + index) : 0;
}

// There is one zero-buffer field per lane, and all of them share the same register.
template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::PointZeroBuffers()
{
    for (uint32_t lane = 0; lane < Width; ++lane) {
        this->StorePointer(Fields().ZeroBuffer + lane, this->ZeroRegister());
    }
}

template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::ClearConstantBuffers()
{
    for (uint32_t index = 0; index < kConstantBuffers; ++index) {
        this->StorePointer(Fields().ConstantBuffer + index, 0);
        this->StoreLaneValue(Fields().CbSize + index, 0);
    }
}

// Does not check that the family has interface fields, so it may be called only for Cloaking and
// Compute. With kNoField the sums would name unrelated field numbers.
template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::ClearInterfaceFields()
{
    for (uint32_t k = 0; k < kMaxInterfaceValues; ++k) {
        this->ClearDataField(Fields().InterfaceBuffer + k);
        this->ClearDataField(Fields().InterfaceThisBuffer + k);
    }
}

// Links a nested context to its owner's record: the record receives the nested record's address,
// and the nested context writes its output to the record's scratch area and reads input 0 one
// register further on. The nested constructor points both buffers at the marker register, so this
// must run after it. The nested context and the record must live equally long.
template <uint32_t Width, ContextFamily Family>
void CFamilyContextWrapper<Width, Family>::WireNested(IShaderContext& nested, uint8_t* record)
{
    const uint64_t nestedRecord = reinterpret_cast<uint64_t>(nested.GetContextRecord(0));
    std::memcpy(record + Offsets().NestedRecordOffset, &nestedRecord, sizeof(nestedRecord));
    const uint64_t scratch = reinterpret_cast<uint64_t>(record + Offsets().ScratchOffset);
    nested.SetMainOutputBuffer(scratch);
    nested.SetInputBuffer(0, scratch + Base::kRegisterBytes);
}

// CSampleSiteRecords

CSampleSiteRecords::CSampleSiteRecords() : m_Records{}
{
    for (DUDI::SamplingSite& site : m_Records) {
        for (DUDI::SAxisBlock& axis : site.AxisBlock) {
            axis.HasBorder = 1;
            axis.Done = 0;
        }
        site.LevelCount = 1;
    }
}

// TyxContextWrapper

template <uint32_t Width>
TyxContextWrapper<Width>::TyxContextWrapper() : CFamilyContextWrapper<Width, ContextFamily::Tyx>(1)
{
    // The context is built before any field is stored, because the stores below go to fields of
    // this layout.
    this->Context().Build(this->Layout(), true);
    this->FillRegisters();
    this->PointZeroBuffers();
    for (uint32_t index = 0; index < kInputBuffers; ++index) {
        this->StorePointer(TyxField::InputBuffer + index, this->MarkerRegister());
    }
    this->ClearConstantBuffers();
    for (uint32_t index = 0; index < kUavs; ++index) {
        this->SetUnorderedAccessView(index, nullptr);
    }
    this->StorePointer(TyxField::OutputBuffer, this->MarkerRegister());
    this->StorePointer(TyxField::Icb, this->MarkerRegister());
}

// CloakingContextWrapper

template <uint32_t Width>
CloakingContextWrapper<Width>::CloakingContextWrapper(bool nested)
    : CFamilyContextWrapper<Width, ContextFamily::Cloaking>(1)
{
    this->Context().Build(this->Layout(), true);
    // A nested context is constructed with true and makes none of its own, which ends the
    // recursion after one level.
    if (!nested) {
        m_Nested = std::make_unique<CloakingContextWrapper>(true);
        this->WireNested(*m_Nested, this->GetContextRecord(0));
    }
    // The nested context already exists here, so slot 0 is emptied in both. The loop includes the
    // empty entry after the last real slot.
    for (uint32_t index = 0; index < kResources; ++index) {
        this->SetShaderResource(index, nullptr, nullptr);
    }
    for (uint32_t index = 0; index < kSamplers; ++index) {
        this->StorePointer(CloakingField::SamplerBuffer + index, 0);
    }
    this->FillRegisters();
    this->PointZeroBuffers();
    for (uint32_t index = 0; index < kInputBuffers; ++index) {
        this->StorePointer(CloakingField::InputBuffer + index, this->MarkerRegister());
    }
    this->ClearConstantBuffers();
    this->ClearInterfaceFields();
    this->StorePointer(CloakingField::OutputBuffer, this->MarkerRegister());
    this->StorePointer(CloakingField::Icb, this->MarkerRegister());
    const uint64_t noCallbacks[kGeometryCallbackCount] = {};
    this->SetGeometryCallbacks(noCallbacks);
    // The field keeps the address of the first record inside this wrapper, so the records must
    // stay in place for as long as the context is used.
    this->StorePointer(CloakingField::SampleCoord, reinterpret_cast<uint64_t>(m_SampleSites.First()));
}

template <uint32_t Width>
void CloakingContextWrapper<Width>::SetShaderResource(uint32_t index, const DUDI::SampledTexture* view,
                                                      const uint64_t* word)
{
    // The nested context gets the view without the word, so the bytes from MinLod on stay zero in
    // its target. A nested context has no m_Nested, and forwarding stops there.
    if (index == 0 && m_Nested) {
        m_Nested->SetShaderResource(0, view, nullptr);
    }
    CFamilyContextWrapper<Width, ContextFamily::Cloaking>::SetShaderResource(index, view, word);
}

// ComputeContextWrapper

template <uint32_t Width>
ComputeContextWrapper<Width>::ComputeContextWrapper(uint32_t instanceCount)
    : CFamilyContextWrapper<Width, ContextFamily::Compute>(instanceCount)
{
    // Every instance gets a nested context of its own. Each is wired to the scratch area of its
    // instance's record, so instances do not overwrite one another's nested input and output.
    m_Nested.resize(instanceCount);
    for (auto& nested : m_Nested) {
        nested = std::make_unique<CloakingContextWrapper<Width>>(true);
    }
    this->Context().Build(this->Layout(), false);
    // The instance records are fetched only after Build, and wiring comes before the slot 0 reset
    // below, which reaches the nested contexts too.
    for (uint32_t instance = 0; instance < instanceCount; ++instance) {
        this->WireNested(*m_Nested[instance], this->GetContextRecord(instance));
    }
    this->ClearConstantBuffers();
    this->ClearInterfaceFields();
    for (uint32_t index = 0; index < kResources; ++index) {
        this->SetShaderResource(index, nullptr, nullptr);
    }
    for (uint32_t index = 0; index < kSamplers; ++index) {
        this->StorePointer(ComputeField::SamplerBuffer + index, 0);
    }
    for (uint32_t index = 0; index < kUavs; ++index) {
        this->SetUnorderedAccessView(index, nullptr);
    }
    this->FillRegisters();
    this->PointZeroBuffers();
    this->StorePointer(ComputeField::Icb, this->MarkerRegister());
    this->StorePointer(ComputeField::SampleCoord, reinterpret_cast<uint64_t>(m_SampleSites.First()));
}

// Takes the thread layout from the container's compile and returns 0 on success. A missing
// container or layout gives Invalid, as does an unknown exception; a BriskException keeps its own
// code and lack of memory is reported separately. No exception leaves this call.
template <uint32_t Width>
int32_t ComputeContextWrapper<Width>::ApplyCodeContainer(ICodeContainer* container)
{
    try {
        const ShaderContextLayout* layout = container ? container->GetLayout() : nullptr;
        if (!layout) {
            return BriskCode::Invalid;
        }
        this->Context().ApplyThreadLayout(*layout);
        return 0;
    } catch (const BriskException& exception) {
        return exception.Code();
    } catch (const std::bad_alloc&) {
        return BriskCode::OutOfMemory;
    } catch (...) {
        return BriskCode::Invalid;
    }
}

template <uint32_t Width>
void ComputeContextWrapper<Width>::SetShaderResource(uint32_t index, const DUDI::SampledTexture* view,
                                                     const uint64_t* word)
{
    // All instances see the same resource 0, so every nested context has to follow the change.
    if (index == 0) {
        for (auto& nested : m_Nested) {
            if (nested) {
                nested->SetShaderResource(0, view, nullptr);
            }
        }
    }
    CFamilyContextWrapper<Width, ContextFamily::Compute>::SetShaderResource(index, view, word);
}

// The member definitions are in this source file, so other translation units can link only against
// the widths instantiated here. A new width needs a line for each wrapper and a case in
// CreateShaderContext.
template class TyxContextWrapper<1>;
template class TyxContextWrapper<4>;
template class TyxContextWrapper<8>;
template class CloakingContextWrapper<1>;
template class CloakingContextWrapper<4>;
template class CloakingContextWrapper<8>;
template class ComputeContextWrapper<1>;
template class ComputeContextWrapper<4>;
template class ComputeContextWrapper<8>;

namespace {

// Stages 0 to 4 share the Cloaking wrapper, 5 is Compute and 7 is Tyx. Stage 6, negative numbers
// and anything above 7 give null. The parameter is the instance count of a compute context and is
// ignored otherwise.
template <uint32_t Width>
IShaderContext* CreateOfWidth(int32_t stage, uint32_t parameter)
{
    constexpr int32_t kLastGraphicsStage = 4;
    constexpr int32_t kComputeStage = 5;
    constexpr int32_t kTyxStage = 7;
    if (stage >= 0 && stage <= kLastGraphicsStage) {
        return new CloakingContextWrapper<Width>(false);
    }
    if (stage == kComputeStage) {
        return new ComputeContextWrapper<Width>(parameter);
    }
    if (stage == kTyxStage) {
        return new TyxContextWrapper<Width>();
    }
    return nullptr;
}

} // namespace

IShaderContext* CreateShaderContext(int32_t stage, uint32_t width, uint32_t parameter) noexcept
{
    try {
        // The wrappers' constructors use the static layouts, so these must be built first.
        BuildStaticLayouts();
        switch (width) {
        case 1:
            return CreateOfWidth<1>(stage, parameter);
        case 4:
            return CreateOfWidth<4>(stage, parameter);
        case 8:
            return CreateOfWidth<8>(stage, parameter);
        default:
            return nullptr;
        }
    } catch (...) {
        // A failed allocation looks the same to the caller as an unsupported stage or width: all
        // of them return null.
        return nullptr;
    }
}

} // namespace WGFShaderCompiler
