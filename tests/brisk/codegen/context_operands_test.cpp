// Each context-field slot addresses its own binding: the view fields by operand type and part, the shared-memory
// record's fields, the thread-switch words, the callback pointers, the control words by the second stride, and the
// sampler table scaled by its index scale, which must have an index form.
#include "tests/brisk/codegen/frame_only_generator.h"

#include <gtest/gtest.h>

#include <string>

namespace WGFShaderCompiler {
namespace {

using B = ContextBinding;
using WGFShaderCompilerEncoder::CEncoder;

// The two strides differ, so an operand that steps by the wrong one gets a wrong displacement. 8
// is also a scale that an x86 index can encode, which the sampler test needs.
constexpr uint32_t kScale = 8;
constexpr uint32_t kStride2 = 4;

// Every binding a test reads gets a displacement of its own, so that an operand names the binding it was taken from.
uint32_t DisplacementOf(B binding)
{
    // Neighbouring bindings lie 256 bytes apart. The indexed extras in the rows reach at most 5 *
    // 8 = 40, and the record extras 916 and 920 leave remainders of 148 and 152, so no expected
    // sum can be mistaken for another binding's.
    return 0x1000 + 0x100 * static_cast<uint32_t>(binding);
}

class COperandGenerator final : public CFrameOnlyGenerator<1> {
public:
    using CFrameOnlyGenerator<1>::CFrameOnlyGenerator;

    void Place(B binding, uint32_t scale, uint8_t base)
    {
        // Overwrites the entry in the base class's table in the order displacement, scale, second
        // stride, base register. A test can therefore choose values that no real layout has to
        // supply.
        this->m_Bindings->SetEntry(binding, {DisplacementOf(binding), scale, kStride2, base});
    }
};

struct SOperandFixture {
    // Encoder is declared before Generator and so is constructed first. The comma expression then
    // resets it before the generator receives its address.
    SOperandFixture()
        : Encoder(WGFShaderCompilerEncoder::LegacyInstructionTable),
          Generator((Encoder.Reset(0, 0), &Encoder), GeneratorForm::Scalar, 1)
    {
        for (const B binding :
             {B::SrvSizes, B::SrvMemory, B::UavSizes, B::UavMemory, B::SharedMemoryRecord, B::FirstThreadRecord,
              B::ThreadRecordsEnd, B::CurrentThreadRecord, B::ResumeAddress, B::GeometryCallbackContext,
              B::GeometryEmitCallbacks, B::GeometryCutCallbacks, B::MxcsrWords, B::Samplers}) {
            // One binding sits on RSI and the others on RBX, which shows that an operand takes its
            // base from the binding and not from a fixed register.
            Generator.Place(binding, kScale, binding == B::SrvMemory ? Reg::RSI : Reg::RBX);
        }
    }

    CEncoder Encoder;
    COperandGenerator Generator;
};

TEST(ContextOperands, AddressTheBindingOfEachSlot)
{
    SOperandFixture f;
    COperandGenerator& g = f.Generator;
    // In the view rows, type 7 selects the shader-resource bindings and types 30 and 5 the
    // unordered ones; part 3 gives the memory and part 0 the sizes. The last argument adds the
    // second stride, so entry 2 of the memory lies 2 * 8 + 4 = 20 bytes past its binding. Record
    // field 4 and thread word 7 are out of range and fall back to the plain start of their first
    // binding.
    const struct {
        const char* Name;
        Operand Got;
        B Binding;
        int32_t Extra;
        uint32_t Width;
        uint8_t Base = Reg::RBX;
    } rows[] = {
        {"shader-resource memory", g.GetViewFieldOperand(7, 2, 3, 64, 1), B::SrvMemory,
         static_cast<int32_t>(2 * kScale + kStride2), 64, Reg::RSI},
        {"shader-resource size", g.GetViewFieldOperand(7, 1, 0, 32, 0), B::SrvSizes, kScale, 32},
        {"unordered size", g.GetViewFieldOperand(30, 2, 0, 32, 0), B::UavSizes, 2 * kScale, 32},
        {"another type's memory", g.GetViewFieldOperand(5, 0, 3, 64, 0), B::UavMemory, 0, 64},
        {"shared record", g.GetSharedMemoryRecordOperand(0), B::SharedMemoryRecord, 0, 64},
        {"shared record stride", g.GetSharedMemoryRecordOperand(2), B::SharedMemoryRecord, 916, 64},
        {"shared record data", g.GetSharedMemoryRecordOperand(3), B::SharedMemoryRecord, 920, 64},
        {"shared record past its fields", g.GetSharedMemoryRecordOperand(4), B::SharedMemoryRecord, 0, 64},
        {"resume address", g.GetThreadSwitchOperand(3), B::ResumeAddress, 0, 64},
        {"current record", g.GetThreadSwitchOperand(2), B::CurrentThreadRecord, 0, 64},
        {"thread word past the four", g.GetThreadSwitchOperand(7), B::FirstThreadRecord, 0, 64},
        {"callback context", g.GetGeometryCallbackOperand(0, 3), B::GeometryCallbackContext, 0, 64},
        {"emit callback", g.GetGeometryCallbackOperand(1, 2), B::GeometryEmitCallbacks, 2 * kScale, 64},
        {"cut callback", g.GetGeometryCallbackOperand(2, 3), B::GeometryCutCallbacks, 3 * kScale, 64},
        {"double-precision control word", g.GetMxcsrOperand(1), B::MxcsrWords, kStride2, 32},
        {"single-precision control word", g.GetMxcsrOperand(0), B::MxcsrWords, 0, 32},
        {"sampler entry", g.GetSamplerEntryOperand(5), B::Samplers, 5 * kScale, 64},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        ASSERT_NE(row.Got, nullptr);
        EXPECT_TRUE(row.Got->IsMemory());
        // A constant index is already multiplied into the displacement, so the operand needs no
        // index register.
        EXPECT_FALSE(row.Got->IsScaledMemory());
        EXPECT_EQ(row.Got->GetBaseByte(), row.Base);
        EXPECT_EQ(row.Got->GetDisplacement(), static_cast<int32_t>(DisplacementOf(row.Binding)) + row.Extra);
        EXPECT_EQ(row.Got->GetWidth(), row.Width);
    }
    // Only callback slots 0 to 2 have an operand; a caller gets null for any other slot tried
    // here.
    EXPECT_EQ(g.GetGeometryCallbackOperand(3, 0), nullptr);
}

TEST(ContextOperands, ScaleTheSamplerIndexByTheBindingScaleOrRefuse)
{
    SOperandFixture f;
    const Operand scaled = f.Generator.GetSamplerIndexedOperand(Reg::RCX);
    EXPECT_TRUE(scaled->IsScaledMemory());
    // The code is the base-2 logarithm of the scale, as an x86 address encodes it: 8 gives 3.
    EXPECT_EQ(scaled->GetCode(), 3u); // x 8
    EXPECT_EQ(scaled->GetIndexByte(), Reg::RCX);
    EXPECT_EQ(scaled->GetDisplacement(), static_cast<int32_t>(DisplacementOf(B::Samplers)));
    EXPECT_EQ(scaled->GetWidth(), 64u);
    // An x86 index can be scaled by 1, 2, 4 or 8. These values miss in different ways: 12 is no
    // power of two, 16 is one but too large, and 0 is no scale at all.
    for (const uint32_t scale : {12u, 16u, 0u}) {
        SCOPED_TRACE(scale);
        f.Generator.Place(B::Samplers, scale, Reg::RBX);
        try {
            (void)f.Generator.GetSamplerIndexedOperand(Reg::RCX);
            // Reached only when the call returns normally.
            ADD_FAILURE() << "no refusal";
        } catch (const BriskException& refusal) {
            EXPECT_EQ(refusal.Code(), BriskCode::Invalid);
        }
    }
}

} // namespace
} // namespace WGFShaderCompiler
