/*
 * Records a command batch by hand, together with the kernels, state and buffers it refers to, and
 * runs it on a CGpu so that a test can look at the pixels. The constructor fills the allocations
 * and records the fixed state for one generation, Draw appends vertices and a primitive command,
 * and Execute runs what has been recorded. Commands refer to memory by its index in m_Memory, and
 * Put, Get and Pixel reach it by the same index. Data and draws therefore have to be in place
 * before Execute, and results are read after it.
 */
#pragma once

#include "host/gpu/floats.h"
#include "host/gpu/gpu.h"
#include "kernel_builder.h"

namespace Host::Gpu::Testing {

using Dwords = std::vector<uint32_t>;
using Position = std::array<float, 4>;

// A hand-built batch that draws into 4 by 4 pixels of four floats. Each pixel receives its interpolated position.
class CBatchRig {
public:
    // Starts at 1 because entry 0 of m_Memory stays empty, and a tag with allocation 0 names no
    // buffer of the rig.
    enum Allocation : uint32_t { Fence = 1, Dynamic, Kernels, Vertices, Target, Depth, Results, AllocationCount };
    static constexpr uint32_t kSide = 4;
    // Offsets into Dynamic, except kPixelKernel, which is into Kernels. The first three are
    // multiples of 64, so bit 0 is free for the flag the commands add, as in kBlend | 1. Their
    // state stays zero unless a test puts something there.
    static constexpr uint32_t kBlend = 0x40, kDepthStencil = 0x80, kCalculator = 0xC0, kViewport = 0x100,
                              kDepthRange = 0x140, kPixelKernel = 0x400;

    explicit CBatchRig(Generation generation)
        : Options{.Generation = generation}, m_Welk(generation == Generation::Welk)
    {
        for (uint32_t index = Fence; index < AllocationCount; ++index) {
            const auto bytes = std::make_shared<std::vector<uint8_t>>(4096);
            m_Memory[index] = {bytes, *bytes};
        }
        // Three scales, then three offsets: x from -1 to 1 becomes 2x + 2, so 0 to 4 pixels, and y
        // = 1 lands on row 0 because its scale is negative.
        Put<float>(Dynamic, kViewport, {2, -2, 1, 2, 2, 0});
        Put<float>(Dynamic, kDepthRange, {0, 1});
        WriteKernels();
        Add({0x69040000, 0x680B0001, 0xE1010001, Dynamic << 16, Kernels});
        Command(0x6101, 10);
        Add({0xF8FF0002, Target << 16 | 2, 0, 1});
        // Sizes are stored less one: 3 and 3 for 4 by 4 pixels, and 63 for rows of 64 bytes, four
        // pixels of 16 bytes, which is the spacing Pixel reads by.
        Add({1 << 29, 0, m_Welk ? 3 << 19 | 3 << 6 : 3u << 16 | 3, 63u << (m_Welk ? 3 : 0), 0, 0, 0, 0});
        Add({0xF8FE0000, 1 << 16 | 1, 0x40});
        Command(0x7809, 7, {1 << 25, 0x22220000, 1 << 25, 0x11110000, 1 << 25, 0x11110000});
        Command(0x7810, 6, {0, 0, 0, 1 << 20 | 2 << 11, 1});
        Command(0x7811, 7);
        Command(0x7812, 4, {0, 1u << 31 | 3 << 27});
        Command(0x7818, 2, {1});
        Command(0x7900, 4, {0, 3 << 16 | 3});
        Command(0x790D, 3);
        Command(0x7815, m_Welk ? 5 : 7);
        Command(0x7817, m_Welk ? 5 : 7);
        m_Welk ? AddWelkState() : AddRyssState();
    }

    // Nothing checks the range: offset plus the size of the values must stay within the
    // allocation's 4096 bytes.
    template <typename T>
    void Put(Allocation allocation, uint32_t offset, const std::vector<T>& values)
    {
        std::memcpy(&m_Memory[allocation].Bytes[offset], values.data(), values.size() * sizeof(T));
    }

    template <typename T>
    T Get(Allocation allocation, uint32_t offset) const
    {
        return m_Memory[allocation].Load<T>(offset, "a result");
    }

    Position Pixel(uint32_t x, uint32_t y) const { return Get<Position>(Target, (y * kSide + x) * sizeof(Position)); }

    void Add(const Dwords& dwords) { Commands.insert(Commands.end(), dwords.begin(), dwords.end()); }

    // The length counts the header, whose low bits hold it less two, so it must be at least 2. The
    // body is padded with zeros, or cut, to fit: Command(0x7818, 2, {1}) adds 0x78180000 and 1.
    void Command(uint32_t code, uint32_t length, Dwords body = {})
    {
        body.resize(length - 1);
        Add({code << 16 | (length - 2)});
        Add(body);
    }

    // Goes directly before the command with the same code, and names the allocation that command
    // uses.
    void Tag(uint32_t code, Allocation allocation, uint32_t offset) { Command(0x8000 | code, 3, {allocation, offset}); }

    // Each draw's vertices follow those of earlier draws, so a second triangle starts at byte 48,
    // and all draws together have room for 256 vertices. Predication changes only the Ryss header.
    void Draw(uint32_t topology, const std::vector<Position>& vertices, bool predicated = false)
    {
        const auto count = static_cast<uint32_t>(vertices.size());
        Put(Vertices, m_VertexBytes, vertices);
        Command(0xF808, 4, {Vertices, 16 * count, m_VertexBytes});
        // Ryss takes the buffer's place only from an entry that marks it as modified (bit 14).
        Command(0x7808, 5, {m_Welk ? 16u : 16u | 1u << 14});
        m_VertexBytes += 16 * count;
        LastDraw = static_cast<uint32_t>(4 * Commands.size());
        Add(m_Welk ? Dwords{0x7B000004 | topology << 10} : Dwords{predicated ? 0x7B000105u : 0x7B000005u, topology});
        Add({count, 0, 1, 0, 0});
    }

    // Each call makes a new CGpu and starts from the first command, so a second call repeats the
    // earlier draws.
    void Execute(const Observer& observer = {})
    {
        const std::span bytes(reinterpret_cast<const uint8_t*>(Commands.data()), 4 * Commands.size());
        CGpu(Options, Counts).Execute({bytes, m_Memory}, observer);
    }

    // The recorded commands are already encoded for the constructor's generation, so changing
    // Generation here later would not match them.
    SOptions Options;
    SCounts Counts;
    uint32_t LastDraw = 0; // the byte offset of the latest draw's primitive command
    Dwords Commands = {0x00030AEB, 0, 0, 0};

private:
    void WriteKernels()
    {
        const auto message = [&](uint32_t index, Type type = Type::UD, uint32_t byte = 0) {
            return m_Welk ? Register(2, 1 + index, type, byte) : Grf(112 + index, type, byte);
        };
        const auto finish = [&](SharedFunction target, uint32_t descriptor) {
            return Op(Opcode::Send, 8, {}, message(0), Imm(1u << 31 | descriptor))
                .Function(static_cast<uint32_t>(target));
        };
        std::vector<SCode> vertex;
        std::vector<SCode> pixel;
        for (uint32_t i = 0; i < 4; ++i) {
            vertex.push_back(Op(Opcode::Mov, 8, message(i), Grf(i)).NoMask());
            // Each channel's plane takes 16 bytes, two to a register: channel 3 reads register 5
            // from byte 16.
            pixel.push_back(Op(Opcode::Plane, 8, message(i, Type::F), Grf(4 + i / 2, Type::F, 16 * (i % 2)).Scalar(),
                               Grf(2, Type::F)));
        }
        // Has to follow the loop, whose move into message 0 would overwrite this dword.
        vertex.push_back(Op(Opcode::Mov, 1, message(0, Type::UD, 20), Imm(0xFF00)).NoMask());
        vertex.push_back(finish(SharedFunction::Urb, Lengths(4, 0, true) | (m_Welk ? 0xC400 : 0xC000)));
        pixel.push_back(finish(SharedFunction::RenderCache, Lengths(4, 0) | 12u << (m_Welk ? 13 : 14) | 0x1400));
        Put(Kernels, 0, vertex);
        // The vertex kernel starts at 0 and must end before kPixelKernel.
        Put(Kernels, kPixelKernel, pixel);
    }

    // Both generations cull anticlockwise triangles, and have one attribute and a float depth buffer.
    void AddWelkState()
    {
        // Two commands of four dwords, written out because their headers have bits set between the
        // code and the length, which Command leaves clear.
        Add({0x78011002, 0, 0, 0x20, 0x780D1802, 0, kViewport, kDepthRange});
        Command(0x7805, 3, {24});
        Command(0x780E, 4, {kBlend | 1, kDepthStencil | 1, kCalculator | 1});
        Command(0x7813, 20, {1 << 22 | 1 << 11 | 1 << 4, 2, 3 << 29, 1 << 11 | 8});
        Command(0x7814, 9, {kPixelKernel, 0, 0, 1u << 31 | 4 << 16, 1 << 19 | 1, 1 << 20 | 1 << 10});
        Tag(0x7905, Depth, 0);
        Command(0x7905, 7, {1 << 29 | 1 << 18 | 127, 0, 3 << 19 | 3 << 6});
        Tag(0x790E, {}, 0);
        Command(0x790E, 3);
    }

    void AddRyssState()
    {
        // A URB of 256 KB, whose first 16 KB hold the pushed constants.
        Add({0x11000001, 0xB020, 32 << 1});
        Add({0x782A0000, 0x20, 0x78210000, kViewport, 0x78230000, kDepthRange, 0x78300000, 2 << 25 | 32});
        Add({0x78240000, kBlend | 1, 0x78250000, kDepthStencil | 1, 0x780E0000, kCalculator | 1});
        Command(0x781B, 7);
        Command(0x781C, 4);
        Command(0x781D, 6);
        Command(0x781E, 3);
        Command(0x7813, 7, {2, 3 << 29, 1 << 11 | 8});
        Command(0x781F, 14, {1 << 22 | 1 << 11 | 1 << 4});
        Command(0x7814, 3, {1u << 31 | 1 << 29 | 1 << 11});
        Command(0x7820, 8, {kPixelKernel, 0, 0, 1 << 10 | 1, 4 << 16});
        // Codes depend on the generation: 0x7805 describes the depth buffer here, while
        // AddWelkState uses 0x7905 for that and 0x7805 for another command.
        Tag(0x7805, Depth, 0);
        Command(0x7805, 7, {1 << 29 | 1 << 28 | 1 << 18 | 127, 0, 3 << 18 | 3 << 4});
        Tag(0x7806, {}, 0);
        Command(0x7806, 3);
    }

    bool m_Welk;
    std::vector<SMemory> m_Memory{AllocationCount};
    uint32_t m_VertexBytes = 0;
};

} // namespace Host::Gpu::Testing
