/*
 * Drives one shader from the caller's decoded records to code in a container. Compile validates
 * the records, resets the per-compile state, makes an owned working copy, runs the early passes on
 * it, settles the form, readies encoder and back end for that form, then runs the late passes and
 * generates code. A pass may replace the array and change the count, so both travel by reference.
 * m_Declarations, m_Stage and m_Mode carry state from step to step, which fixes their order; the
 * encoders and the back end stay for later compiles.
 */
#include "brisk/front/shader_compiler.h"

#include "brisk/front/code_container.h"
#include "brisk/front/cpu_level.h"
#include "brisk/front/declaration_scan.h"
#include "brisk/front/float_control.h"
#include "brisk/front/form_selection.h"
#include "brisk/front/operand_bounds.h"
#include "brisk/front/shader_listing.h"
#include "brisk/front/stage_instructions.h"
#include "brisk/interface/compiler.h"
#include "encoder/encoder.h"

#include <optional>

namespace WGFShaderCompiler {

namespace {

using DUDI::OperandType;

constexpr uint32_t kBuiltInStage = ToNumber(ShaderStage::BuiltIn);

bool Has(uint32_t bits, uint32_t bit)
{
    return (bits & bit) != 0;
}

// The domain stage reads its control points as plain inputs.
void TurnControlPointsIntoInputs(DecodedInstruction* records, uint32_t count)
{
    for (uint32_t index = 0; index < count; ++index) {
        // Visits every operand slot of a record, not just the first OperandCount. It edits in
        // place, which is allowed because it gets the working copy.
        for (DUDI::SDecodedOperand& operand : records[index].Operands) {
            if (operand.Type == ToNumber(OperandType::InputControlPoint)) {
                operand.Type = ToNumber(OperandType::Input);
            }
        }
    }
}

} // namespace

uint32_t ReadFeatureBits(const CompileOptions& options)
{
    return static_cast<uint32_t>(options.Read(OptionKey::FeatureBits));
}

CShaderCompiler::CShaderCompiler(ICompilerCallbacks* callbacks, void* extra) : m_Callbacks(callbacks), m_Extra(extra)
{
    m_Declarations.Clear();
}

CShaderCompiler::~CShaderCompiler() = default;

void CShaderCompiler::SetDumpOption(bool enable, const char* folder)
{
    m_DumpEnabled = enable ? 1 : 0;
    // A null folder becomes an empty string, not the default folder. The folder is replaced even
    // when dumping is being switched off.
    m_DumpFolder = folder ? folder : "";
}

WGFShaderCompilerEncoder::CEncoder& CShaderCompiler::GetEncoder(uint32_t level)
{
    return m_Encoders.GetEncoder(level);
}

ICodeGenerationBackEnd& CShaderCompiler::BackEnd()
{
    // Made on first use and kept. If the creation throws, m_BackEnd stays empty and the next call
    // tries again.
    if (!m_BackEnd) {
        m_BackEnd.reset(CreateCodeGenerationBackEnd(m_Callbacks, m_Extra));
    }
    return *m_BackEnd;
}

int32_t CShaderCompiler::Compile(CCodeContainer& container, const DecodedInstruction* records, uint32_t count,
                                 uint32_t stage, const CompileOptions& options)
{
    // Lives until Compile returns or throws, so the guard ends on every path.
    CFloatControlGuard floatControl;
    // Both checks run before BeginCompile, so a rejected program leaves the container and the
    // declarations as they were.
    if (!IndicesStayInBounds(records, count, stage)) {
        throw BriskException(BriskCode::Invalid, "a literal index lies past what the program declares");
    }
    if (!InstructionsSuitTheStage(records, count, stage)) {
        throw BriskException(BriskCode::Invalid, "an instruction belongs to another stage");
    }
    BeginCompile(container, stage);
    // The passes change count, but the dump lists the caller's own records and needs their
    // original number.
    const uint32_t callerCount = count;
    COwnedRecordArray working;
    PrepareRecords(records, count, working);
    RunEarlyPasses(options, working, count, container);
    // Chosen from the records as the early passes left them. It is kept in a member because the
    // declarations are given its address.
    m_Mode = SettleMode(options, working.Get(), count);
    WGFShaderCompilerEncoder::CEncoder& encoder = PrepareCodeGeneration(options, container);
    // The listing shows the caller's records, not the transformed ones. A listing that cannot be
    // written throws and so ends the compile.
    if (m_DumpEnabled) {
        DumpCallerRecords(container, records, callerCount, m_Mode);
    }
    RunLatePasses(options, working, count, container);
    GenerateCode(encoder, working.Get(), count, container);
    return 0;
}

WGFShaderCompilerEncoder::CEncoder& CShaderCompiler::PrepareCodeGeneration(const CompileOptions& options,
                                                                           CCodeContainer& container)
{
    WGFShaderCompilerEncoder::CEncoder& encoder = GetEncoder(m_Mode.Level);
    ConfigureEncoder(*this, encoder, m_Stage, m_Mode.Width, ReadFeatureBits(options));
    const SGeneratorFacts facts = BackEnd().PrepareGenerator(m_Mode, encoder, m_Stage);
    // Kind and vector size come from the back end's answer, not straight from m_Mode.
    // RunLatePasses reads the kind and GenerateCode the vector size, so both must be set before
    // those run.
    container.SetKind(facts.Kind);
    container.SetVectorSize(facts.VectorSize);
    m_Declarations.SetTarget(&m_Mode);
    m_Declarations.SetOptionBits(ReadFeatureBits(options));
    return encoder;
}

void CShaderCompiler::RunLatePasses(const CompileOptions& options, COwnedRecordArray& records, uint32_t& count,
                                    const CCodeContainer& container)
{
    // The structure-of-arrays generators handle conditional breaks and branches themselves.
    if (container.GetKind() != ToNumber(CodeGenKind::StructureOfArrays)) {
        RunPassIf(options, FeatureBit::ExpandConditionalBreaks, records, count, ExpandConditionalBreaks);
        if (m_Stage != ToNumber(ShaderStage::Hull)) {
            RunPassIf(
                options, FeatureBit::MoveCodeIntoBranches, records, count,
                [this](DecodedInstruction* r, uint32_t& c) { return MoveCodeIntoBranches(m_Declarations, r, c); });
        }
    }
    // Runs for every kind and stage, after the passes above may have changed the jumps, and has a
    // feature bit separate from that of the early contraction.
    RunPassIf(options, FeatureBit::ContractJumpsAgain, records, count, ContractConditionalJumps);
}

void CShaderCompiler::GenerateCode(WGFShaderCompilerEncoder::CEncoder& encoder, DecodedInstruction* records,
                                   uint32_t count, CCodeContainer& container)
{
    // The encoder gets the immediate constants, viewed as 32-bit words, before the back end starts
    // generating.
    encoder.SetDataTable(reinterpret_cast<const uint32_t*>(m_Declarations.GetImmediateConstantBuffer()),
                         m_Declarations.GetImmediateConstantBufferSize(), container.GetVectorSize(), false);
    // The generator's Finish hands the table to the code block; a second hand-over would leave it empty.
    BackEnd().GenerateCode(m_Declarations, records, count, container);
    // The entry is taken from the generated code, so this has to follow the back end's call.
    container.SetEntryFromCode();
}

void CShaderCompiler::BeginCompile(CCodeContainer& container, uint32_t stage)
{
    container.ResetForCompile();
    // Clearing comes before the setters below so that it cannot undo what they record for this
    // compile.
    m_Declarations.Clear();
    m_Declarations.SetShaderStage(stage);
    m_Declarations.SetBuiltInShader(stage == kBuiltInStage);
    m_Stage = stage;
}

void CShaderCompiler::PrepareRecords(const DecodedInstruction* records, uint32_t& count, COwnedRecordArray& working)
{
    if (m_Stage == ToNumber(ShaderStage::Hull)) {
        // The hull stage leaves here, without the declaration scan, the temp slots and the closing
        // ret that the other stages get below.
        working = COwnedRecordArray(RestructureHullShader(*this, records, count), true);
        return;
    }
    if (m_Stage == ToNumber(ShaderStage::Geometry)) {
        m_Declarations.SetPhaseInstanceCount(0);
    }
    // From here on count has to be the number of instructions starting at first, since it indexes
    // `instructions` and not `records`.
    const uint32_t first = ScanDeclarations(*this, records, count);
    m_Declarations.AssignTempSlots();
    const DecodedInstruction* instructions = records + first;
    // Drops a final ret so that exactly one can be added back. Five instructions ending in ret
    // give kept 4 and count 5; five without it give kept 5 and count 6. An empty program gives
    // kept 0 and count 1, a lone ret; testing count == 0 first avoids reading before the array.
    const uint32_t kept = count == 0 || instructions[count - 1].Opcode != ToNumber(Opcode::Ret) ? count : count - 1;
    count = kept + 1;
    working = COwnedRecordArray(NewRecordArray(count), true);
    // Each copy owns its payload, so a pass may free or replace it without touching the caller's records.
    CopyRecords(working.Get(), instructions, kept);
    working.Get()[kept].Opcode = ToNumber(Opcode::Ret);
}

void CShaderCompiler::RunEarlyPasses(const CompileOptions& options, COwnedRecordArray& records, uint32_t& count,
                                     CCodeContainer& container)
{
    // The analysis sees the records before labels and interface calls are resolved, while the
    // guards go in afterwards, so its answer is kept in between. With the check switched off the
    // analysis does not run.
    const bool guardCallDepth =
        m_CallDepthCheck != 0 && AnalyseCallDepth(m_Declarations, records.Get(), count, m_Stage);
    if (m_Stage == ToNumber(ShaderStage::Domain)) {
        TurnControlPointsIntoInputs(records.Get(), count);
    } else if (m_Stage == ToNumber(ShaderStage::Geometry)) {
        RunPass(records, count,
                [this](DecodedInstruction* r, uint32_t& c) { return PrepareGeometryShader(m_Declarations, r, c); });
    }
    RunPass(records, count, [this](DecodedInstruction* r, uint32_t& c) {
        return ResolveLabelsAndInterfaceCalls(m_Declarations, r, c);
    });
    // Tested after labels are resolved and before the optimising passes alter the records. With
    // the feature bit clear the test is skipped and the container is marked as not pass-through.
    container.SetPassThrough(Has(ReadFeatureBits(options), FeatureBit::PassThroughTest) &&
                             IsPassThroughShader(records.Get(), count));
    ScanPrecisionMode(*this, records.Get(), count);
    if (guardCallDepth) {
        RunPass(records, count,
                [this](DecodedInstruction* r, uint32_t& c) { return GuardCallDepth(m_Declarations, r, c); });
    }
    RunPass(records, count, RemoveEmptyConstructs);
    RunPassIf(options, FeatureBit::ExpandConditionalCalls, records, count, ExpandConditionalCalls);
    RunPassIf(options, FeatureBit::InlineSubroutines, records, count, InlineSubroutines);
    RunPassIf(options, FeatureBit::FormConditionalMoves, records, count, FormConditionalMoves);
    // One bit governs all three passes: the jumps are contracted first, then both unrollers work
    // on the result.
    if (Has(ReadFeatureBits(options), FeatureBit::ContractJumpsAndUnroll)) {
        RunPass(records, count, ContractConditionalJumps);
        RunPass(records, count, UnrollCounterLoops);
        RunPass(records, count, UnrollCompareLoops);
    }
    RunPassIf(options, FeatureBit::RotateLoops, records, count, RotateLoops);
}

CodeGenMode CShaderCompiler::ChooseCodeGenMode(const DecodedInstruction* records, uint32_t count,
                                               uint32_t requestedWidth, uint32_t requestedLevel, bool forced) const
{
    // Uses the declarations and m_Stage, so the answer holds only once PrepareRecords has run for
    // this shader.
    const uint32_t level = ResolveCpuLevel(requestedLevel);
    const SFormFacts facts{m_Declarations.IsDoublePrecision(), m_Stage == ToNumber(ShaderStage::Compute),
                           m_Declarations.GetThreadGroupThreadCount(), forced};
    return SelectCodeGenMode(records, count, requestedWidth, level, facts);
}

CodeGenMode CShaderCompiler::SettleMode(const CompileOptions& options, const DecodedInstruction* records,
                                        uint32_t count) const
{
    // An absent key differs from a key with value 0: only a present key overrides the kind, and
    // the chooser is told in advance that it will.
    const std::optional<int32_t> forced = options.Find(OptionKey::ForcedForm);
    CodeGenMode mode = ChooseCodeGenMode(records, count, static_cast<uint32_t>(options.Read(OptionKey::SimdWidth)),
                                         static_cast<uint32_t>(options.Read(OptionKey::CpuLevel)), forced.has_value());
    if (forced) {
        // Doubles compile only in the packed form.
        if (m_Declarations.IsDoublePrecision() && *forced != static_cast<int32_t>(CodeGenKind::Packed)) {
            throw BriskException(BriskCode::FormUnsupported);
        }
        // Only the kind is replaced; width and level stay as the chooser set them.
        mode.Kind = static_cast<uint32_t>(*forced);
    }
    return mode;
}

void CShaderCompiler::DumpCallerRecords(CCodeContainer& container, const DecodedInstruction* records, uint32_t count,
                                        const CodeGenMode& mode)
{
    const std::string path =
        DumpShader(m_DumpFolder, container.GetDumpName(), container.GetSerialNumber(), m_Stage, mode, records, count);
    // A listing at out/s7.vsa gives the container the name out/s7.vsa.inputs.
    container.SetName((path + ".inputs").c_str());
}

} // namespace WGFShaderCompiler
