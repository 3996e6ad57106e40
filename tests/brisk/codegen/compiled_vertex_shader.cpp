/*
 * Compiles a shader's tokens into one chosen form of machine code and runs that code on the
 * calling thread. CompileShader is the common first step, and a nonzero result from it ends the
 * work before a context is created. A compute run then binds its views and calls the entry once
 * for each thread group, while CStageShader keeps the container and the context so that one
 * compile can serve several runs. RunVertexShader adds registers for each lane on top of that.
 * Each run sets kPipelineMxcsr around the generated code and puts the caller's value back
 * afterwards.
 */
#include "tests/brisk/codegen/compiled_vertex_shader.h"

#include "brisk/front/bytecode_parser.h"
#include "brisk/interface/code_container.h"
#include "brisk/interface/compiler.h"
#include "brisk/interface/sampled_texture.h"
#include "brisk/interface/shader_context.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <xmmintrin.h>

namespace Test {

namespace {

using namespace WGFShaderCompiler;
namespace Ref = Host::Shader;

constexpr uint32_t kRegisters = 32;
constexpr int32_t kVertexStage = 1;
static_assert(kVertexStage == static_cast<int32_t>(ShaderStage::Vertex));

constexpr SCodeGenerationForm kForms[] = {
    {"scalar-sse2", CodeGenKind::Scalar, 1, CpuLevel::Sse2},
    {"scalar-sse41", CodeGenKind::Scalar, 1, CpuLevel::Sse41},
    {"scalar-avx", CodeGenKind::Scalar, 1, CpuLevel::Avx},
    {"packed-sse2", CodeGenKind::Packed, 1, CpuLevel::Sse2},
    {"packed-sse41", CodeGenKind::Packed, 1, CpuLevel::Sse41},
    {"packed-avx", CodeGenKind::Packed, 1, CpuLevel::Avx},
    {"soa-sse2", CodeGenKind::StructureOfArrays, 4, CpuLevel::Sse2},
    {"soa-sse41", CodeGenKind::StructureOfArrays, 4, CpuLevel::Sse41},
    {"soa-avx", CodeGenKind::StructureOfArrays, 4, CpuLevel::Avx},
    {"soa8-avx", CodeGenKind::StructureOfArrays, 8, CpuLevel::Avx},
};

// WidthOneForm finds an entry by position, so the order is fixed: level 1 is SSE2, 2 is SSE4.1 and
// 3 is AVX.
constexpr SCodeGenerationForm kWidthOneForms[] = {
    {"scalar-sse2", CodeGenKind::Scalar, 1, CpuLevel::Sse2},
    {"scalar-sse41", CodeGenKind::Scalar, 1, CpuLevel::Sse41},
    {"scalar-avx", CodeGenKind::Scalar, 1, CpuLevel::Avx},
};

// The entries differ in one feature bit, so results that differ between them point at constant
// folding.
constexpr SFolding kFoldings[] = {
    {"folded", kDefaultFeatureBits},
    {"unfolded", kDefaultFeatureBits & ~FeatureBit::ConstantFolding},
};

using Entry = void ZOQ_MS_ABI (*)(uint8_t* context);

// Kept out of line so that nothing of the caller's frame is held across the call of a function of the other
// convention.
[[gnu::noinline]] void RunEntry(const uint8_t* code, uint8_t* record)
{
    reinterpret_cast<Entry>(code)(record);
}

// The null check serves the destructor of CStageShader, which calls this directly, also after a
// failed compile that made no context.
struct SReleaser {
    template <typename T>
    void operator()(T* object) const
    {
        if (object) {
            object->Release();
        }
    }
};
template <typename T>
using Owned = std::unique_ptr<T, SReleaser>;

} // namespace

// The storage has one extra word for each lane, which leaves room to move the start up to a
// multiple of the vector size, 4 * lanes bytes. With 8 lanes and an address 16 past such a
// multiple, (32 - 16) % 32 = 16 bytes, so 4 of the 8 spare words are skipped. The outer remainder
// turns a full 32 into 0 when the address is already aligned.
CLaneRegisters::CLaneRegisters(uint32_t lanes) : m_Lanes(lanes), m_Storage(kRegisters * 4 * lanes + lanes)
{
    const auto address = reinterpret_cast<uintptr_t>(m_Storage.data());
    const uintptr_t bytes = 4 * lanes;
    m_Words = m_Storage.data() + ((bytes - address % bytes) % bytes) / 4;
}

void CLaneRegisters::Set(uint32_t lane, const Ref::Registers& registers)
{
    for (uint32_t r = 0; r < kRegisters; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            // The lanes of one component are neighbours, as a vector load wants them. With 4
            // lanes, component 1 of register 1 in lane 2 is word 4 * (4 * 1 + 1) + 2 = 22. Get
            // must use the same formula.
            m_Words[m_Lanes * (4 * r + c) + lane] = registers[r][c];
        }
    }
}

Ref::Registers CLaneRegisters::Get(uint32_t lane) const
{
    Ref::Registers registers{};
    for (uint32_t r = 0; r < kRegisters; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            registers[r][c] = m_Words[m_Lanes * (4 * r + c) + lane];
        }
    }
    return registers;
}

std::span<const SCodeGenerationForm> CodeGenerationForms()
{
    // The environment is read once, on the first call that succeeds, and later changes to it have
    // no effect. A throw leaves the static unset, so the next call tries again and throws again
    // for the same name.
    static const std::span<const SCodeGenerationForm> chosen = [] {
        const char* name = std::getenv("ZOQ_FUZZ_FORM");
        if (!name) {
            return std::span<const SCodeGenerationForm>(kForms);
        }
        for (const SCodeGenerationForm& form : kForms) {
            if (std::string_view(form.Name) == name) {
                // The span points into the static table, so it stays valid after the lambda
                // returns.
                return std::span<const SCodeGenerationForm>(&form, 1);
            }
        }
        // A typo must not quietly run every form.
        throw std::invalid_argument(std::string("ZOQ_FUZZ_FORM names no form: ") + name);
    }();
    return chosen;
}

bool RunsOnThisProcessor(const SCodeGenerationForm& form)
{
    switch (form.Level) {
    case CpuLevel::Sse2:
        return true;
    case CpuLevel::Sse41:
        return __builtin_cpu_supports("sse4.1");
    // A level other than the two above is taken to need AVX.
    default:
        return __builtin_cpu_supports("avx");
    }
}

const SCodeGenerationForm& WidthOneForm(uint32_t level)
{
    // The level must be 1 to 3; it is not checked here.
    return kWidthOneForms[level - 1];
}

std::span<const SFolding> Foldings()
{
    return kFoldings;
}

namespace {

// Null outside a CScopedSamplingRoutines scope, and separate for each thread: a scope on one
// thread does not affect compiles on another.
thread_local ICompilerCallbacks* t_SamplingRoutines = nullptr;

} // namespace

// The earlier pointer is kept, so scopes can nest as long as they end in reverse order on the
// thread that opened them. The routines must outlive the scope, since only their address is held.
CScopedSamplingRoutines::CScopedSamplingRoutines(ICompilerCallbacks& routines) : m_Previous(t_SamplingRoutines)
{
    t_SamplingRoutines = &routines;
}

CScopedSamplingRoutines::~CScopedSamplingRoutines()
{
    t_SamplingRoutines = m_Previous;
}

// Lets a caller tell a form that cannot be used here from a real failure: a result such as
// BriskCode::Invalid is not a refusal of the form.
bool IsRefusalOfTheForm(int32_t result)
{
    return result == BriskCode::FormUnsupported || result == BriskCode::CpuLevelUnsupported;
}

int32_t CompileShader(const Ref::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                      ICodeContainer* container, const RecordEdit& edit)
{
    DUDI::CBytecodeParser parser;
    uint32_t count = 0;
    EXPECT_EQ(parser.Parse(shader.Tokens.data(), static_cast<uint32_t>(shader.Tokens.size()), &count), DUDI::kParseOk);
    if (edit) {
        // The edit works on the parsed records before the compiler sees them, so a test can
        // compile records that the tokens alone would not give.
        edit(parser.GetRecords(), count);
    }
    const Owned<ICompiler> compiler(CreateCompiler(t_SamplingRoutines));
    CompileOptions options;
    options.SetSimdWidth(form.Lanes);
    options.SetCpuLevel(form.Level);
    // The kind is forced, so a shader that the form cannot carry comes back as a refusal code for
    // the caller to sort out.
    options.SetOption(OptionKey::ForcedForm, static_cast<int32_t>(ToNumber(form.Kind)));
    options.SetOption(OptionKey::FeatureBits, static_cast<int32_t>(featureBits));
    return compiler->Compile(container, parser.GetRecords(), count, static_cast<uint32_t>(shader.GetStage()), &options);
}

namespace {

void BindConstantBuffers(IShaderContext& context, std::map<uint32_t, std::vector<Ref::Vector>>& buffers)
{
    for (auto& [slot, elements] : buffers) {
        // The context gets a bare address and a count of vectors, not bytes. The elements must not
        // be resized or freed until the last run is over.
        context.SetConstantBuffer(slot, reinterpret_cast<uint64_t>(elements.data()),
                                  static_cast<uint32_t>(elements.size()));
    }
}

// The word that a typed atomic past the end of its view works on: it reads as 0 each time, and nothing keeps it.
thread_local uint32_t t_OutsideElement = 0;

// The address routine of a typed view of one word an element: element x, or the outside word.
uint32_t* ZOQ_MS_ABI TypedElementAddress(const DUDI::SampledTexture* record, const uint32_t* coordinates)
{
    // The comparison is unsigned, so x = -1 arrives as 0xFFFFFFFF and gets the outside word too.
    // The count of a typed record is in words, the unit that the pointer below steps by.
    if (coordinates[0] >= record->ElementCount) {
        t_OutsideElement = 0;
        return &t_OutsideElement;
    }
    return reinterpret_cast<uint32_t*>(record->BaseAddress) + coordinates[0];
}

// The record points straight at the caller's words, so stores by the shader appear there, and the
// vector must keep its size during the run.
DUDI::SampledTexture ViewRecordOf(const SComputeView& view)
{
    DUDI::SampledTexture record{};
    record.BaseAddress = reinterpret_cast<uint64_t>(view.Words->data());
    const auto bytes = static_cast<uint32_t>(view.Words->size() * 4);
    // The unit of the count depends on the kind of view. For 64 bytes, a typed view has 16
    // elements, a stride of 12 gives 5 structures with the last 4 bytes left out, and a raw view
    // has 64.
    record.ElementCount = view.Typed ? bytes / 4 : view.Stride ? bytes / view.Stride : bytes;
    record.StructureStride = view.Stride;
    if (view.Typed) {
        record.AddressRoutine = reinterpret_cast<DUDI::ViewRoutine>(&TypedElementAddress);
    }
    return record;
}

} // namespace

int32_t RunComputeShader(const Ref::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                         const Ref::SResources& constants, const std::map<uint32_t, SComputeView>& resources,
                         const std::map<uint32_t, SComputeView>& unorderedViews, std::array<uint32_t, 3> groups,
                         uint32_t& mxcsrAfter)
{
    const Owned<ICodeContainer> container(CreateCodeContainer());
    const int32_t result = CompileShader(shader, form, featureBits, container.get());
    // On this path mxcsrAfter keeps what the caller put in it.
    if (result != 0) {
        return result;
    }
    const Owned<IShaderContext> context(CreateShaderContext(ToNumber(ShaderStage::Compute), form.Lanes, 1));
    EXPECT_EQ(context->ApplyCodeContainer(container.get()), 0);
    std::map<uint32_t, std::vector<Ref::Vector>> buffers = constants.ConstantBuffers;
    BindConstantBuffers(*context, buffers);
    // The context is given the address of each record. A map does not move its entries when more
    // are added, whereas a growing vector would leave the earlier addresses dangling.
    std::map<uint32_t, DUDI::SampledTexture> records;
    for (const auto& [slot, view] : resources) {
        records[slot] = ViewRecordOf(view);
        context->SetShaderResource(slot, &records[slot], nullptr);
    }
    std::map<uint32_t, DUDI::SampledTexture> unorderedRecords;
    for (const auto& [slot, view] : unorderedViews) {
        unorderedRecords[slot] = ViewRecordOf(view);
        context->SetUnorderedAccessView(slot, &unorderedRecords[slot]);
    }
    context->SetIcbValue(container->GetConstantData());
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(kPipelineMxcsr);
    for (uint32_t z = 0; z < groups[2]; ++z) {
        for (uint32_t y = 0; y < groups[1]; ++y) {
            for (uint32_t x = 0; x < groups[0]; ++x) {
                const uint32_t group[3] = {x, y, z};
                // The group id must be set before each call of the entry. One call runs all
                // threads of the group, so groups {2, 1, 3} make 6 calls on the same context.
                context->SetThreadGroupId(group, 0);
                RunEntry(container->GetCode(), context->GetContextRecord(0));
            }
        }
    }
    // Read before the caller's value is restored, so that a test can see what the generated code
    // left in the register.
    mxcsrAfter = _mm_getcsr();
    _mm_setcsr(saved);
    return 0;
}

CStageShader::CStageShader(const Ref::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                           const Ref::SResources& resources, const RecordEdit& edit)
    : m_Container(CreateCodeContainer()), m_Constants(resources.ConstantBuffers)
{
    m_Result = CompileShader(shader, form, featureBits, m_Container, edit);
    // No context exists after a failed compile, so Result must be checked for 0 before Run is
    // called.
    if (m_Result != 0) {
        return;
    }
    m_Code.assign(m_Container->GetCode(), m_Container->GetCode() + m_Container->GetCodeSize());
    m_Context = CreateShaderContext(static_cast<uint32_t>(shader.GetStage()), form.Lanes, 1);
    EXPECT_EQ(m_Context->ApplyCodeContainer(m_Container), 0);
    // As the pipeline binds them: a buffer that the code reads at a constant element past its end gets zeros up to
    // that element, and keeps its own size as the limit of computed elements.
    for (auto& [slot, elements] : m_Constants) {
        const auto size = static_cast<uint32_t>(elements.size());
        const int32_t highest = m_Container->GetMaximum(slot);
        // The sign is tested first, because a negative maximum would turn into a huge unsigned
        // number. With 2 elements and a highest constant element of 5, the buffer grows to 6 while
        // the bound limit stays 2.
        if (highest >= 0 && static_cast<uint32_t>(highest) >= size) {
            elements.resize(static_cast<size_t>(highest) + 1, Ref::Vector{});
        }
        // The address is taken after the resize, which may move the elements.
        m_Context->SetConstantBuffer(slot, reinterpret_cast<uint64_t>(elements.data()), size);
    }
    m_Context->SetIcbValue(m_Container->GetConstantData());
}

CStageShader::~CStageShader()
{
    // The context goes first, because it was given the container's constant data.
    SReleaser()(m_Context);
    SReleaser()(m_Container);
}

uint32_t CStageShader::Run(const ContextSetup& setup)
{
    // The setup runs on every call, before the switch of MXCSR, so its own arithmetic keeps the
    // caller's rounding and exception masks.
    setup(*m_Context);
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(kPipelineMxcsr);
    RunEntry(m_Container->GetCode(), m_Context->GetContextRecord(0));
    const uint32_t left = _mm_getcsr();
    _mm_setcsr(saved);
    return left;
}

SStageRun RunStageShader(const Ref::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                         const Ref::SResources& resources, const ContextSetup& setup, const RecordEdit& edit)
{
    CStageShader compiled(shader, form, featureBits, resources, edit);
    SStageRun run;
    run.Result = compiled.Result();
    // When the compile is refused, the setup is not called and only Result is filled in.
    if (run.Result == 0) {
        run.Code = compiled.Code();
        run.MxcsrAfter = compiled.Run(setup);
    }
    return run;
}

SVertexRun RunVertexShader(const Ref::SShader& shader, const SCodeGenerationForm& form, uint32_t featureBits,
                           const Ref::SResources& resources, const std::vector<Ref::Registers>& inputs,
                           const ViewRecords& views, const RecordEdit& edit)
{
    CLaneRegisters in(form.Lanes);
    CLaneRegisters out(form.Lanes);
    for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
        // There must be an input for each lane; at() throws when the list is shorter than the
        // form's width.
        in.Set(lane, inputs.at(lane));
    }
    // The lambda captures by reference and hands out the addresses of in and out, so both must
    // live until the outputs have been read.
    auto bind = [&](IShaderContext& context) {
        for (const auto& [slot, view] : views) {
            context.SetShaderResource(slot, view, nullptr);
        }
        context.SetInputBuffer(0, in.Address());
        context.SetOutputBuffer(0, out.Address());
    };
    SVertexRun run;
    // This fills just the base part of the run; Outputs gets one entry for each lane below, or
    // stays empty after a failed compile.
    static_cast<SStageRun&>(run) = RunStageShader(shader, form, featureBits, resources, bind, edit);
    if (run.Result == 0) {
        for (uint32_t lane = 0; lane < form.Lanes; ++lane) {
            run.Outputs.push_back(out.Get(lane));
        }
    }
    return run;
}

} // namespace Test
