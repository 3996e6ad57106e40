/*
 * Carries out the instructions that reach beyond a thread's registers, to textures, buffers,
 * shared memory and counters. A binding with an entry in Strides is raw or structured memory,
 * which FindWord addresses word by word; the others are typed and go through ITextures. Where no
 * buffer or texture source is bound, reads give zeros and writes are dropped. What changes memory
 * asks MayWriteMemory first, so that discarded and uncovered pixels leave it as it was.
 */
#include "host/shader/arithmetic.h"
#include "host/shader/interpreter/thread.h"

namespace Host::Shader {
namespace {

using enum Opcode;

Vector Broadcast(uint32_t value)
{
    return {value, value, value, value};
}

// The two opcodes name their integer format by different values of one field. Any other format
// gets floats, so 256 becomes the bits of 256.0.
Vector FormatInfo(const SInstruction& instruction, Vector info)
{
    const auto format = OpcodeToken::InfoFormat.Get<InfoFormat>(instruction.Token);
    if (format == (instruction.Code == ResInfo ? InfoFormat::Unsigned : InfoFormat::UnsignedSampleCount)) {
        return info;
    }
    for (uint32_t& value : info) {
        value = Bits(static_cast<float>(value));
    }
    return info;
}

// How many of resinfo's components are sizes, which _rcpFloat inverts; array lengths and the level count are not.
size_t ExtentCount(ResourceDimension dimension)
{
    using enum ResourceDimension;
    return dimension == Texture3D ? 3 : dimension == Texture1D || dimension == Texture1DArray ? 1 : 2;
}

} // namespace

// Fills one request for sampling, loading, gathering and queries alike, told apart by Operation.
// The gradients come from Resume where the quad supplies them and are zero otherwise, unless
// SampleD sets its own.
void CThread::ReadTexture(const SInstruction& instruction, const Vector& gradientX, const Vector& gradientY)
{
    const Opcode code = instruction.Code;
    const std::string_view sources = InfoOf(code).Sources;
    // The position of the view among the sources; the 1 added below skips the destination. At
    // position 0 there is no address in front of it.
    const size_t viewSource = sources.find(static_cast<char>(ValueType::Object));
    const SOperand& view = instruction.Operands[1 + viewSource];
    const Binding binding = BindingOf(view);
    // Read only on demand, because the last source may be a sampler or view, which is no register
    // that Source can read.
    const auto last = [&] { return Source(instruction, sources.size() - 1); };

    STextureRequest request = {.Operation = code,
                               .File = binding.first,
                               .Slot = binding.second,
                               .Offset = instruction.TexelOffset,
                               .GradientX = gradientX,
                               .GradientY = gradientY};
    if (viewSource > 0) {
        request.Address = Source(instruction, 0);
    }
    for (const SOperand& operand : instruction.Operands) {
        if (operand.Type == OperandType::Sampler) {
            request.Sampler = Index(operand, 0);
            request.Channel = operand.Swizzle[0];
        }
    }
    if (code == Gather4Po || code == Gather4PoC) {
        // Only the low six bits count, with their sign.
        for (size_t axis = 0; axis < 2; ++axis) {
            // Moves bit 5 into the sign bit and back: 31 stays 31, 32 becomes -32, 63 becomes -1
            // and 64 becomes 0.
            request.Offset[axis] = static_cast<int32_t>(Source(instruction, 1)[axis] << 26) >> 26;
        }
    }
    switch (code) {
    case LdMs:
    case SamplePos:
        request.Sample = last()[0];
        break;
    case SampleL:
    case SampleB:
        // A level for SampleL, but a bias for SampleB.
        request.Level = AsFloat(last()[0]);
        break;
    case SampleC:
    case SampleCLz:
    case Gather4C:
    case Gather4PoC:
        request.Reference = AsFloat(last()[0]);
        break;
    case SampleD:
        // Address, view and sampler are sources 0 to 2, and the two gradients follow.
        request.GradientX = Source(instruction, 3);
        request.GradientY = last();
        break;
    default:
        break;
    }

    Vector result = m_Resources.Textures ? m_Resources.Textures->Read(request) : Vector();
    if (code == ResInfo || code == SampleInfo) {
        result = FormatInfo(instruction, result);
    }
    // Has to come after FormatInfo, as it divides floats: a width of 256 becomes 0.00390625.
    if (code == ResInfo && OpcodeToken::InfoFormat.Get<InfoFormat>(instruction.Token) == InfoFormat::Reciprocal) {
        for (size_t i = 0; i < ExtentCount(m_Program.Dimensions.at(binding)); ++i) {
            result[i] = Bits(1 / AsFloat(result[i]));
        }
    }
    Write(instruction, Swizzled(result, view));
}

SBuffer* CThread::FindBuffer(Binding binding) const
{
    auto* buffers = binding.first == OperandType::Resource        ? &m_Resources.Buffers
                    : binding.first == OperandType::UnorderedView ? &m_Resources.UnorderedBuffers
                                                                  : m_Environment.SharedMemory;
    return buffers && buffers->contains(binding.second) ? &buffers->at(binding.second) : nullptr;
}

// Null where the word lies outside the view. Raw memory has only element 0.
uint32_t* CThread::FindWord(Binding binding, uint32_t element, uint64_t offset) const
{
    const auto stride = m_Program.Strides.find(binding);
    if (stride == m_Program.Strides.end()) {
        throw CShaderError("the memory is not declared raw or structured");
    }
    SBuffer* buffer = FindBuffer(binding);
    // Element 2 of stride 16 at offset 4 is byte 36, which is word 9. The sum is done in 64 bits,
    // so that a huge element cannot wrap round to a word inside the buffer. The division drops the
    // low two bits of an unaligned address.
    const uint64_t word = (uint64_t{element} * stride->second + offset) / sizeof(uint32_t);
    return buffer && word < buffer->Words.size() ? &buffer->Words[word] : nullptr;
}

void CThread::AccessMemory(const SInstruction& instruction)
{
    const Opcode code = instruction.Code;
    const bool loads = code == LdRaw || code == LdStructured;
    const bool structured = code == LdStructured || code == StoreStructured;
    if (!loads && !MayWriteMemory()) {
        return;
    }
    // Loads name the memory last and stores name it first.
    const SOperand& view = loads ? instruction.Operands.back() : instruction.Operands.front();
    const Binding binding = BindingOf(view);
    // The value follows the address, which takes two sources for structured memory and one
    // otherwise.
    Vector value = loads ? Vector() : Source(instruction, structured ? 2 : 1);
    if (code == StoreUavTyped) {
        if (m_Resources.Textures) {
            m_Resources.Textures->Write(binding.second, Source(instruction, 0), value);
        }
        return;
    }

    const uint32_t element = structured ? Source(instruction, 0)[0] : 0;
    const uint64_t offset = Source(instruction, structured ? 1 : 0)[0];
    for (size_t i = 0; i < 4; ++i) {
        // Components are checked one by one, so an access across the end loads zeros for the words
        // outside or stores just the words inside.
        uint32_t* word = FindWord(binding, element, offset + i * sizeof(uint32_t));
        if (word && loads) {
            value[i] = *word;
        } else if (word && (view.Mask >> i & 1)) {
            *word = value[i];
        }
    }
    if (loads) {
        Write(instruction, Swizzled(value, view));
    }
}

void CThread::AccessAtomically(const SInstruction& instruction)
{
    if (!MayWriteMemory()) {
        return;
    }
    const SOpcodeInfo& info = InfoOf(instruction.Code);
    // The memory is the last destination: operand 1 after a register that takes the old value, or
    // operand 0 when there is none.
    const Binding binding = BindingOf(instruction.Operands[info.Destinations.size() - 1]);
    const Vector address = Source(instruction, 0);
    // Passes the second and the last source, which differ for a compare with a separate value to
    // store. With a single value after the address, both are that value.
    const auto update = [&](uint32_t memory) {
        return EvaluateAtomic(instruction.Code, memory, Source(instruction, 1)[0],
                              Source(instruction, info.Sources.size() - 1)[0]);
    };

    uint32_t before = 0;
    if (const auto stride = m_Program.Strides.find(binding); stride != m_Program.Strides.end()) {
        // Structured memory takes an element and a byte offset from the address, raw memory a byte
        // offset alone. Outside the buffer nothing changes and the old value reads as 0.
        if (uint32_t* word =
                stride->second ? FindWord(binding, address[0], address[1]) : FindWord(binding, 0, address[0])) {
            before = *word;
            *word = update(before);
        }
    } else if (ITextures* textures = m_Resources.Textures) {
        before = textures->Read(
            {.Operation = LdUavTyped, .File = binding.first, .Slot = binding.second, .Address = address})[0];
        textures->Write(binding.second, address, Broadcast(update(before)));
    }
    // When operand 0 is the memory itself, Locate gives null and nothing is written here.
    Write(instruction, Broadcast(before));
}

void CThread::CountView(const SInstruction& instruction)
{
    SBuffer* buffer = MayWriteMemory() ? FindBuffer(BindingOf(instruction.Operands[1])) : nullptr;
    // From a count of 5, an alloc returns 5 and leaves 6; a consume then returns 5 and leaves 5,
    // so it gets the slot that was handed out last. A missing buffer, or a pixel that may not
    // write, gives 0.
    Write(instruction, Broadcast(!buffer                              ? 0
                                 : instruction.Code == ImmAtomicAlloc ? buffer->Counter++
                                                                      : --buffer->Counter));
}

void CThread::MeasureBuffer(const SInstruction& instruction)
{
    const Binding binding = BindingOf(instruction.Operands[1]);
    const auto stride = m_Program.Strides.find(binding);
    if (stride == m_Program.Strides.end()) {
        return ReadTexture(instruction);
    }
    const SBuffer* buffer = FindBuffer(binding);
    const auto bytes = static_cast<uint32_t>(buffer ? buffer->Words.size() * sizeof(uint32_t) : 0);
    // Raw memory is measured in bytes, structured memory in whole elements: 100 bytes at stride 16
    // make 6.
    Write(instruction, Broadcast(stride->second ? bytes / stride->second : bytes));
}

} // namespace Host::Shader
