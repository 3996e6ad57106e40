#include "brisk/interface/shader_context_layout.h"

#include <cstdio>

namespace WGFShaderCompiler {

namespace {

// Section 1 starts with the lane-mask table, so the first field lies behind it.
constexpr uint32_t kInitialSection1Size = kLaneMaskTableSize;

uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

} // namespace

ShaderContextLayout::ShaderContextLayout()
{
    Init(1);
}

void ShaderContextLayout::Init(uint32_t width)
{
    const uint32_t head = InstanceHeadSize(width);
    const bool known = head != 0;
    m_Sections[0] = {kSectionAlignment, head};
    m_Sections[1] = {kSectionAlignment, known ? kInitialSection1Size : 0};
    m_Sections[2] = {kSectionAlignment, 0};
    for (uint32_t& first : m_FirstOffsets) {
        first = kNoFirstOffset;
    }
    m_Width = width;
    m_ThreadGroupDims[0] = m_ThreadGroupDims[1] = m_ThreadGroupDims[2] = 1;
    m_LastField = 0;
}

void ShaderContextLayout::ResizeFields(uint32_t count)
{
    m_Fields.resize(count);
}

uint32_t ShaderContextLayout::Allocate(uint32_t section, uint32_t size, uint32_t alignment)
{
    const uint32_t offset = AlignUp(m_Sections[section].Size, alignment);
    m_Sections[section].Size = offset + size;
    if (m_FirstOffsets[section] == kNoFirstOffset) {
        m_FirstOffsets[section] = offset;
    }
    return offset;
}

SFieldRecord& ShaderContextLayout::AddField(uint32_t number, uint32_t kind, uint32_t size, uint32_t alignment)
{
    // A number past the array grows it, so that a field is never written outside the records.
    if (number >= m_Fields.size()) {
        m_Fields.resize(size_t{number} + 1);
    }
    SFieldRecord& field = m_Fields[number];
    field = SFieldRecord{};
    field.Offset = Allocate(1, size, alignment);
    field.Size = size;
    field.Kind = kind;
    field.Number = number;
    field.ElementSize = size;
    m_LastField = number;
    return field;
}

void ShaderContextLayout::AddPointerRange(uint32_t first, uint32_t last, const char* name, bool alignFirst,
                                          bool isTable)
{
    const auto kind = static_cast<uint32_t>(isTable ? FieldKind::DefaultedPointer : FieldKind::Pointer);
    for (uint32_t number = first; number <= last; ++number) {
        const uint32_t alignment = number == first && alignFirst ? 32 : 0;
        SFieldRecord& field = AddField(number, kind, sizeof(uint64_t), alignment);
        field.ElementSize = sizeof(uint64_t);
        field.ComponentStride = 0;
        if (m_Trace) {
            std::printf("Offset %04d for %s %d\n", field.Offset, name, number - first);
        }
    }
}

void ShaderContextLayout::AddArrayRange(uint32_t first, uint32_t last, const char* name, uint32_t size, bool alignFirst,
                                        uint32_t stride)
{
    for (uint32_t number = first; number <= last; ++number) {
        const uint32_t alignment = number == first && alignFirst ? 32 : 0;
        SFieldRecord& field = AddField(number, static_cast<uint32_t>(FieldKind::Data), size, alignment);
        field.ElementSize = size;
        field.ComponentStride = stride;
        if (m_Trace) {
            std::printf("Offset %04d for %s %d\n", field.Offset, name, number - first);
        }
    }
}

uint32_t ShaderContextLayout::AllocateInSection0(uint32_t size, uint32_t alignment)
{
    return Allocate(0, size, alignment);
}

uint32_t ShaderContextLayout::AllocateInSection2(uint32_t size, uint32_t alignment)
{
    return Allocate(2, size, alignment);
}

void ShaderContextLayout::SetThreadDataSize(uint32_t size)
{
    m_Sections[2] = {kSectionAlignment, size};
    if (m_FirstOffsets[2] == kNoFirstOffset) {
        m_FirstOffsets[2] = 0;
    }
}

uint32_t ShaderContextLayout::GetSectionSize(int32_t section) const
{
    return section >= 0 && section < static_cast<int32_t>(kSectionCount) ? m_Sections[section].Size : 0;
}

uint32_t ShaderContextLayout::GetSectionFirstOffset(int32_t section) const
{
    if (section < 0 || section >= static_cast<int32_t>(kSectionCount)) {
        return 0;
    }
    return m_FirstOffsets[section] == kNoFirstOffset ? m_Sections[section].Size : m_FirstOffsets[section];
}

void ShaderContextLayout::GetThreadGroupDims(uint32_t& x, uint32_t& y, uint32_t& z) const
{
    x = m_ThreadGroupDims[0];
    y = m_ThreadGroupDims[1];
    z = m_ThreadGroupDims[2];
}

void ShaderContextLayout::SetThreadGroupDims(uint32_t x, uint32_t y, uint32_t z)
{
    m_ThreadGroupDims[0] = x;
    m_ThreadGroupDims[1] = y;
    m_ThreadGroupDims[2] = z;
}

} // namespace WGFShaderCompiler
