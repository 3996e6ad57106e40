// The format of the context record through which compiled code reaches everything it works on, and its description.
// The record has three 64-byte aligned sections: the instance head (0), the field block (1), whose first 256 bytes
// are the lane-mask table, and the thread data (2). The nine static layouts, one per family and width, are what the
// code generators bind and the context wrappers fill; a different placement breaks generated code.
#pragma once

#include <cstdint>
#include <vector>

namespace WGFShaderCompiler {

enum class FieldKind : uint32_t {
    Data = 0,                // size bytes inline
    Pointer = 1,             // 8 bytes, stored as given
    Section0Reservation = 2, // the u32 offset of a block reserved in section 0
    DefaultedPointer = 3,    // a pointer that Build sets to its default value
};

inline constexpr uint32_t kNoFieldNumber = 0xFFFFFFFF;
inline constexpr uint32_t kNoFirstOffset = 0xFFFFFFFF;
inline constexpr uint32_t kSectionAlignment = 64;
inline constexpr uint32_t kLaneMaskTableSize = 256;
inline constexpr uint32_t kSectionCount = 3;

// Bytes of one register (four components of w 32-bit lanes) at width w.
constexpr uint32_t RegisterSize(uint32_t width)
{
    return 16 * width;
}

// The fixed part of the instance head, before the family's own section-0 allocations.
constexpr uint32_t InstanceHeadSize(uint32_t width)
{
    return width == 1 ? 4288 : width == 4 ? 4320 : width == 8 ? 4384 : 0;
}

// Words of the instance head.
struct InstanceHead {
    static constexpr uint32_t FieldBlock = 0;
    static constexpr uint32_t ThreadData = 8;
    static constexpr uint32_t ThreadDataCopy = 16;
    static constexpr uint32_t ThreadDataEnd = 24;
    // A signed 64-bit count that generated code lowers by one at the head of every loop, each pass included, and that
    // returns the call to its caller when lowering it overflows: the caller arms it with INT64_MIN plus the passes it
    // allows (see loop_allowance.h). A record that nobody arms starts at 0 and never reaches the end.
    static constexpr uint32_t LoopAllowance = 56;
    static constexpr uint32_t ThreadGroupId = 4224; // x, y, z, each a w-lane value
};

struct SFieldRecord {
    uint32_t Offset = 0; // within section 1
    uint32_t Size = 0;
    uint32_t Kind = 0; // FieldKind
    uint32_t Number = kNoFieldNumber;
    uint64_t DefaultValue = 0;
    uint64_t ElementSize = 0;     // the size for data fields, 8 for pointers
    uint64_t ComponentStride = 0; // bytes between components of the field; 0 without components
};

struct SSectionDescriptor {
    uint32_t Alignment = kSectionAlignment;
    uint32_t Size = 0;
};

class ShaderContextLayout {
public:
    ShaderContextLayout();

    void Init(uint32_t width);
    void ResizeFields(uint32_t count);
    SFieldRecord& AddField(uint32_t number, uint32_t kind, uint32_t size, uint32_t alignment);
    void AddPointerRange(uint32_t first, uint32_t last, const char* name, bool alignFirst, bool isTable);
    void AddArrayRange(uint32_t first, uint32_t last, const char* name, uint32_t size, bool alignFirst,
                       uint32_t stride);
    // Reserve size bytes at the end of the section; alignment 0 means none. Returns the offset.
    uint32_t AllocateInSection0(uint32_t size, uint32_t alignment);
    uint32_t AllocateInSection2(uint32_t size, uint32_t alignment);
    void SetThreadDataSize(uint32_t size);

    [[nodiscard]] uint32_t GetSectionSize(int32_t section) const;
    // The first allocation's offset, or the section size when nothing was allocated.
    [[nodiscard]] uint32_t GetSectionFirstOffset(int32_t section) const;
    [[nodiscard]] uint32_t GetFieldCount() const { return static_cast<uint32_t>(m_Fields.size()); }
    // Unchecked: the number must be below the field count.
    [[nodiscard]] const SFieldRecord& GetField(uint32_t number) const { return m_Fields[number]; }
    [[nodiscard]] uint32_t GetSimdWidth() const { return m_Width; }
    void GetThreadGroupDims(uint32_t& x, uint32_t& y, uint32_t& z) const;
    void SetThreadGroupDims(uint32_t x, uint32_t y, uint32_t z);
    [[nodiscard]] uint32_t GetLastField() const { return m_LastField; }

    // Makes the range operations print each field they add.
    void SetTrace(bool trace) { m_Trace = trace; }

private:
    uint32_t Allocate(uint32_t section, uint32_t size, uint32_t alignment);

    SSectionDescriptor m_Sections[kSectionCount];
    uint32_t m_FirstOffsets[kSectionCount];
    std::vector<SFieldRecord> m_Fields;
    uint32_t m_Width = 1;
    uint32_t m_ThreadGroupDims[3] = {1, 1, 1};
    uint32_t m_LastField = 0;
    bool m_Trace = false;
};

// The three families of context: graphics stages 0 to 4 (and the pipeline's built-in shaders), compute, stage 7.
enum class ContextFamily : uint32_t { Cloaking = 0, Compute = 1, Tyx = 2 };

// Offsets of a static layout's extra allocations, published beside it. A family that lacks one keeps kNoFirstOffset.
struct SLayoutOffsets {
    uint32_t RegisterFileOffset = kNoFirstOffset;    // section 2: the block of 8200 registers
    uint32_t ScratchOffset = kNoFirstOffset;         // section 0: five registers
    uint32_t AuxWordOffset = kNoFirstOffset;         // section 0
    uint32_t LargeBlockOffset = kNoFirstOffset;      // section 0, compute
    uint32_t SmallBlockOffset = kNoFirstOffset;      // section 0, compute
    uint32_t NestedRecordOffset = kNoFirstOffset;    // section 0: the nested graphics context's record
    uint32_t ThreadDataFirstOffset = kNoFirstOffset; // section 2, compute
    uint32_t MxcsrOffset = kNoFirstOffset;           // section 0: the two 32-bit floating-point control words
};

inline constexpr uint32_t kRegisterFileRegisters = 8200;
inline constexpr uint32_t kScratchRegisters = 5;
inline constexpr uint32_t kComputeLargeBlockSize = 32784;
inline constexpr uint32_t kComputeSmallBlockSize = 1904;

// Builds the nine static layouts, Cloaking 1, 4, 8, Compute 1, 4, 8, Tyx 1, 4, 8, exactly once per process; a second
// caller waits until the first has finished.
void BuildStaticLayouts();

// The static layout and its offsets; valid once BuildStaticLayouts has run. Width 1, 4 or 8.
[[nodiscard]] const ShaderContextLayout& GetLayout(ContextFamily family, uint32_t width);
[[nodiscard]] const SLayoutOffsets& GetLayoutOffsets(ContextFamily family, uint32_t width);
// Section starts of a contiguous record of the static layout: 0, align64(size 0), align64(size 0) + align64(size 1);
// 0 for any other section.
[[nodiscard]] uint32_t GetSectionStart(ContextFamily family, uint32_t width, uint32_t section);

// Field numbers of the three families' static layouts: the first number of each range.
struct TyxField {
    static constexpr uint32_t InputBuffer = 0;     // 32
    static constexpr uint32_t ConstantBuffer = 32; // 15
    static constexpr uint32_t OutputBuffer = 47;
    static constexpr uint32_t ZeroBuffer = 48;    // 16
    static constexpr uint32_t CbSize = 64;        // 15
    static constexpr uint32_t Uav = 79;           // 8
    static constexpr uint32_t UavTransposed = 87; // 8
    static constexpr uint32_t UavSize = 95;       // 8
    static constexpr uint32_t UavMem = 103;       // 8
    static constexpr uint32_t Icb = 111;
    static constexpr uint32_t Count = 112;
};

struct ComputeField {
    static constexpr uint32_t ConstantBuffer = 0;        // 15
    static constexpr uint32_t ZeroBuffer = 15;           // 16
    static constexpr uint32_t Resource = 31;             // 129, the last always empty
    static constexpr uint32_t SamplerBuffer = 160;       // 16
    static constexpr uint32_t Uav = 176;                 // 8
    static constexpr uint32_t UavSize = 184;             // 8
    static constexpr uint32_t UavMem = 192;              // 8
    static constexpr uint32_t UavCounter = 200;          // 8
    static constexpr uint32_t SrvSize = 208;             // 128
    static constexpr uint32_t SrvMem = 336;              // 128
    static constexpr uint32_t CbSize = 464;              // 15
    static constexpr uint32_t InterfaceBuffer = 479;     // 256
    static constexpr uint32_t InterfaceThisBuffer = 735; // 256
    static constexpr uint32_t SampleCoord = 991;
    static constexpr uint32_t Icb = 992;
    static constexpr uint32_t Count = 993;
};

struct CloakingField {
    static constexpr uint32_t InputBuffer = 0;     // 32
    static constexpr uint32_t ConstantBuffer = 32; // 15
    static constexpr uint32_t OutputBuffer = 47;   // 33, the last also the aux buffer
    static constexpr uint32_t AuxBuffer = 79;
    static constexpr uint32_t ZeroBuffer = 80;           // 16
    static constexpr uint32_t Resource = 96;             // 129, the last always empty
    static constexpr uint32_t SrvSize = 225;             // 128
    static constexpr uint32_t SrvMem = 353;              // 128
    static constexpr uint32_t SamplerBuffer = 481;       // 16
    static constexpr uint32_t CbSize = 497;              // 15
    static constexpr uint32_t InterfaceBuffer = 512;     // 256
    static constexpr uint32_t InterfaceThisBuffer = 768; // 256
    static constexpr uint32_t GsThisCallback = 1024;
    static constexpr uint32_t GsEmitCallback = 1025; // 4
    static constexpr uint32_t GsCutCallback = 1029;  // 5
    static constexpr uint32_t SampleCoord = 1034;
    static constexpr uint32_t PrimitiveId = 1035;
    static constexpr uint32_t Domain = 1036;
    static constexpr uint32_t QuadMask = 1037;
    static constexpr uint32_t Icb = 1038;
    static constexpr uint32_t Count = 1039;
};

} // namespace WGFShaderCompiler
