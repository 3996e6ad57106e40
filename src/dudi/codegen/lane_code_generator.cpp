#include "dudi/codegen/lane_code_generator.h"

#include "dudi/objects/element_declaration.h"
#include "dudi/pipeline/vertex_record.h"

#include <new>

namespace DUDI {

namespace {

using WGFShaderCompilerEncoder::IEncoder;
using WGFShaderCompilerEncoder::JitCodeBlock;

namespace Gpr {
constexpr uint8_t Rax = 0;
constexpr uint8_t Rcx = 1; // the first argument
constexpr uint8_t Rdx = 2; // the second
constexpr uint8_t R8 = 8;  // lane pointers: r8 to r11
constexpr uint8_t R10 = 10;
} // namespace Gpr

constexpr uint32_t kLanes = kBroadcastLanes;
constexpr int32_t kRegisterBytes = 16;
constexpr int32_t kLaneRegisterBytes = 64;
constexpr int32_t kHeaderBytes = kVertexHeaderBytes;
constexpr uint8_t kSplat[kLanes] = {0x00, 0x55, 0xAA, 0xFF};

// Transposes xmm0 to xmm3 (four vectors of four components); the rows come out in xmm1, xmm5, xmm3 and xmm2.
constexpr uint8_t kTransposedRows[4] = {1, 5, 3, 2};

void Transpose4x4(IEncoder& e)
{
    e.MOVAPS(e.Xmm(4), e.Xmm(0));
    e.UNPCKLPS(e.Xmm(4), e.Xmm(1));
    e.UNPCKHPS(e.Xmm(0), e.Xmm(1));
    e.MOVAPS(e.Xmm(5), e.Xmm(2));
    e.UNPCKLPS(e.Xmm(5), e.Xmm(3));
    e.UNPCKHPS(e.Xmm(2), e.Xmm(3));
    e.MOVAPS(e.Xmm(1), e.Xmm(4));
    e.MOVLHPS(e.Xmm(1), e.Xmm(5));
    e.MOVHLPS(e.Xmm(5), e.Xmm(4));
    e.MOVAPS(e.Xmm(3), e.Xmm(0));
    e.MOVLHPS(e.Xmm(3), e.Xmm(2));
    e.MOVHLPS(e.Xmm(2), e.Xmm(0));
}

uint8_t LanePointer(uint32_t lane)
{
    return static_cast<uint8_t>(Gpr::R8 + lane);
}

uint32_t Finish(IEncoder& e, SLaneRoutine& target)
{
    e.RET_NEAR();
    target.Block->Reset();
    if (const uint32_t result = e.Assemble(*target.Block); result != kSuccess) {
        return result;
    }
    target.Entry = reinterpret_cast<uint64_t>(target.Block->GetCode());
    return kSuccess;
}

} // namespace

uint32_t CLaneCodeGenerator::Begin(const SElementDeclaration* declaration, const void* target)
{
    if (!declaration || !target || declaration->ElementCount > kDeclarationRegisters) {
        return kInvalidArgument;
    }
    m_RecordCount = declaration->ElementCount;
    for (uint32_t r = 0; r < kDeclarationRegisters; ++r) {
        m_Used[r] = r < m_RecordCount && declaration->Elements[r].Used;
    }
    return m_Encoder.Get() ? kSuccess : kOutOfMemory;
}

template <typename Write>
uint32_t CLaneCodeGenerator::GenerateRoutine(const SElementDeclaration* declaration, SLaneRoutine* target, Write write)
{
    if (const uint32_t result = Begin(declaration, target); result != kSuccess) {
        return result;
    }
    if (!target->Block) {
        return kOutOfMemory;
    }
    IEncoder& e = *m_Encoder.Get();
    return GenerateGuarded([&] {
        e.Reset(0, 0);
        write(e);
        return Finish(e, *target);
    });
}

uint32_t CLaneCodeGenerator::CompileGather(const SElementDeclaration* declaration, uint32_t elements, uint32_t stride,
                                           SLaneRoutine* target)
{
    return GenerateRoutine(declaration, target, [&](IEncoder& e) {
        for (uint32_t k = 0; k < elements; ++k) {
            for (uint32_t i = 0; i < kLanes; ++i) {
                e.MOV(e.Gpr64(LanePointer(i)),
                      e.MemBaseDisp(Gpr::Rcx, static_cast<int32_t>(8 * (i * elements + k)), 64));
            }
            for (uint32_t r = 0; r < kDeclarationRegisters; ++r) {
                if (!m_Used[r]) {
                    continue;
                }
                const int32_t reg = static_cast<int32_t>(r);
                for (uint32_t i = 0; i < kLanes; ++i) {
                    e.MOVAPS(e.Xmm(static_cast<uint8_t>(i)),
                             e.MemBaseDisp(LanePointer(i), kHeaderBytes + kRegisterBytes * reg, 128));
                }
                Transpose4x4(e);
                for (uint32_t c = 0; c < 4; ++c) {
                    e.MOVAPS(e.MemBaseDisp(Gpr::Rdx, kLaneRegisterBytes * reg + 16 * static_cast<int32_t>(c), 128),
                             e.Xmm(kTransposedRows[c]));
                }
            }
            e.ADD(e.Gpr64(Gpr::Rdx), e.Imm32(stride));
        }
    });
}

uint32_t CLaneCodeGenerator::CompileGatherLane(const SElementDeclaration* declaration, uint32_t elements,
                                               SLaneRoutine* target)
{
    return GenerateRoutine(declaration, target, [&](IEncoder& e) {
        for (uint32_t k = 0; k < elements; ++k) {
            e.MOV(e.Gpr64(Gpr::R8), e.MemBaseDisp(Gpr::Rcx, static_cast<int32_t>(8 * k), 64));
            e.MOV(e.Gpr64(Gpr::R8 + 1), e.MemBaseDisp(Gpr::Rdx, static_cast<int32_t>(8 * k), 64));
            for (uint32_t r = 0; r < m_RecordCount; ++r) {
                if (!m_Used[r]) {
                    continue;
                }
                for (uint32_t c = 0; c < 4; ++c) {
                    if ((declaration->Elements[r].Mask & (1u << c)) == 0) {
                        continue;
                    }
                    const int32_t component = static_cast<int32_t>(4 * r + c);
                    e.MOV(e.Gpr32(Gpr::Rax), e.MemBaseDisp(Gpr::R8, kHeaderBytes + 4 * component, 32));
                    e.MOV(e.MemBaseDisp(Gpr::R8 + 1, component * 4 * static_cast<int32_t>(kLanes), 32),
                          e.Gpr32(Gpr::Rax));
                }
            }
        }
    });
}

uint32_t CLaneCodeGenerator::CompileScatter(const SElementDeclaration* declaration, SLaneRoutine* target)
{
    return GenerateRoutine(declaration, target, [&](IEncoder& e) {
        for (uint32_t i = 0; i < kLanes; ++i) {
            e.MOV(e.Gpr64(LanePointer(i)), e.MemBaseDisp(Gpr::Rcx, static_cast<int32_t>(8 * i), 64));
        }
        e.MOV(e.Gpr64(Gpr::Rdx), e.MemBaseDisp(Gpr::Rcx, static_cast<int32_t>(8 * kLanes), 64));
        for (uint32_t r = 0; r < kDeclarationRegisters; ++r) {
            if (!m_Used[r]) {
                continue;
            }
            const int32_t reg = static_cast<int32_t>(r);
            for (uint32_t c = 0; c < 4; ++c) {
                e.MOVAPS(e.Xmm(static_cast<uint8_t>(c)),
                         e.MemBaseDisp(Gpr::Rdx, kLaneRegisterBytes * reg + 16 * static_cast<int32_t>(c), 128));
            }
            Transpose4x4(e);
            for (uint32_t i = 0; i < kLanes; ++i) {
                e.MOVAPS(e.MemBaseDisp(LanePointer(i), kRegisterBytes * reg, 128), e.Xmm(kTransposedRows[i]));
            }
        }
    });
}

// Lane l's routine writes each used row of n consecutive lane records with lane l's value in every lane.
uint32_t CLaneCodeGenerator::CompileBroadcast(const SElementDeclaration* declaration, uint32_t records,
                                              SBroadcastTargets* targets)
{
    if (const uint32_t result = Begin(declaration, targets); result != kSuccess) {
        return result;
    }
    if (!targets->Blocks[0]) {
        return kOutOfMemory;
    }
    for (uint32_t l = 1; l < kLanes; ++l) {
        delete targets->Blocks[l];
        targets->Blocks[l] = new (std::nothrow) JitCodeBlock;
        if (!targets->Blocks[l]) {
            return kOutOfMemory;
        }
    }
    IEncoder& e = *m_Encoder.Get();
    for (uint32_t l = 0; l < kLanes; ++l) {
        SLaneRoutine target = {targets->Blocks[l], 0};
        const uint32_t result = GenerateGuarded([&] {
            e.Reset(0, 0);
            const uint32_t loop = e.NewLabel();
            const uint32_t done = e.NewLabel();
            e.MOV(e.Gpr64(Gpr::R8), e.MemBaseDisp(Gpr::Rcx, 0, 64));
            e.MOV(e.Gpr64(Gpr::R8 + 1), e.MemBaseDisp(Gpr::Rcx, 32, 64));
            e.MOV(e.Gpr32(Gpr::R10), e.Imm32(records));
            e.TEST(e.Gpr32(Gpr::R10), e.Gpr32(Gpr::R10));
            e.JZ(e.JumpLabel(static_cast<uint16_t>(done)));
            e.BindLabel(loop);
            for (uint32_t r = 0; r < kDeclarationRegisters; ++r) {
                if (!m_Used[r]) {
                    continue;
                }
                for (uint32_t c = 0; c < 4; ++c) {
                    const int32_t row = kLaneRegisterBytes * static_cast<int32_t>(r) + 16 * static_cast<int32_t>(c);
                    e.MOVAPS(e.Xmm(0), e.MemBaseDisp(Gpr::R8 + 1, row, 128));
                    e.SHUFPS(e.Xmm(0), e.Xmm(0), e.Imm8(kSplat[l]));
                    e.MOVAPS(e.MemBaseDisp(Gpr::R8, row, 128), e.Xmm(0));
                }
            }
            e.ADD(e.Gpr64(Gpr::R8), e.Imm32(kLaneRecordBytes));
            e.ADD(e.Gpr64(Gpr::R8 + 1), e.Imm32(kLaneRecordBytes));
            e.DEC(e.Gpr32(Gpr::R10));
            e.JNZ(e.JumpLabel(static_cast<uint16_t>(loop)));
            e.BindLabel(done);
            return Finish(e, target);
        });
        if (result != kSuccess) {
            return result;
        }
        targets->Entries[l] = target.Entry;
    }
    return kSuccess;
}

} // namespace DUDI
