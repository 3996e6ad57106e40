// The shader contexts as the pipeline sees them: what a new context of every stage and width holds, where each
// operation stores, the nested graphics contexts, the compute context's thread data and every way creation fails.
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/code_container.h"
#include "brisk/interface/sampled_texture.h"
#include "brisk/interface/shader_context.h"
#include "brisk/interface/shader_context_layout.h"
#include "tests/brisk/front/contexts/record_words.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace WGFShaderCompiler;
using ContextTest::Word;
using ContextTest::Word32;

namespace {

// Creates shader contexts for each stage and SIMD width and inspects the raw memory that the
// pipeline and generated code would read. CFields turns a field number into an address: the first
// word of a context record points to a field block, and the layout of the family and width gives
// the offset inside it. The SFamilyNumbers tables and the rows of kStoreCases hold the expected
// field numbers, and the tests act through IShaderContext and then read back through CFields.
// Context releases what CreateShaderContext returned when it leaves scope. Later tests cover
// nested records, compute thread data and failing creation.
struct SContextRelease {
    void operator()(IShaderContext* context) const { context->Release(); }
};
using Context = std::unique_ptr<IShaderContext, SContextRelease>;

struct SCodeContainerRelease {
    void operator()(ICodeContainer* container) const { container->Release(); }
};

ContextFamily FamilyOf(int32_t stage)
{
    // Stages 0 to 4 share the graphics layout, which is the Cloaking family here. Any other number
    // would land there too, so callers pass only stages that can be created.
    return stage == 5 ? ContextFamily::Compute : stage == 7 ? ContextFamily::Tyx : ContextFamily::Cloaking;
}

// Reads a context's fields by number, through the record's own field-block word.
class CFields {
public:
    // The instance picks the record only. The layout depends on family and width, so fields of a
    // compute context read the same through each of its instances.
    CFields(IShaderContext& context, int32_t stage, uint32_t instance = 0)
        : m_Record(context.GetContextRecord(instance)), m_Layout(GetLayout(FamilyOf(stage), context.GetSimdWidth())),
          m_Width(context.GetSimdWidth())
    {
    }
    // Takes a bare record, for nested contexts, which are reached by address and have no
    // IShaderContext to ask for a width.
    CFields(uint8_t* record, ContextFamily family, uint32_t width)
        : m_Record(record), m_Layout(GetLayout(family, width)), m_Width(width)
    {
    }

    uint8_t* Record() const { return m_Record; }
    // The block address is read from the record at each call and not cached, so a CFields made
    // before an operation still sees what that operation stored.
    uint8_t* At(uint32_t field) const { return reinterpret_cast<uint8_t*>(Word(m_Record)) + Offset(field); }
    uint32_t Offset(uint32_t field) const { return m_Layout.GetField(field).Offset; }
    uint64_t Pointer(uint32_t field) const { return Word(At(field)); }
    // The index counts 32-bit words from the start of the field, so index 1 of a 4-lane field lies
    // 4 bytes in.
    uint32_t Value(uint32_t field, uint32_t index) const { return Word32(At(field) + 4 * index); }
    // Whether every lane of a w-lane field holds value.
    bool AllLanes(uint32_t field, uint32_t value, uint32_t lanes = 0) const
    {
        // A lanes argument of 0 stands for the context's own width, so the default checks as many
        // words as the field has lanes.
        for (uint32_t lane = 0; lane < (lanes ? lanes : m_Width); ++lane) {
            if (Value(field, lane) != value) {
                return false;
            }
        }
        return true;
    }
    // The four 8-lane bounds of a view field.
    std::vector<uint32_t> Bounds(uint32_t field) const
    {
        // A view field holds 32 words, four bounds of 8 equal lanes, whatever the context's width.
        // If the lanes of a bound differ, the result is empty and so compares unequal to any
        // expected list of four.
        std::vector<uint32_t> values;
        for (uint32_t k = 0; k < 4; ++k) {
            for (uint32_t lane = 0; lane < 8; ++lane) {
                if (Value(field, k * 8 + lane) != Value(field, k * 8)) {
                    return {};
                }
            }
            values.push_back(Value(field, k * 8));
        }
        return values;
    }

private:
    uint8_t* m_Record;
    const ShaderContextLayout& m_Layout;
    uint32_t m_Width;
};

// Whether `address` holds the marker register: 0xBAD0BAD0 to 0xBAD3BAD3 by component, in every lane.
bool IsMarker(uint64_t address, uint32_t width)
{
    // Components lie one after another, each with all its lanes. At width 4, component 2 of lane 1
    // is word 2 * 4 + 1 = 9, 36 bytes in, and has to read 0xBAD2BAD2. The address must point to 16
    // * width readable bytes.
    const auto* words = reinterpret_cast<const uint8_t*>(address);
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t lane = 0; lane < width; ++lane) {
            if (Word32(words + (c * width + lane) * 4) != 0xBAD0BAD0 + c * 0x00010001) {
                return false;
            }
        }
    }
    return true;
}

bool IsZeros(uint64_t address, uint32_t bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(address);
    for (uint32_t i = 0; i < bytes; ++i) {
        if (data[i] != 0) {
            return false;
        }
    }
    return true;
}

// These are 0 - 1, 0 - 2, 0 - 3 and 0 - 4 wrapped to 32 bits. A bound structured view of 64
// elements gives 63, 62, 61 and 60 by the same steps, so an unbound slot looks like one with no
// elements.
const std::vector<uint32_t> kUnboundBounds = {0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC};

constexpr uint32_t kWidths[] = {1, 4, 8};

// Field numbers of the three families as the pipeline and generated code know them.
struct SFamilyNumbers {
    // Passed to CFields, which derives the family from it. One stage stands for the whole family:
    // kGraphics names stage 1 but is used for stages 0 to 4.
    int32_t Stage;
    uint32_t FirstInput; // kNone without
    uint32_t MainOutput;
    uint32_t ZeroBuffer;
    uint32_t Resource;
    uint32_t SrvSize;
    uint32_t SrvMem;
    uint32_t SamplerBuffer;
    uint32_t CbPointer;
    uint32_t CbSize;
    uint32_t InterfaceBuffer;
    uint32_t InterfaceThis;
    uint32_t SampleCoord;
    uint32_t Icb;
};
// Marks a field that the family does not have. It must be tested before use, because adding an
// index to it would wrap round to a small, valid field number.
constexpr uint32_t kNone = 0xFFFFFFFF;

const SFamilyNumbers kStage7 = {7, 0, 47, 48, kNone, kNone, kNone, kNone, 32, 64, kNone, kNone, kNone, 111};
const SFamilyNumbers kCompute = {5, kNone, kNone, 15, 31, 208, 336, 160, 0, 464, 479, 735, 991, 992};
// Arrays sit back to back, so a number can be checked against its neighbours: 15 constant buffers
// from 32 end at 46, just before the main output at 47, and 128 view bounds from 225 end at 352,
// just before the view addresses at 353.
const SFamilyNumbers kGraphics = {1, 0, 47, 80, 96, 225, 353, 481, 32, 497, 512, 768, 1034, 1038};

void ExpectNewContext(IShaderContext& context, const SFamilyNumbers& family, uint32_t w)
{
    const CFields fields(context, family.Stage);
    EXPECT_EQ(context.GetSimdWidth(), w);
    if (family.FirstInput != kNone) {
        // Inputs nobody has set point to the marker register and not to null, so the pointer can
        // be followed and the values show that the input was missing.
        for (uint32_t i = 0; i < 32; ++i) {
            EXPECT_TRUE(IsMarker(fields.Pointer(family.FirstInput + i), w)) << "input " << i;
        }
        EXPECT_TRUE(IsMarker(fields.Pointer(family.MainOutput), w));
    }
    // The table pointer holds the marker's address, though it hands out no field address.
    EXPECT_TRUE(IsMarker(fields.Pointer(family.Icb), w));
    // There is one zero buffer for each lane, and each spans a whole register of 16 * w bytes.
    for (uint32_t lane = 0; lane < w; ++lane) {
        EXPECT_TRUE(IsZeros(fields.Pointer(family.ZeroBuffer + lane), 16 * w)) << "zero buffer " << lane;
    }
    // A width of 1 has a single zero buffer, so the field after it must not repeat its address.
    if (w == 1) {
        EXPECT_NE(fields.Pointer(family.ZeroBuffer + 1), fields.Pointer(family.ZeroBuffer));
    }
    for (uint32_t i = 0; i < 15; ++i) {
        // Constant buffers differ from inputs: an unbound one is a null pointer with size 0 in
        // every lane.
        EXPECT_EQ(fields.Pointer(family.CbPointer + i), 0u) << "constant buffer " << i;
        EXPECT_TRUE(fields.AllLanes(family.CbSize + i, 0)) << "constant buffer size " << i;
    }
    if (family.Resource != kNone) {
        // The entry past the last slot too.
        EXPECT_TRUE(IsZeros(reinterpret_cast<uint64_t>(fields.At(family.Resource + 128)), 16));
        for (uint32_t i = 0; i < 128; ++i) {
            EXPECT_TRUE(IsZeros(reinterpret_cast<uint64_t>(fields.At(family.Resource + i)), 16)) << i;
            EXPECT_EQ(fields.Bounds(family.SrvSize + i), kUnboundBounds) << i;
            EXPECT_EQ(fields.Pointer(family.SrvMem + i), 0u) << i;
        }
        for (uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(fields.Pointer(family.SamplerBuffer + i), 0u) << "sampler " << i;
        }
        // An interface value takes 4 bytes a lane and a this entry 16 bytes a lane, hence the two
        // lengths.
        for (uint32_t k = 0; k < 256; ++k) {
            EXPECT_TRUE(IsZeros(reinterpret_cast<uint64_t>(fields.At(family.InterfaceBuffer + k)), 4 * w)) << k;
            EXPECT_TRUE(IsZeros(reinterpret_cast<uint64_t>(fields.At(family.InterfaceThis + k)), 16 * w)) << k;
        }
        uint8_t* sites = context.GetSampleCoordRecords();
        // This assertion leaves only ExpectNewContext when it fails, and the caller's loop goes on
        // to the next stage.
        ASSERT_NE(sites, nullptr);
        EXPECT_EQ(fields.Pointer(family.SampleCoord), reinterpret_cast<uint64_t>(sites));
        for (uint32_t site = 0; site < 32; ++site) {
            // A site takes 352 bytes: four parts of 76 bytes fill the first 304, and the shared
            // words follow. The checks inside a part are at 68 and 72, so for part 3 they fall on
            // bytes 296 and 300.
            const uint8_t* record = sites + 352 * site;
            for (uint32_t part = 0; part < 4; ++part) {
                EXPECT_EQ(Word32(record + 76 * part + 68), 1u) << site;
                EXPECT_EQ(record[76 * part + 72], 0) << site;
            }
            EXPECT_EQ(Word32(record + 304), 0u);
            EXPECT_EQ(Word32(record + 308), 1u);
            for (uint32_t at : {312u, 320u, 328u, 336u}) {
                EXPECT_EQ(Word(record + at), 0u) << site << " at " << at;
            }
            EXPECT_EQ(Word32(record + 344), 0u);
        }
    }
}

TEST(ShaderContexts, ANewContextOfEveryStageAndWidthHoldsItsStartValues)
{
    for (uint32_t w : kWidths) {
        // Stage 6 is left out because it cannot be created; the test of failing creation covers
        // it.
        for (int32_t stage : {0, 1, 2, 3, 4, 5, 7}) {
            SCOPED_TRACE(testing::Message() << "stage " << stage << " w" << w);
            const Context context(CreateShaderContext(stage, w, 2));
            ASSERT_NE(context, nullptr);
            ExpectNewContext(*context, stage == 5 ? kCompute : stage == 7 ? kStage7 : kGraphics, w);
        }
    }
}

TEST(ShaderContexts, Stage7HasOnlyItsOwnFields)
{
    const Context context(CreateShaderContext(7, 4, 0));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetSampleCoordRecords(), nullptr);
    EXPECT_EQ(context->GetPrimitiveIdField(), nullptr);
    EXPECT_EQ(context->GetDomainField(), nullptr);
    EXPECT_EQ(context->GetInterfaceThisField(), nullptr);
    EXPECT_EQ(context->GetQuadMaskField(), nullptr);
    // Without thread data to build, a stage-7 context accepts a null container. A compute context
    // answers Invalid to the same call.
    EXPECT_EQ(context->ApplyCodeContainer(nullptr), 0);
    const CFields fields(*context, 7);
    EXPECT_EQ(context->GetInputBufferField(), fields.At(0));
    // Eight view slots are spread over four arrays, so slot i is found at 79 + i, 87 + i, 95 + i
    // and 103 + i.
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(fields.Pointer(79 + i), 0u);
        EXPECT_EQ(fields.Bounds(95 + i), kUnboundBounds);
        EXPECT_EQ(fields.Pointer(103 + i), 0u);
        EXPECT_EQ(fields.Pointer(87 + i), 0u);
    }
    // Group ids have no place in a stage-7 record.
    std::memset(context->GetContextRecord(0) + 4224, 0x11, 12);
    // The bytes were filled with a pattern beforehand, because a fresh zero could not show whether
    // the call had written there.
    const uint32_t id[3] = {1, 2, 3};
    context->SetThreadGroupId(id, 0);
    EXPECT_EQ(Word32(context->GetContextRecord(0) + 4224), 0x11111111u);
}

// A view of 64 elements at a known address.
DUDI::SampledTexture View(uint32_t structureStride)
{
    // Fields not named here, RecordWord among them, are zeroed.
    DUDI::SampledTexture view = {};
    view.ElementCount = 64;
    view.StructureStride = structureStride;
    view.BaseAddress = 0x0000123400005678;
    return view;
}

struct SStoreCase {
    const char* Name;
    int32_t Stage;
    uint32_t Width;
    // Act works on a new context and Holds then reads the same one, so the rows do not depend on
    // their order.
    std::function<void(IShaderContext&)> Act;
    std::function<bool(const CFields&)> Holds;
};

// The stride decides the step between bounds: 64 elements at stride 0 give 60, 56, 52 and 48, and
// at stride 12 they give 63, 62, 61 and 60. Contexts store the address of a view, so both views
// live at namespace scope and outlast every context.
const DUDI::SampledTexture kRawView = View(0);
const DUDI::SampledTexture kStructuredView = View(12);
const uint64_t kExtraWord = 0x4000000041400000;
// The two halves differ and neither is zero, so a store that kept only 32 bits would not compare
// equal.
constexpr uint64_t kBig = 0x123456789ABCDEF0;

const std::vector<SStoreCase> kStoreCases = {
    {"stage 7 input through its alias", 7, 4, [](IShaderContext& c) { c.SetInputBufferAlias(5, 0xA5); },
     [](const CFields& f) { return f.Pointer(5) == 0xA5; }},
    {"stage 7 main output", 7, 1, [](IShaderContext& c) { c.SetMainOutputBufferAlias(0xB6); },
     [](const CFields& f) { return f.Pointer(47) == 0xB6; }},
    {"stage 7 constant buffer", 7, 8, [](IShaderContext& c) { c.SetConstantBuffer(3, 0xC7, 4096); },
     [](const CFields& f) { return f.Pointer(35) == 0xC7 && f.AllLanes(67, 4096); }},
    {"stage 7 immediate constants keep all 64 bits", 7, 4, [](IShaderContext& c) { c.SetIcbValueAlias(kBig); },
     [](const CFields& f) { return f.Pointer(111) == kBig; }},
    {"stage 7 unordered-access view", 7, 4, [](IShaderContext& c) { c.SetUnorderedAccessView(2, &kRawView); },
     [](const CFields& f) {
         // Slot 2 lands on 79 + 2, 95 + 2, 103 + 2 and 87 + 2. The first is the address of the
         // view object, the last two the address of its data.
         return f.Pointer(81) == reinterpret_cast<uint64_t>(&kRawView) &&
                f.Bounds(97) == std::vector<uint32_t>{60, 56, 52, 48} && f.Pointer(105) == kRawView.BaseAddress &&
                f.Pointer(89) == kRawView.BaseAddress;
     }},
    {"compute constant buffer", 5, 4, [](IShaderContext& c) { c.SetConstantBuffer(3, 0xC8, 4096); },
     [](const CFields& f) { return f.Pointer(3) == 0xC8 && f.AllLanes(467, 4096, 4); }},
    {"compute immediate constants keep all 64 bits", 5, 8, [](IShaderContext& c) { c.SetIcbValue(kBig); },
     [](const CFields& f) { return f.Pointer(992) == kBig; }},
    {"compute shader resource", 5, 1, [](IShaderContext& c) { c.SetShaderResource(4, &kStructuredView, &kExtraWord); },
     [](const CFields& f) {
         // A resource entry is two words: the view's address, then the word passed along with it.
         // Slot 4 is entry 31 + 4, with bounds at 208 + 4 and the data address at 336 + 4.
         return f.Pointer(35) == reinterpret_cast<uint64_t>(&kStructuredView) && Word(f.At(35) + 8) == kExtraWord &&
                f.Bounds(212) == std::vector<uint32_t>{63, 62, 61, 60} && f.Pointer(340) == kStructuredView.BaseAddress;
     }},
    {"compute unordered-access view", 5, 4, [](IShaderContext& c) { c.SetUnorderedAccessView(7, &kRawView); },
     [](const CFields& f) {
         // The fourth array differs from stage 7: here it holds the address of the view's
         // RecordWord, where stage 7 holds the data address again.
         return f.Pointer(183) == reinterpret_cast<uint64_t>(&kRawView) &&
                f.Bounds(191) == std::vector<uint32_t>{60, 56, 52, 48} && f.Pointer(199) == kRawView.BaseAddress &&
                f.Pointer(207) == reinterpret_cast<uint64_t>(&kRawView.RecordWord);
     }},
    {"compute unbound unordered-access view", 5, 4,
     [](IShaderContext& c) {
         // The slot is bound first, so the values checked below must come from unbinding and
         // cannot be left from creation.
         c.SetUnorderedAccessView(3, &kRawView);
         c.SetUnorderedAccessView(3, nullptr);
     },
     [](const CFields& f) {
         return f.Pointer(179) == 0 && f.Bounds(187) == kUnboundBounds && f.Pointer(195) == 0 && f.Pointer(203) == 0;
     }},
    {"compute sampler", 5, 4, [](IShaderContext& c) { c.SetSampler(6, 0xD9); },
     [](const CFields& f) { return f.Pointer(166) == 0xD9; }},
    {"compute interface values from the first field on", 5, 4,
     [](IShaderContext& c) {
         const uint32_t values[3] = {7, 8, 9};
         c.SetInterfaceValues(9, values, 3);
     },
     [](const CFields& f) {
         // The first argument, 9, does not shift the target: the values fill fields 479 to 481,
         // each repeated in every lane, and 482 keeps its start value.
         return f.AllLanes(479, 7) && f.AllLanes(480, 8) && f.AllLanes(481, 9) && f.AllLanes(482, 0);
     }},
    {"graphics last input", 1, 4, [](IShaderContext& c) { c.SetInputBuffer(31, 0xE1); },
     [](const CFields& f) { return f.Pointer(31) == 0xE1; }},
    {"graphics aux buffer", 2, 4, [](IShaderContext& c) { c.SetAuxBufferAlias(0xE2); },
     [](const CFields& f) { return f.Pointer(79) == 0xE2; }},
    {"graphics second aux buffer", 2, 4, [](IShaderContext& c) { c.SetAuxBuffer2Alias(0xE3); },
     [](const CFields& f) { return f.Pointer(79) == 0xE3; }},
    {"graphics output buffers", 3, 8,
     [](IShaderContext& c) {
         // Output n is field 47 + n, so output 5 is field 52 and output 32, the last, is field 79.
         // Field 79 is also where both aux buffer calls store.
         c.SetOutputBufferAlias(5, 0xE4);
         c.SetOutputBuffer(32, 0xE5);
     },
     [](const CFields& f) { return f.Pointer(52) == 0xE4 && f.Pointer(79) == 0xE5; }},
    {"graphics main output", 4, 1, [](IShaderContext& c) { c.SetMainOutputBufferAlias(0xE6); },
     [](const CFields& f) { return f.Pointer(47) == 0xE6; }},
    {"graphics constant buffer", 0, 8, [](IShaderContext& c) { c.SetConstantBuffer(14, 0xE7, 7); },
     [](const CFields& f) { return f.Pointer(46) == 0xE7 && f.AllLanes(511, 7); }},
    {"graphics immediate constants keep all 64 bits", 1, 1, [](IShaderContext& c) { c.SetIcbValue(kBig); },
     [](const CFields& f) { return f.Pointer(1038) == kBig; }},
    {"graphics last shader resource without a word", 1, 4,
     [](IShaderContext& c) { c.SetShaderResource(127, &kRawView, nullptr); },
     [](const CFields& f) {
         // Slot 127 is the last: 96 + 127 = 223, 225 + 127 = 352 and 353 + 127 = 480. With no word
         // passed, the second word of the entry reads 0.
         return f.Pointer(223) == reinterpret_cast<uint64_t>(&kRawView) && Word(f.At(223) + 8) == 0 &&
                f.Bounds(352) == std::vector<uint32_t>{60, 56, 52, 48} && f.Pointer(480) == kRawView.BaseAddress;
     }},
    {"graphics sampler", 1, 4, [](IShaderContext& c) { c.SetSampler(15, 0xE8); },
     [](const CFields& f) { return f.Pointer(496) == 0xE8; }},
    {"graphics geometry callbacks", 2, 4,
     [](IShaderContext& c) {
         const uint64_t callbacks[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
         c.SetGeometryCallbacks(callbacks);
     },
     [](const CFields& f) {
         // Callback k holds k + 1, so a swapped or shifted entry is noticed.
         for (uint32_t k = 0; k < 10; ++k) {
             if (f.Pointer(1024 + k) != k + 1) {
                 return false;
             }
         }
         return true;
     }},
    {"graphics interface values", 1, 8,
     [](IShaderContext& c) {
         // There are 256 interface values, so 300 have to be cut off at field 767. Field 768
         // begins the this entries, and a 257th value would overwrite it.
         std::vector<uint32_t> values(300, 0x99);
         c.SetInterfaceValues(0, values.data(), 300);
     },
     [](const CFields& f) { return f.AllLanes(512, 0x99) && f.AllLanes(767, 0x99) && f.Value(768, 0) == 0; }},
    {"graphics interface values of count 0", 1, 4,
     [](IShaderContext& c) {
         const uint32_t value = 5;
         c.SetInterfaceValues(0, &value, 0);
     },
     [](const CFields& f) { return f.AllLanes(512, 0); }},
    {"indices past a range change nothing", 1, 4,
     [](IShaderContext& c) {
         // Each index is the first one past its range. Unchecked, input 32 would overwrite
         // constant buffer 0 at field 32, sampler 16 the size of constant buffer 0 at 481 + 16 =
         // 497, and output 33 the first zero buffer at 47 + 33 = 80.
         c.SetInputBuffer(32, 0xF1);
         c.SetConstantBuffer(15, 0xF2, 3);
         c.SetSampler(16, 0xF3);
         c.SetOutputBuffer(33, 0xF4);
     },
     [](const CFields& f) {
         return f.Pointer(32) == 0 && f.Pointer(47) != 0xF1 && f.AllLanes(497, 0) && f.Pointer(481) == 0 &&
                f.Pointer(80) != 0xF4;
     }},
};

TEST(ShaderContexts, EachOperationStoresInItsFamilysFields)
{
    for (const SStoreCase& row : kStoreCases) {
        const Context context(CreateShaderContext(row.Stage, row.Width, 1));
        ASSERT_NE(context, nullptr) << row.Name;
        row.Act(*context);
        // The fields are read through instance 0, which every context has.
        EXPECT_TRUE(row.Holds(CFields(*context, row.Stage))) << row.Name;
    }
}

TEST(ShaderContexts, GettersHandOutTheirFields)
{
    for (uint32_t w : kWidths) {
        const Context graphics(CreateShaderContext(2, w, 1));
        const CFields g(*graphics, 2);
        // These getters return the address of the field itself and not the value stored in it,
        // hence the comparison with At and not with Pointer.
        EXPECT_EQ(graphics->GetPrimitiveIdField(), g.At(1035));
        EXPECT_EQ(graphics->GetDomainField(), g.At(1036));
        EXPECT_EQ(graphics->GetQuadMaskField(), g.At(1037));
        EXPECT_EQ(graphics->GetInterfaceThisField(), g.At(768));
        EXPECT_EQ(graphics->GetInputBufferField(), g.At(0));
        graphics->SetConstantBuffer(9, 0xAB, 1);
        EXPECT_EQ(graphics->GetConstantBuffer(9), 0xABu);
        // Index 15 is one past the last constant buffer and reads as 0, not as the main output
        // that follows in field 47.
        EXPECT_EQ(graphics->GetConstantBuffer(15), 0u);
        EXPECT_EQ(graphics->ApplyCodeContainer(nullptr), 0);

        const Context compute(CreateShaderContext(5, w, 3));
        const CFields c(*compute, 5);
        EXPECT_EQ(compute->GetInterfaceThisField(), c.At(735));
        // A compute context has no inputs, and its field 0 is constant buffer 0.
        EXPECT_EQ(compute->GetInputBufferField(), nullptr);
        EXPECT_EQ(compute->GetPrimitiveIdField(), nullptr);
        EXPECT_EQ(compute->GetDomainField(), nullptr);
        EXPECT_EQ(compute->GetQuadMaskField(), nullptr);
        compute->SetConstantBuffer(2, 0xCD, 1);
        EXPECT_EQ(compute->GetConstantBuffer(2), 0xCDu);
        // Operations without a compute field change nothing.
        compute->SetInputBuffer(0, 0xEE);
        compute->SetOutputBuffer(0, 0xEE);
        compute->SetMainOutputBuffer(0xEE);
        // Field 0 is constant buffer 0 here, the place a store by graphics numbers would hit.
        // Buffer 2 was set above and does not touch it.
        EXPECT_EQ(c.Pointer(0), 0u);
    }
}

TEST(ShaderContexts, NestedContextsAreWiredToTheScratchAreaAndSeeResourceZero)
{
    for (uint32_t w : kWidths) {
        SCOPED_TRACE(w);
        const Context graphics(CreateShaderContext(1, w, 1));
        const Context compute(CreateShaderContext(5, w, 3));
        // Entry 0 is the graphics record and entries 1 to 3 are the compute instances. The two
        // lists run in step, so each push to one needs a push to the other.
        std::vector<uint8_t*> owners = {graphics->GetContextRecord(0)};
        std::vector<ContextFamily> families = {ContextFamily::Cloaking};
        // The parameter of a compute context is its number of instances, one per participating thread.
        for (uint32_t instance = 0; instance < 3; ++instance) {
            ASSERT_NE(compute->GetContextRecord(instance), nullptr) << instance;
            owners.push_back(compute->GetContextRecord(instance));
            families.push_back(ContextFamily::Compute);
        }
        // The resources are set after the owners were collected, so the checks below show that a
        // later binding still reaches nested records that already exist.
        graphics->SetShaderResource(0, &kRawView, &kExtraWord);
        graphics->SetShaderResource(1, &kStructuredView, nullptr);
        compute->SetShaderResource(0, &kStructuredView, &kExtraWord);
        std::vector<uint8_t*> nestedRecords;
        for (size_t n = 0; n < owners.size(); ++n) {
            // The offsets differ by family and width, so they are looked up for each owner. They
            // count from the record itself and not from its field block.
            const SLayoutOffsets& offsets = GetLayoutOffsets(families[n], w);
            auto* nested = reinterpret_cast<uint8_t*>(Word(owners[n] + offsets.NestedRecordOffset));
            ASSERT_NE(nested, nullptr);
            nestedRecords.push_back(nested);
            // A nested record uses the graphics layout even when its owner is a compute context.
            const CFields fields(nested, ContextFamily::Cloaking, w);
            const uint64_t scratch = reinterpret_cast<uint64_t>(owners[n] + offsets.ScratchOffset);
            // The scratch area starts with the nested output, and the nested input 0 follows one
            // register later, at 16 * 4 = 64 bytes for width 4. Input 1 is not wired and still
            // points to the marker.
            EXPECT_EQ(fields.Pointer(47), scratch) << n;
            EXPECT_EQ(fields.Pointer(0), scratch + 16 * w) << n;
            EXPECT_TRUE(IsMarker(fields.Pointer(1), w)) << n;
            const DUDI::SampledTexture* expected = n == 0 ? &kRawView : &kStructuredView;
            EXPECT_EQ(fields.Pointer(96), reinterpret_cast<uint64_t>(expected)) << n;
            // The routine that runs there takes its minimum from the caller's scratch area, never slot 0's.
            EXPECT_EQ(Word(fields.At(96) + 8), 0u) << n;
            EXPECT_EQ(fields.Pointer(97), 0u) << "resource 1 reached a nested context " << n;
        }
        // Each thread needs a nested record of its own, since each is wired to its owner's scratch
        // area.
        EXPECT_NE(nestedRecords[1], nestedRecords[2]);
        // The compute instances share one field block.
        EXPECT_EQ(Word(owners[1]), Word(owners[3]));
    }
}

// A compiled compute shader's layout: its group and nine registers of thread data a thread.
std::unique_ptr<ICodeContainer, SCodeContainerRelease> ComputeContainer(uint32_t w, uint32_t x, uint32_t y,
                                                                        uint32_t registers)
{
    std::unique_ptr<ICodeContainer, SCodeContainerRelease> container(CreateCodeContainer());
    // The layout is a reference into the container, and the assignment copies the family's layout
    // into it. The group size and registers set next therefore change this container only.
    ShaderContextLayout& layout = *container->GetLayout();
    layout = GetLayout(ContextFamily::Compute, w);
    layout.SetThreadGroupDims(x, y, 1);
    // One block serves w threads, so at width 4 nine registers take 9 * 16 * 4 = 576 bytes.
    layout.AllocateInSection2(registers * 16 * w, 32);
    return container;
}

TEST(ShaderContexts, ComputeTakesTheCompiledThreadLayoutAndSurvivesRunningOutOfMemory)
{
    const Context context(CreateShaderContext(5, 4, 2));
    ASSERT_NE(context, nullptr);
    auto first = ComputeContainer(4, 8, 2, 9);
    // The group of 8 by 2 has 16 threads, which is 4 blocks at width 4.
    ASSERT_EQ(context->ApplyCodeContainer(first.get()), 0);
    const uint32_t id[3] = {3, 0, 5};
    context->SetThreadGroupId(id, 1);
    uint8_t* head = context->GetContextRecord(1);
    const auto* data = reinterpret_cast<const uint8_t*>(Word(head + 8));
    // The word at 24 marks the end of the thread data: 4 blocks of 9 registers of 64 bytes, 2304
    // bytes after the start.
    EXPECT_EQ(Word(head + 24), Word(head + 8) + 4 * 9 * 64);
    // Thread 9 (x 1, y 1): block 2, lane 1, dispatch x 25, index 9.
    EXPECT_EQ(Word32(data + 2 * 576 + (4 * 4 + 1) * 4), 25u);
    // Thread 9 is 1 * 8 + 1, and its dispatch x is 3 * 8 + 1 = 25. Inside its block, components 4
    // and 8 are read, which are the first components of registers 1 and 2, each at lane 1.
    EXPECT_EQ(Word32(data + 2 * 576 + (8 * 4 + 1) * 4), 9u);

    auto larger = ComputeContainer(4, 16, 4, 20);
    {
        // The first allocation is refused, after the context already holds thread data from the
        // smaller layout.
        const ::Test::CFailingAllocation failure(0);
        EXPECT_EQ(context->ApplyCodeContainer(larger.get()), BriskCode::OutOfMemory);
        EXPECT_TRUE(failure.Struck());
    }
    EXPECT_EQ(Word(head + 8), 0u) << "the head kept the address of freed thread data";
    // Both calls run while the head has no thread data and must return without following the null
    // address.
    context->SetThreadGroupId(id, 1);
    context->ResetThreadData(1);
    // The same container is applied again, so the failed attempt must have left the context able
    // to take it.
    ASSERT_EQ(context->ApplyCodeContainer(larger.get()), 0);
    context->SetThreadGroupId(id, 1);
    // The group of 16 by 4 has 64 threads in 16 blocks, and 16 * 20 * 64 gives 20480 bytes.
    EXPECT_EQ(Word(head + 24), Word(head + 8) + 16 * 20 * 64);
    EXPECT_EQ(context->ApplyCodeContainer(nullptr), BriskCode::Invalid);
}

TEST(ShaderContexts, AGraphicsContextTakesTheGroupIdOfItsOneThread)
{
    const Context context(CreateShaderContext(3, 4, 1));
    uint8_t* head = context->GetContextRecord(0);
    const uint32_t id[3] = {6, 7, 8};
    context->SetThreadGroupId(id, 0);
    // The three components lie 16 bytes apart, one register of 4 lanes each, and offset 12 is the
    // last lane. Finding the id there shows that it was stored beyond lane 0.
    EXPECT_EQ(Word32(head + 4224 + 12), 6u);
    EXPECT_EQ(Word32(head + 4224 + 16 + 12), 7u);
    EXPECT_EQ(Word32(head + 4224 + 32 + 12), 8u);
    const auto* registers = reinterpret_cast<const uint8_t*>(Word(head + 8));
    EXPECT_EQ(Word32(registers + 0), 0u);
    // With a single thread in the group, the dispatch id equals the group id, so components 4 to 6
    // read 6, 7 and 8. Components 0 and 8, the position in the group and the thread's index, stay
    // 0.
    EXPECT_EQ(Word32(registers + (4 * 4) * 4), 6u);
    EXPECT_EQ(Word32(registers + (5 * 4) * 4), 7u);
    EXPECT_EQ(Word32(registers + (6 * 4) * 4), 8u);
    EXPECT_EQ(Word32(registers + (8 * 4) * 4), 0u);
}

// In a process that has made no compiler, the first context still finds its layout built. The test runs in a process
// of its own, where no other test has built the layouts.
TEST(ShaderContexts, TheFirstContextOfAProcessBuildsTheLayouts)
{
    // This style runs the test binary again for the child, where a plain fork would inherit
    // layouts built by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            IShaderContext* context = CreateShaderContext(1, 4, 1);
            const bool built = context && IsMarker(CFields(*context, 1).Pointer(0), 4);
            std::exit(built ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ShaderContexts, CreationFailsWithNullForWhatItCannotMake)
{
    struct SCase {
        int32_t Stage;
        uint32_t Width;
        uint32_t Parameter;
    };
    // The rows cover unknown stages, widths other than 1, 4 and 8, and two instance counts for
    // compute: none, and 0x40000000, which is 2^30.
    for (const SCase& row : {SCase{6, 4, 1}, SCase{8, 4, 1}, SCase{-1, 4, 1}, SCase{1, 2, 1}, SCase{7, 16, 1},
                             SCase{5, 4, 0}, SCase{5, 1, 0x40000000}}) {
        IShaderContext* context = CreateShaderContext(row.Stage, row.Width, row.Parameter);
        EXPECT_EQ(context, nullptr) << row.Stage << " " << row.Width << " " << row.Parameter;
        // Reached only when the expectation above failed; releasing here keeps that failure from
        // adding a leak.
        if (context) {
            context->Release();
        }
    }
}

// Refuses each allocation of a creation in turn: every refusal gives null and leaves nothing behind (the leak
// checker of the sanitizer build sees what is left).
TEST(ShaderContexts, EveryRefusedAllocationOfACreationGivesNull)
{
    // The layouts are built up front, so the refusals below hit the context's own allocations and
    // not those of the layouts.
    BuildStaticLayouts();
    for (int32_t stage : {1, 5, 7}) {
        // Each round refuses a later allocation until one round finishes without meeting its
        // refusal. If a creation made 5 allocations, rounds 0 to 4 would give null and round 5
        // would succeed and end the loop.
        for (size_t failing = 0;; ++failing) {
            // Bounds the loop in case the refusal is struck in every round.
            ASSERT_LT(failing, 100u) << stage;
            IShaderContext* context;
            bool struck;
            {
                // The refusal covers the creation alone. It ends before the assertions, which may
                // allocate for their messages.
                const ::Test::CFailingAllocation failure(failing);
                context = CreateShaderContext(stage, 4, 2);
                struck = failure.Struck();
            }
            if (!struck) {
                ASSERT_NE(context, nullptr) << stage;
                context->Release();
                break;
            }
            EXPECT_EQ(context, nullptr) << stage << " refusing allocation " << failing;
        }
    }
}

} // namespace
