#include "dudi/formats/float_encoding.h"
#include "dudi/formats/format_table.h"
#include "dudi/formats/texel_store.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader_resource_view.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace DUDI {

namespace {

constexpr uint32_t kRawFlag = 1;
void Repeat(uint8_t* destination, const uint8_t* element, uint32_t elementBytes, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        std::memcpy(destination + i * elementBytes, element, elementBytes);
    }
}

} // namespace

bool CShaderResourceView::IsWordBuffer() const
{
    const bool buffer = m_Dimension == static_cast<uint32_t>(ResourceDimension::Buffer) ||
                        m_Dimension == static_cast<uint32_t>(ResourceDimension::BufferEx);
    return buffer && ((m_BufferFlags & kRawFlag) || m_Block.Record.StructureStride != 0);
}

// The covered bytes of a raw view are its element count (already in bytes); of a structured view, the elements
// times the stride. Neither reaches past the buffer.
void CShaderResourceView::FillWords(uint32_t word)
{
    const uint64_t data = GetBufferData();
    const SLevelDimensions* extents = m_Resource->GetMipDimensions(0);
    if (!data || !extents) {
        return;
    }
    const uint32_t stride = m_Block.Record.StructureStride ? m_Block.Record.StructureStride : 4;
    const uint64_t first = uint64_t{m_FirstElement} * ((m_BufferFlags & kRawFlag) ? 4 : stride);
    const uint64_t covered =
        (m_BufferFlags & kRawFlag) ? m_Block.Record.ElementCount : uint64_t{m_ElementCount} * stride;
    const uint64_t end = std::min<uint64_t>(first + covered, extents->Width);
    for (uint64_t offset = first; offset + 4 <= end; offset += 4) {
        std::memcpy(reinterpret_cast<uint8_t*>(data + offset), &word, 4);
    }
}

// A typed buffer view repeats the element over its own elements; a texture view over every element of its first
// level in each covered slice, or of a volume's view in its depth slices.
void CShaderResourceView::FillElements(const uint8_t* element, uint32_t elementBytes)
{
    const SampledTexture& record = m_Block.Record;
    if (m_Dimension == static_cast<uint32_t>(ResourceDimension::Buffer) ||
        m_Dimension == static_cast<uint32_t>(ResourceDimension::BufferEx)) {
        const uint64_t data = GetBufferData();
        const SLevelDimensions* extents = m_Resource->GetMipDimensions(0);
        if (!data || !extents) {
            return;
        }
        const uint64_t first = uint64_t{m_FirstElement} * elementBytes;
        const uint64_t fits = first < extents->Width ? (extents->Width - first) / elementBytes : 0;
        Repeat(reinterpret_cast<uint8_t*>(data + first), element, elementBytes,
               std::min<uint64_t>(m_ElementCount, fits));
        return;
    }
    const SViewLevel& level = record.Levels[0];
    const uint32_t depth = std::max(1u, level.Depth);
    const uint64_t slicePitch = level.SlicePitch ? level.SlicePitch : uint64_t{level.RowPitch} * level.Height;
    const uint64_t rowElements = uint64_t{level.Width} * std::max(1u, record.SampleCount);
    for (uint32_t slice = 0; slice < record.ArraySize; ++slice) {
        const uint32_t subresource = (m_FirstArraySlice + slice) * m_Resource->GetMipLevels() + m_MostDetailedMip;
        const uint64_t data = m_Resource->GetSubresourceData(subresource);
        if (!data) {
            continue;
        }
        for (uint32_t z = 0; z < depth; ++z) {
            for (uint32_t y = 0; y < level.Height; ++y) {
                const uint64_t row = (uint64_t{m_FirstDepthSlice} + z) * slicePitch + uint64_t{y} * level.RowPitch;
                Repeat(reinterpret_cast<uint8_t*>(data + row), element, elementBytes, rowElements);
            }
        }
    }
}

void CShaderResourceView::ClearUnorderedAccessViewUint(const uint32_t values[4])
{
    if (IsWordBuffer()) {
        FillWords(values[0]);
        return;
    }
    uint8_t element[kMaxElementBytes];
    uint32_t bytes = 0;
    if (PackElement(FormatDesc(m_Format), values, element, &bytes)) {
        FillElements(element, bytes);
    }
}

// Each field takes the float of its place converted by the component's type: sRGB encoding for the colour fields
// of sRGB formats (alpha stays linear), rounding for the normalised types, saturation for the integer types.
void CShaderResourceView::ClearUnorderedAccessViewFloat(const float values[4])
{
    if (IsWordBuffer()) {
        FillWords(std::bit_cast<uint32_t>(values[0]));
        return;
    }
    const SFormatDesc& format = FormatDesc(m_Format);
    uint32_t fields[4] = {};
    for (uint32_t field = 0; field < 4; ++field) {
        ComponentType type = format.Type[field];
        if (type == ComponentType::UNormSrgb && field == 3) {
            type = ComponentType::UNorm;
        }
        fields[field] = EncodeComponent(values[field], type, format.Bits[field]);
    }
    uint8_t element[kMaxElementBytes];
    uint32_t bytes = 0;
    if (PackElement(format, fields, element, &bytes)) {
        FillElements(element, bytes);
    }
}

} // namespace DUDI
