// The URB entry of a vertex, as the vertex, domain and geometry stages write it.
#pragma once

#include "orrin3d/compiler/lir/instruction_list.h"
#include "orrin3d/shaders/shader.h"

#include <optional>

namespace Orrin3D {

// In registers of four components: the header, then the declared outputs without gaps.
struct SVertexEntryLayout {
    // The registers of the header. Only a shader that writes distances has the last two.
    static constexpr uint32_t kFlags = 0; // the array index in y, the viewport in z, the point size in w
    static constexpr uint32_t kMaxArrayIndex = 2047;
    static constexpr uint32_t kPosition = 1;
    static constexpr uint32_t kDistances = 2;
    static constexpr uint32_t kMaxHeaderSize = 4;

    uint32_t HeaderSize = 0;
    uint32_t OutputCount = 0;

    uint32_t GetSize() const { return HeaderSize + OutputCount; }
    uint32_t GetSizeInPairs() const { return (GetSize() + 1) / 2; }
};

// As the shader writes its outputs.
SVertexEntryLayout GetVertexEntryLayout(const SShaderDeclarations& declarations);
// As a later stage finds the entries of its input vertices: only inputs that carry a distance tell it that the entry
// has them.
SVertexEntryLayout GetInputVertexLayout(const CShaderInputDecl& inputs);

// The values of a vertex kernel, or of a domain kernel written out as one, that put its entry together.
struct SVertexEntryValues {
    // The first of the four values in which the vertex header is put together; see SVertexEntryLayout.
    ValueNumber HeaderValues = 0;
    // A pushed constant whose z scales the depth of a kernel that has no shader. No kernel program pushes one, so
    // such a kernel fails to compile instead of scaling its depth by a value that nothing wrote.
    std::optional<ValueNumber> PositionFactorValue;
};

struct SOutputComponent {
    uint32_t Register = 0;
    uint32_t Component = 0;
};

// The outputs that also go into the header.
struct SVertexHeaderOutputs {
    std::optional<uint32_t> Position; // all four components
    std::optional<SOutputComponent> PointSize;
    std::optional<SOutputComponent> ArrayIndex; // of a geometry shader, as are the next
    std::optional<SOutputComponent> ViewportIndex;
    std::vector<SOutputComponent> Distances; // clip and cull, in register order
};

// Fails when there are more distances than the header holds.
Status ScanVertexOutputs(const CShaderOutputDecl& outputs, SVertexHeaderOutputs& found);

// Fills the header's values, from `header` on. `outputValue` tells which value holds an output register. The array
// index is clamped to the slices that a target can have.
void EmitVertexHeader(COrvLIRInstructionList& list, const SVertexEntryLayout& layout,
                      const SVertexHeaderOutputs& outputs, ValueNumber header,
                      const std::function<ValueNumber(uint32_t)>& outputValue);

// One of the messages that write an entry.
struct SVertexEntryWrite {
    std::span<const ValueNumber> Data;
    uint32_t GlobalOffset; // in pairs of registers
    bool IsLast;
};

std::vector<SVertexEntryWrite> SplitVertexEntry(std::span<const ValueNumber> entry);

} // namespace Orrin3D
