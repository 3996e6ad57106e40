/*
 * Turns a list of copy descriptors into straight-line x86-64 code that moves or zeroes 32-bit
 * components in up to four destination records. CompileCopyRoutine resets the encoder, has
 * WriteRoutine order the descriptors and queue the moves through CCopyWriter, then assembles the
 * queue and publishes the entry address. The emitted code touches only rax, rcx, rdx, r8 and xmm0,
 * which the Microsoft x64 convention lets a callee overwrite, so it needs no prologue and no stack
 * frame.
 */
#include "dudi/codegen/copy_code_generator.h"

#include "dudi/codegen/encoder_guard.h"

#include "dudi/objects/result_codes.h"
#include "dudi/objects/shader.h"
#include "encoder/encoder.h"

#include <cstring>
#include <set>

namespace DUDI {

namespace {

using WGFShaderCompilerEncoder::COperand;
using WGFShaderCompilerEncoder::IEncoder;

namespace Gpr {
constexpr uint8_t Rax = 0;
constexpr uint8_t Rcx = 1; // the pointer table
constexpr uint8_t Rdx = 2; // the source array
constexpr uint8_t R8 = 8;  // the current destination
} // namespace Gpr

constexpr int32_t kSourcePointer = offsetof(SCopyPointers, Source);
constexpr int32_t kComponentBytes = 4;
constexpr int32_t kEntryComponents = 4;

// Two descriptors count as equal when destination and offset match, whatever their source or
// count, so the set in WriteRoutine drops the later one. Ranges that overlap from different
// offsets are both kept.
struct SDestinationOrder {
    bool operator()(const SCopyDescriptor* a, const SCopyDescriptor* b) const
    {
        return a->Destination != b->Destination ? a->Destination < b->Destination
                                                : a->DestinationOffset < b->DestinationOffset;
    }
};

class CCopyWriter {
public:
    explicit CCopyWriter(IEncoder& e) : m_E(e) {}

    void Emit(const SCopyDescriptor& d)
    {
        const int32_t to = static_cast<int32_t>(d.DestinationOffset);
        // Entry 3, component 2 gives (3 x 4 + 2) x 4 = 56 bytes: the third component of register 1
        // in a vertex record.
        const int32_t from =
            (static_cast<int32_t>(d.SourceEntry) * kEntryComponents + static_cast<int32_t>(d.SourceComponent)) *
            kComponentBytes;
        if (d.Kind == static_cast<uint32_t>(CopyKind::Zero)) {
            Zero(to, d.Count);
        } else {
            Copy(to, from, d.Count);
        }
    }

private:
    const COperand* Target(int32_t offset, uint32_t bits) { return m_E.MemBaseDisp(Gpr::R8, offset, bits); }
    const COperand* Source(int32_t offset, uint32_t bits) { return m_E.MemBaseDisp(Gpr::Rdx, offset, bits); }

    void Copy32(int32_t to, int32_t from)
    {
        m_E.MOV(m_E.Gpr32(Gpr::Rax), Source(from, 32));
        m_E.MOV(Target(to, 32), m_E.Gpr32(Gpr::Rax));
    }

    void Copy64(int32_t to, int32_t from)
    {
        m_E.MOVQ(m_E.Xmm(0), Source(from, 64));
        m_E.MOVQ(Target(to, 64), m_E.Xmm(0));
    }

    void Copy(int32_t to, int32_t from, uint32_t count)
    {
        switch (count) {
        case 1:
            Copy32(to, from);
            break;
        case 2:
            Copy64(to, from);
            break;
        case 3:
            // Three components move as 8 + 4 bytes, so the four bytes behind them in the
            // destination stay untouched.
            Copy64(to, from);
            Copy32(to + 8, from + 8);
            break;
        default:
            // The aligned load faults unless the source address is a multiple of 16, so a copy of
            // four has to start at component 0; the destination may have any alignment.
            m_E.MOVAPS(m_E.Xmm(0), Source(from, 128));
            m_E.MOVUPS(Target(to, 128), m_E.Xmm(0));
            break;
        }
    }

    void Zero(int32_t to, uint32_t count)
    {
        if (count == 1) {
            m_E.XOR(m_E.Gpr32(Gpr::Rax), m_E.Gpr32(Gpr::Rax));
            m_E.MOV(Target(to, 32), m_E.Gpr32(Gpr::Rax));
            return;
        }
        m_E.XORPS(m_E.Xmm(0), m_E.Xmm(0));
        if (count == 4) {
            m_E.MOVUPS(Target(to, 128), m_E.Xmm(0));
            return;
        }
        // Counts 2 and 3 share this 8-byte store; 3 adds the last four bytes.
        m_E.MOVQ(Target(to, 64), m_E.Xmm(0));
        if (count == 3) {
            m_E.MOVSS(Target(to + 8, 32), m_E.Xmm(0));
        }
    }

    IEncoder& m_E;
};

void WriteRoutine(IEncoder& e, const SCopyDescriptorList& list)
{
    std::set<const SCopyDescriptor*, SDestinationOrder> ordered;
    for (uint32_t i = 0; i < list.Count; ++i) {
        ordered.insert(&list.Descriptors[i]);
    }
    e.MOV(e.Gpr64(Gpr::Rdx), e.MemBaseDisp(Gpr::Rcx, kSourcePointer, 64));
    CCopyWriter writer(e);
    // No destination has this value, so the first descriptor always loads r8. Because the set is
    // ordered by destination, each pointer is loaded once.
    uint32_t destination = ~0u;
    for (const SCopyDescriptor* d : ordered) {
        if (d->Destination != destination) {
            destination = d->Destination;
            e.MOV(e.Gpr64(Gpr::R8), e.MemBaseDisp(Gpr::Rcx, static_cast<int32_t>(8 * destination), 64));
        }
        writer.Emit(*d);
    }
}

} // namespace

void SCopyDescriptorList::Clear()
{
    std::memset(Descriptors, 0, sizeof(Descriptors));
    Count = 0;
}

void SCopyDescriptorList::Append(uint32_t destination, uint32_t destinationOffset, uint32_t sourceEntry,
                                 uint32_t sourceComponent, uint32_t count, CopyKind kind)
{
    Descriptors[Count++] = {destination, destinationOffset,          sourceEntry, sourceComponent,
                            count,       static_cast<uint32_t>(kind)};
}

uint32_t CCopyCodeGenerator::CompileCopyRoutine(const SCopyDescriptorList* list, SCopyRoutine& target)
{
    IEncoder* encoder = m_Encoder.Get();
    if (!encoder) {
        return kOutOfMemory;
    }
    const uint32_t result = GenerateGuarded([&] {
        encoder->Reset(0, 0);
        if (list && list->Count != 0) {
            WriteRoutine(*encoder, *list);
        }
        encoder->RET_NEAR();
        target.Code.Reset();
        return encoder->Assemble(target.Code);
    });
    if (result != kSuccess) {
        return result;
    }
    // The address exists only once assembly has succeeded, hence the early return above.
    target.Entry = reinterpret_cast<uint64_t>(target.Code.GetCode());
    return kSuccess;
}

} // namespace DUDI
