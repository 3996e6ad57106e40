#include "orrin3d/state/emission/vertex_element_builder.h"

#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/vertex_shader.h"

#include <bit>
#include <optional>

namespace Orrin3D {
namespace {

using enum ComponentControl;
using Controls = std::array<ComponentControl, 4>;

// What a layout's element carries for the position and the point size once no vertex shader passes them on.
constexpr auto kVertexHeaderKind = SystemValue::VertexHeader;

VertexElementEntry MakeElement(DriverFormat format, uint32_t slot, uint32_t offset, Controls controls)
{
    constexpr uint32_t kOffsetBits = 0x7FF;
    VertexElementEntry entry;
    entry.Set(VertexElementEntry::Valid, true);
    entry.Set(VertexElementEntry::Format, static_cast<uint32_t>(ToSurfaceFormat(format)));
    entry.Set(VertexElementEntry::Slot, slot);
    entry.Set(VertexElementEntry::Offset, offset & kOffsetBits);
    for (uint32_t component = 0; component < controls.size(); ++component) {
        entry.Set(VertexElementEntry::Components[component], controls[component]);
    }
    return entry;
}

// Components that the format lacks read as 0, and the last as 1 of the format's kind.
Controls ControlsOf(DriverFormat format)
{
    const SDriverFormatInfo& info = GetDriverFormatInfo(format);
    const ComponentControl one = info.IsInteger() ? IntegerOne : FloatOne;
    switch (info.ChannelCount) {
    case 1:
        return {Source, Zero, Zero, one};
    case 2:
        return {Source, Source, Zero, one};
    case 3:
        return {Source, Source, Source, one};
    default:
        return {Source, Source, Source, Source};
    }
}

const VertexElementEntry kConstantElement =
    MakeElement(DriverFormat::R32G32B32A32_FLOAT, 0, 0, {Zero, Zero, Zero, FloatOne});

// A register that takes the instance or the vertex index in the components that its declaration names. An id may
// follow what the layout supplies in the same register (Direct3D 11.3, 4.4.4: the input assembler gives v0.xyz and
// the vertex index v0.w), so where the layout supplies the register its element is fetched into the other
// components; an id declared in y, z or w is stored there, not in x.
VertexElementEntry IdElement(const SVertexElement& element, ComponentMask instanceIds, ComponentMask vertexIds)
{
    const bool fetches = element.Valid && element.Kind != kVertexHeaderKind && element.Kind != SystemValue::EdgeFlag;
    Controls controls = fetches ? ControlsOf(element.Format) : Controls{Zero, Zero, Zero, Zero};
    for (uint32_t component = 0; component < controls.size(); ++component) {
        if ((instanceIds >> component) & 1) {
            controls[component] = InstanceIndex;
        } else if ((vertexIds >> component) & 1) {
            controls[component] = VertexIndex;
        }
    }
    return fetches ? MakeElement(element.Format, element.Slot, element.Offset, controls)
                   : MakeElement(DriverFormat::R32_UINT, 0, 0, controls);
}

class CVertexElementBuilder : CRecordEditor {
public:
    using CRecordEditor::CRecordEditor;

    Status BuildVertexElements();

private:
    // Each adds one element while there is room.
    void AddElement(const VertexElementEntry& entry);
    void CopyElement(const SVertexElement& element);
    void AddLeadingElements();
    void AddShaderInputs(const CShader& shader);

    uint32_t m_ElementCount = 0;
    bool m_Refused = false; // An element of the layout that the fetcher cannot read.
};

Status CVertexElementBuilder::BuildVertexElements()
{
    const uint32_t previousCount = m_Record.Derived.VertexElementCount;
    m_Record.Derived.SuppliedElements = {};
    m_ElementCount = 0;
    if (!m_Record.VertexShader) {
        AddLeadingElements();
    }
    const uint32_t firstRead = m_ElementCount;
    const CShader* shader = m_Record.VertexShader ? static_cast<const CShader*>(m_Record.VertexShader)
                                                  : static_cast<const CShader*>(m_Record.GeometryShader);
    if (shader) {
        AddShaderInputs(*shader);
    } else {
        for (const SVertexElement& element : m_Record.Input.Elements) {
            if (element.Valid && element.Kind != kVertexHeaderKind && element.Kind != SystemValue::EdgeFlag) {
                CopyElement(element);
            }
        }
    }
    if (const std::optional<uint32_t> edgeFlag = m_Record.Input.EdgeFlagElement) {
        const SVertexElement& element = m_Record.Input.Elements[*edgeFlag];
        VertexElementEntry entry =
            MakeElement(element.Format, element.Slot, element.Offset, {Source, Skip, Skip, Skip});
        entry.Set(VertexElementEntry::EdgeFlag, true);
        AddElement(entry);
    }
    if (m_ElementCount == firstRead) {
        AddElement(kConstantElement);
    }
    for (uint32_t index = m_ElementCount; index < previousCount; ++index) {
        m_Record.Update(m_Record.Images.VertexElements[index], VertexElementEntry::Valid, false,
                        ImageDirty::VertexElements);
    }
    m_Record.Derived.VertexElementCount = m_ElementCount;
    return m_Refused ? Status::Failed : Status::Success;
}

// The elements that find no room are not fetched, so the draw is refused rather than made without them.
void CVertexElementBuilder::AddElement(const VertexElementEntry& entry)
{
    if (m_ElementCount < kVertexElementCount) {
        m_Record.Store(m_Record.Images.VertexElements[m_ElementCount++], entry, ImageDirty::VertexElements);
    } else {
        m_Refused = true;
    }
}

void CVertexElementBuilder::CopyElement(const SVertexElement& element)
{
    SSuppliedElements& supplied = m_Record.Derived.SuppliedElements;
    supplied.PointSize |= element.Kind == SystemValue::PointSize;
    supplied.TextureCoordinates |= element.Kind == SystemValue::TextureCoordinate;
    AddElement(MakeElement(element.Format, element.Slot, element.Offset, ControlsOf(element.Format)));
}

// Without a vertex shader the layout itself supplies the vertex header and the position.
void CVertexElementBuilder::AddLeadingElements()
{
    const SInputAssembly& input = m_Record.Input;
    SSuppliedElements& supplied = m_Record.Derived.SuppliedElements;
    const auto first = [&](SystemValue kind) -> const SVertexElement* {
        const uint64_t elements = input.ElementsByKind[static_cast<uint32_t>(kind)] & input.ValidElements;
        return elements != 0 ? &input.Elements[std::countr_zero(elements)] : nullptr;
    };
    // The header's source is checked rather than cut to its fields: one out of their range refuses the draw, and the
    // position after it becomes a constant.
    constexpr uint32_t kLargestOffset = 2047;
    const auto fits = [](const SVertexElement& element) {
        return element.Slot < kVertexBufferCount && element.Offset <= kLargestOffset;
    };
    bool headerFits = true;
    if (const SVertexElement* pointSize = first(SystemValue::PointSize)) {
        supplied.PointSize = true;
        headerFits = fits(*pointSize);
        AddElement(
            MakeElement(DriverFormat::R32_FLOAT, pointSize->Slot, pointSize->Offset, {Zero, Zero, Zero, Source}));
    } else if (const SVertexElement* header = first(kVertexHeaderKind)) {
        supplied.VertexHeader = true;
        headerFits = fits(*header);
        AddElement(MakeElement(DriverFormat::R32G32B32A32_FLOAT, header->Slot, header->Offset,
                               {Source, Source, Source, Source}));
    } else {
        AddElement(MakeElement(DriverFormat::R32G32B32A32_FLOAT, 0, 0, {Zero, Zero, Zero, Zero}));
    }
    supplied.PrimitiveId = first(SystemValue::PrimitiveId) != nullptr;
    m_Refused |= !headerFits;
    const SVertexElement* position = headerFits ? first(SystemValue::Position) : nullptr;
    AddElement(position ? MakeElement(position->Format, position->Slot, position->Offset, ControlsOf(position->Format))
                        : MakeElement(DriverFormat::R32G32B32A32_FLOAT, 0, 0, {Zero, Zero, Zero, Zero}));
}

void CVertexElementBuilder::AddShaderInputs(const CShader& shader)
{
    const CShaderInputDecl& inputs = shader.Declarations().Inputs;
    for (const uint32_t input : inputs) {
        const SVertexElement& element = m_Record.Input.Elements[input];
        if (element.Valid && element.Kind == kVertexHeaderKind) {
            continue;
        }
        const ComponentMask instanceIds = inputs[input].ComponentsOf(SystemValue::InstanceId);
        const ComponentMask vertexIds = inputs[input].ComponentsOf(SystemValue::VertexId);
        if (instanceIds != 0 || vertexIds != 0) {
            AddElement(IdElement(element, instanceIds, vertexIds));
        } else if (!element.Valid) {
            AddElement(kConstantElement);
        } else if (element.Kind != SystemValue::EdgeFlag) {
            CopyElement(element);
        }
    }
}

} // namespace

Status BuildVertexElements(SWelkStateProcessorContext& record)
{
    return CVertexElementBuilder(record).BuildVertexElements();
}

} // namespace Orrin3D
