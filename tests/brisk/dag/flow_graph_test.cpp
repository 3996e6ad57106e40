/*
 * Cuts assembled and generated shaders into basic blocks and compares successors, predecessors,
 * liveness and generation order with separately derived expectations. Parse turns text into
 * records, Cut feeds the leading declarations and the code to the graph, and GraphEdges flattens
 * the resulting blocks into a map. CNestingModel derives the same kind of map from the records
 * without looking at the graph, so the two compare directly. Both name a block by record index,
 * which keeps block addresses out of the comparison. The graph must be cut before ComputeLiveness,
 * and that runs before GenerateCode.
 */
#include "brisk/dag/flow_graph.h"

#include "brisk/dag/control_stack.h"
#include "brisk/dag/dag_builder_scalar.h"
#include "brisk/front/bytecode_parser.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"
#include "encoder/encoder_error.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace WGFShaderCompiler {
namespace {

namespace Ref = Host::Shader;
using enum Opcode;

// Hands out labels and notes the generation calls.
class CRecordingGenerator final : public IBlockCodeGenerator {
public:
    // Labels start at 1 and the counter is not reset between cuts, so expected label numbers
    // written as literals hold for the first program of a fixture alone.
    uint32_t NewLabel() override { return m_NextLabel++; }
    bool BindLabel(uint32_t label) override
    {
        m_Calls.push_back("bind " + std::to_string(label));
        return true;
    }
    void EmitFunctionEntry() override { m_Calls.push_back("entry"); }
    void EmitFunctionExit() override { m_Calls.push_back("exit"); }
    void EmitCallFrameReserve() override { m_Calls.push_back("reserve"); }
    void PatchCallFrames(bool) override { m_Calls.push_back("patch"); }
    uint32_t EmitFunctionPrologue(bool) override
    {
        m_Calls.push_back("prologue");
        // A recognisable value: tests check that GenerateCode returns 7, which shows that the
        // prologue's result is passed through.
        return 7;
    }
    // Logged under the block's own label, so an entry can be paired with the bind of the same
    // number.
    void BeginBlock(CBasicBlock& block) override { m_Calls.push_back("block " + std::to_string(block.m_LabelId)); }
    void EmitLoopHead() override { m_Calls.push_back("loop head"); }
    // The mask calls leave no entry, so the expected call lists need not mention them.
    void SetMaskingEnabled(uint8_t) override {}
    void SetInitMaskAtEntry(uint8_t) override {}

    std::vector<std::string> m_Calls;

private:
    uint32_t m_NextLabel = 1;
};

// A program's code records, the leading declarations left out as the compile driver leaves them.
struct SProgram {
    // Kept beside the pointers because they point into the records it hands out. Being on the
    // heap, the parser stays in place when the SProgram is moved.
    std::unique_ptr<DUDI::CBytecodeParser> Parser = std::make_unique<DUDI::CBytecodeParser>();
    DecodedInstruction* Code = nullptr;
    uint32_t Count = 0;
    DecodedInstruction* Declarations = nullptr; // the leading declarations, up to Code
};

bool IsDeclaration(uint32_t opcode)
{
    // CustomData and HsDecls are matched by number, in addition to the names that begin with dcl_.
    return GetOpcodeName(opcode).starts_with("dcl_") || opcode == ToNumber(CustomData) || opcode == ToNumber(HsDecls);
}

SProgram Parse(const std::string& text)
{
    SProgram program;
    std::vector<uint32_t> tokens = Ref::Assemble(text).Tokens;
    uint32_t count = 0;
    EXPECT_EQ(program.Parser->Parse(tokens.data(), static_cast<uint32_t>(tokens.size()), &count), DUDI::kParseOk)
        << text;
    DecodedInstruction* records = program.Parser->GetRecords();
    uint32_t first = 0;
    // Stops at the first record that is no declaration; a declaration further on stays part of the
    // code. For dcl_temps, mov, ret the code starts at record 1 with a count of 2, and the mov
    // becomes index 0 for the tests.
    while (first < count && IsDeclaration(records[first].Opcode)) {
        ++first;
    }
    program.Declarations = records;
    program.Code = records + first;
    program.Count = count - first;
    return program;
}

// A block is named by the index of its first record; a loop's pre-header by kPreHeader minus the loop's index.
constexpr int32_t kNone = -1;
// A loop at record 0 has the pre-header -2 and one at record 3 has -5, so these names cannot meet
// kNone or a record index.
constexpr int32_t kPreHeader = -2;

// Further holds the cases of a switch or the points a subroutine returns to. The comparison is by
// vector, so the order of these successors matters too.
struct SEdges {
    int32_t FallThrough = kNone;
    int32_t Jump = kNone;
    std::vector<int32_t> Further;
    friend bool operator==(const SEdges&, const SEdges&) = default;
};

// The edges that the nesting of the constructs gives, worked out from matching pairs of records alone.
class CNestingModel {
public:
    CNestingModel(const DecodedInstruction* code, uint32_t count, bool soa) : m_Code(code), m_Count(count), m_Soa(soa)
    {
        // The order matters: EdgesOf reads both the matched constructs and the block starts, and
        // breaks can be dropped only once the edges that lead to them exist.
        MatchConstructs();
        FindBlocks();
        for (int32_t start : m_Starts) {
            m_Edges[start] = EdgesOf(start);
        }
        if (m_Soa) {
            for (int32_t start : m_Starts) {
                if (Is(start, Loop)) {
                    // In this form each loop gets an extra block without records, whose one edge
                    // falls into the loop head.
                    m_Edges[kPreHeader - start] = SEdges{start, kNone, {}};
                }
            }
        }
        RemoveBreaksBeforeTheirTarget();
    }

    const std::map<int32_t, SEdges>& Edges() const { return m_Edges; }

private:
    bool Is(int32_t i, Opcode opcode) const
    {
        // The bounds test lets callers pass kNone or an index one past the end and simply get
        // false.
        return i >= 0 && i < int32_t(m_Count) && m_Code[i].Opcode == ToNumber(opcode);
    }
    uint32_t Operand(int32_t i, uint32_t n) const { return uint32_t(m_Code[i].Operands[n].Indices[0].Immediate); }

    // One pass with a stack of open constructs. It relies on balanced code: an else or a closing
    // record reads open.back(), which needs an open construct.
    void MatchConstructs()
    {
        std::vector<int32_t> open; // if, loop, switch records
        int32_t subroutine = kNone;
        for (int32_t i = 0; i < int32_t(m_Count); ++i) {
            // Records before the first label belong to no subroutine and keep kNone. A label then
            // overrides its own entry below, so it counts as part of the body it opens.
            m_Subroutine[i] = subroutine;
            if (Is(i, If) || Is(i, Loop) || Is(i, Switch)) {
                open.push_back(i);
            } else if (Is(i, Else)) {
                // An else does not pop its if; the endif still has to find it on the stack.
                m_Else[open.back()] = i;
            } else if (Is(i, EndIf) || Is(i, EndLoop) || Is(i, EndSwitch)) {
                m_End[open.back()] = i;
                m_Open[i] = open.back();
                open.pop_back();
            } else if (Is(i, Label)) {
                m_Labels[Operand(i, 0)] = i;
                subroutine = i;
                m_Subroutine[i] = i;
            }
            if (Is(i, Break) || Is(i, BreakC) || Is(i, Continue) || Is(i, ContinueC) || Is(i, Case) || Is(i, Default) ||
                Is(i, Else) || Is(i, EndIf)) {
                // A copy of the whole stack, so that a break or continue can later search
                // outwards. For an else the innermost entry is its if; for an endif the if has
                // already been popped.
                m_Enclosing[i] = open;
            }
            if (Is(i, Case) || Is(i, Default)) {
                m_Cases[open.back()].push_back(i);
            }
        }
    }

    // True for a record after which a new block must start, whether it branches, calls, or merely
    // has to stand by itself.
    bool EndsBlock(int32_t i) const
    {
        static const std::set<uint32_t> kEnds = {
            ToNumber(Break),       ToNumber(BreakC), ToNumber(ContinueC), ToNumber(If),      ToNumber(Switch),
            ToNumber(Discard),     ToNumber(RetC),   ToNumber(CallC),     ToNumber(Cut),     ToNumber(Emit),
            ToNumber(EmitThenCut), ToNumber(Sync),   ToNumber(Call),      ToNumber(Case),    ToNumber(Default),
            ToNumber(Continue),    ToNumber(Else),   ToNumber(EndIf),     ToNumber(EndLoop), ToNumber(EndSwitch),
            ToNumber(Label),       ToNumber(Loop),   ToNumber(Ret),       ToNumber(Phase)};
        return kEnds.count(m_Code[i].Opcode) != 0;
    }
    // Tells the records that are a block of their own from those that may close a longer one. A
    // mov followed by if_nz is one block of two records, while a mov followed by ret is two
    // blocks.
    bool StartsAlone(int32_t i) const
    {
        return EndsBlock(i) && !Is(i, BreakC) && !Is(i, ContinueC) && !Is(i, If) && !Is(i, Switch) && !Is(i, Discard) &&
               !Is(i, RetC) && !Is(i, CallC);
    }

    void FindBlocks()
    {
        for (int32_t i = 0; i < int32_t(m_Count); ++i) {
            // Starts are found in ascending order, as the binary searches below require. For
            // if_nz, mov, endif, mov, ret, each of the five records starts a block.
            if (i == 0 || EndsBlock(i - 1) || StartsAlone(i)) {
                m_Starts.push_back(i);
            }
        }
    }

    // The following block in program order, or kNone after the last. In the structure-of-arrays
    // form a following loop is entered through its pre-header.
    int32_t NextStart(int32_t start) const
    {
        auto found = std::upper_bound(m_Starts.begin(), m_Starts.end(), start);
        if (found == m_Starts.end()) {
            return kNone;
        }
        return m_Soa && Is(*found, Loop) ? kPreHeader - *found : *found;
    }
    int32_t LastOf(int32_t start) const
    {
        auto found = std::upper_bound(m_Starts.begin(), m_Starts.end(), start);
        return found == m_Starts.end() ? int32_t(m_Count) - 1 : *found - 1;
    }
    // Searches from the innermost construct outwards. With loopsOnly a switch is passed over, so a
    // continue inside a switch finds the loop around it, while a break there finds the switch.
    int32_t Innermost(int32_t i, bool loopsOnly) const
    {
        const std::vector<int32_t>& open = m_Enclosing.at(i);
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if (Is(*it, Loop) || (!loopsOnly && Is(*it, Switch))) {
                return *it;
            }
        }
        return kNone;
    }
    std::vector<int32_t> ReturnPoints(int32_t i) const
    {
        std::vector<int32_t> points;
        int32_t entry = m_Subroutine.at(i);
        // A return outside any subroutine ends the program and has no return points.
        if (entry == kNone) {
            return points;
        }
        for (int32_t start : m_Starts) {
            int32_t last = LastOf(start);
            // A call is a block of its own, so its start is tested; a callc can close a longer
            // block, so the last record is tested. The label is operand 1 of a callc, since the
            // condition comes first.
            bool calls = (Is(start, Call) && m_Labels.at(Operand(start, 0)) == entry) ||
                         (Is(last, CallC) && m_Labels.at(Operand(last, 1)) == entry);
            if (calls) {
                // Execution resumes after the call: calls of the same label at records 0 and 1
                // give the return points 1 and 2.
                points.push_back(last + 1);
            }
        }
        return points;
    }

    // The last record of a block decides its edges. The start value is a plain fall-through, which
    // the default case keeps for ordinary records, loop heads, labels, cases and endif.
    SEdges EdgesOf(int32_t start) const
    {
        int32_t last = LastOf(start);
        int32_t next = NextStart(start);
        SEdges edges{next, kNone, {}};
        // Leaving a loop lands behind its endloop, but leaving a switch lands on the endswitch
        // itself. With the closing record at 4, that is 5 for a loop and 4 for a switch.
        auto breakTarget = [&](int32_t i) {
            int32_t owner = Innermost(i, false);
            return Is(owner, Loop) ? m_End.at(owner) + 1 : m_End.at(owner);
        };
        // The structure-of-arrays form continues at the endloop block, which then jumps back; the
        // other form goes straight to the loop head.
        auto continueTarget = [&](int32_t i) {
            int32_t loop = Innermost(i, true);
            return m_Soa ? m_End.at(loop) : loop;
        };
        switch (static_cast<Opcode>(m_Code[last].Opcode)) {
        case If:
            // A false condition skips to the record after the else, or after the endif if there is
            // no else. Both the else at 2 and the endif at 2 therefore give 3.
            edges.Jump = m_Else.count(last) ? m_Else.at(last) + 1 : m_End.at(last) + 1;
            break;
        case Else:
            // The else block is reached from the end of the first branch, so it must jump over the
            // second branch to the endif.
            edges = {kNone, m_End.at(m_Enclosing.at(last).back()), {}};
            break;
        case EndLoop:
            // The back edge goes to the loop head, not to the pre-header, which is for entry from
            // outside.
            edges = {kNone, m_Open.at(last), {}};
            break;
        case Break:
            edges = {kNone, breakTarget(last), {}};
            break;
        case BreakC:
            edges.Jump = breakTarget(last);
            break;
        case Continue:
            edges = {kNone, continueTarget(last), {}};
            break;
        case ContinueC:
            edges.Jump = continueTarget(last);
            break;
        case Switch: {
            // One arm of the conditional is a temporary, so the result is a copy of the list, and
            // the reference keeps that copy alive to the end of the case.
            const std::vector<int32_t>& cases = m_Cases.count(last) ? m_Cases.at(last) : std::vector<int32_t>{};
            edges.Further = cases;
            // When no label matches, control goes to the endswitch. That edge exists if the switch
            // has no labels or its last one is a case; if the last label is a default there is no
            // fall-through.
            edges.FallThrough = cases.empty() || Is(cases.back(), Case) ? m_End.at(last) : kNone;
            break;
        }
        case Call:
            // A call does not fall through to the next record; that record is reached by the
            // return edges of the subroutine.
            edges = {kNone, m_Labels.at(Operand(last, 0)), {}};
            break;
        case CallC:
            edges.Jump = m_Labels.at(Operand(last, 1));
            break;
        case Ret:
            edges = {kNone, kNone, ReturnPoints(last)};
            break;
        case RetC:
        case Discard:
            // The path that carries on is stored as the jump and there is no fall-through. Inside
            // a subroutine, the return points are added for the path that leaves.
            edges = {kNone, next, ReturnPoints(last)};
            break;
        case Phase:
            // Blocks that end in a phase record are not linked to the next phase.
            edges = {};
            break;
        default:
            break;
        }
        // Covers jumps that land on a loop head, such as an if without else directly before a
        // loop: with the loop at 3, the jump 3 becomes -5.
        if (edges.Jump >= 0 && m_Soa && Is(edges.Jump, Loop) && !Is(last, EndLoop) && !Is(last, Continue) &&
            !Is(last, ContinueC)) {
            edges.Jump = kPreHeader - edges.Jump; // entering a loop from outside goes through its pre-header
        }
        return edges;
    }

    // Drops each break whose target is the very next block and redirects the edges that led to it.
    // In case 1, mov 2, break 3, endswitch 4, the break jumps to 4, so block 3 goes and block 2
    // falls through to 4. A break directly before an endloop stays, because its target lies behind
    // the endloop.
    void RemoveBreaksBeforeTheirTarget()
    {
        for (auto it = m_Edges.begin(); it != m_Edges.end();) {
            int32_t start = it->first;
            if (start >= 0 && Is(start, Break) && it->second.Jump == NextStart(start)) {
                int32_t next = NextStart(start);
                // The inner loop changes edge values but no keys, so the iterator returned by
                // erase stays valid.
                it = m_Edges.erase(it);
                for (auto& [from, edges] : m_Edges) {
                    for (int32_t* edge : {&edges.FallThrough, &edges.Jump}) {
                        *edge = *edge == start ? next : *edge;
                    }
                    std::replace(edges.Further.begin(), edges.Further.end(), start, next);
                }
            } else {
                ++it;
            }
        }
    }

    // Not owned: the records must outlive the model.
    const DecodedInstruction* m_Code;
    uint32_t m_Count;
    bool m_Soa;
    std::vector<int32_t> m_Starts;
    // Keyed by record index. m_Else and m_End are looked up by the opening record, m_Open by the
    // closing one.
    std::map<int32_t, int32_t> m_Else, m_End, m_Open, m_Subroutine;
    std::map<uint32_t, int32_t> m_Labels;
    // m_Enclosing has entries only for the records saved in MatchConstructs; at() throws for
    // others.
    std::map<int32_t, std::vector<int32_t>> m_Enclosing, m_Cases;
    std::map<int32_t, SEdges> m_Edges;
};

class FlowGraphTest : public testing::Test {
protected:
    // Prepares the declarations by hand and then cuts the code. Tests call it many times on one
    // fixture, so Clear must come first, or arrays of the previous program would remain.
    void Cut(SProgram& program, uint32_t stage, uint32_t form)
    {
        m_Mode = CodeGenMode{form, form == 0 ? 1u : 4u, 1};
        m_Declarations.Clear();
        m_Declarations.SetTarget(&m_Mode);
        m_Declarations.SetShaderStage(stage);
        // Stands unless the program has its own dcl_temps, which replaces it in the loop below.
        m_Declarations.SetAllocatedTempCount(16);
        for (const DecodedInstruction* record = program.Declarations; record != program.Code; ++record) {
            if (record->Opcode == ToNumber(DclTemps)) {
                m_Declarations.SetAllocatedTempCount(record->Values[0]);
            } else if (record->Opcode == ToNumber(DclIndexableTemp)) {
                m_Declarations.DeclareTemp(record->Values[0], record->Values[1]);
            }
        }
        // Comes after the replay, because the number of temporaries and the sizes of the arrays
        // decide the slots.
        m_Declarations.AssignTempSlots();
        m_Graph.Initialize(&m_Declarations);
        m_Graph.SetCodeGenerator(&m_Generator);
        m_Graph.CutBlocks(program.Code, program.Count);
        // Name subtracts this base from record pointers, so the graph may be read by name only
        // after Cut has returned.
        m_Code = program.Code;
    }
    int32_t Name(const CBasicBlock* block) const
    {
        if (!block) {
            return kNone;
        }
        if (block->m_RecordCount == 0) {
            // A block without records has no index of its own and borrows that of the loop behind
            // it: a pre-header before the loop at record 2 is named -4.
            return kPreHeader - int32_t(block->m_Next->m_FirstRecord - m_Code);
        }
        return int32_t(block->m_FirstRecord - m_Code);
    }
    std::map<int32_t, SEdges> GraphEdges() const
    {
        std::map<int32_t, SEdges> edges;
        for (const CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
            SEdges& out = edges[Name(block)];
            out.FallThrough = Name(block->m_FallThrough);
            out.Jump = Name(block->m_Jump);
            for (const CBasicBlock* successor : block->m_FurtherSuccessors) {
                out.Further.push_back(Name(successor));
            }
        }
        return edges;
    }
    // Every edge is the successor's predecessor, and nothing else is.
    void ExpectPredecessorsMatchEdges() const
    {
        std::map<const CBasicBlock*, std::multiset<const CBasicBlock*>> expected, actual;
        for (const CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
            // A set, because the fall-through and the jump may be the same block, which then
            // counts once. It can also hold null for a missing edge, which is skipped below.
            std::set<const CBasicBlock*> successors = {block->m_FallThrough, block->m_Jump};
            successors.insert(block->m_FurtherSuccessors.begin(), block->m_FurtherSuccessors.end());
            for (const CBasicBlock* successor : successors) {
                if (successor) {
                    expected[successor].insert(block);
                }
            }
            // Repeated entries are folded here as well, so the check is about which predecessors
            // are listed and not how often.
            std::set<const CBasicBlock*> unique(block->m_Predecessors.begin(), block->m_Predecessors.end());
            actual[block].insert(unique.begin(), unique.end());
        }
        for (const CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
            std::set<const CBasicBlock*> want(expected[block].begin(), expected[block].end());
            std::set<const CBasicBlock*> have(actual[block].begin(), actual[block].end());
            EXPECT_EQ(want, have) << "predecessors of block " << Name(block);
        }
    }

    // The graph is given pointers to the declarations and the generator. Members are destroyed in
    // reverse order, so the graph, declared after them, goes first.
    CodeGenMode m_Mode{};
    CDeclarations m_Declarations;
    CRecordingGenerator m_Generator;
    CFlowGraph m_Graph;
    const DecodedInstruction* m_Code = nullptr;
};

std::string Describe(const std::map<int32_t, SEdges>& edges)
{
    std::string text;
    for (const auto& [block, edge] : edges) {
        text += std::to_string(block) + ": fall " + std::to_string(edge.FallThrough) + " jump " +
                std::to_string(edge.Jump) + " further";
        for (int32_t further : edge.Further) {
            text += " " + std::to_string(further);
        }
        text += "\n";
    }
    return text;
}

TEST_F(FlowGraphTest, SuccessorsFollowTheNestingOfGeneratedPrograms)
{
    const Ref::Stage stages[] = {Ref::Stage::Vertex, Ref::Stage::Pixel, Ref::Stage::Geometry,
                                 Ref::Stage::Domain, Ref::Stage::Hull,  Ref::Stage::Compute};
    Ref::SGeneratorFeatures features;
    features.CompiledShapes = true;
    features.FallThroughBodies = true;
    for (Ref::Stage stage : stages) {
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            // Form 0 has no pre-headers and form 2 has them. Six stages, 40 seeds and two forms
            // make 480 comparisons.
            for (uint32_t form : {0u, 2u}) {
                const std::string text = Ref::Generate({stage, 50, seed, 60, features}).Text;
                SProgram program = Parse(text);
                Cut(program, static_cast<uint32_t>(stage), form);
                CNestingModel model(program.Code, program.Count, form == 2);
                // An assert rather than an expectation: the first mismatch ends the test and
                // prints both maps with the program, and later seeds do not bury it.
                ASSERT_EQ(GraphEdges(), model.Edges())
                    << "stage " << int(stage) << " seed " << seed << " form " << form << "\ngraph:\n"
                    << Describe(GraphEdges()) << "model:\n"
                    << Describe(model.Edges()) << text;
                ExpectPredecessorsMatchEdges();
            }
        }
    }
}

using SlotModel = std::set<uint32_t>;

SlotModel SlotsOf(const SlotSet& set, uint32_t slots)
{
    SlotModel model;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (TestSlot(set, slot)) {
            model.insert(slot);
        }
    }
    return model;
}

// The liveness of the blocks by the plain equations over the edges of the nesting model, from what each block's DAG
// uses before defining and defines, iterated until nothing changes.
std::map<int32_t, std::pair<SlotModel, SlotModel>> ModelLiveness(const std::map<int32_t, SEdges>& edges,
                                                                 const std::map<int32_t, SlotModel>& used,
                                                                 const std::map<int32_t, SlotModel>& defined)
{
    std::map<int32_t, std::pair<SlotModel, SlotModel>> live; // in, out
    // Starts from empty sets that can only grow within a limited number of slots, so the loop
    // ends, also with cycles in the edges.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [block, edge] : edges) {
            SlotModel out;
            std::vector<int32_t> successors = edge.Further;
            successors.push_back(edge.FallThrough);
            successors.push_back(edge.Jump);
            for (int32_t successor : successors) {
                if (successor != kNone) {
                    out.insert(live[successor].first.begin(), live[successor].first.end());
                }
            }
            // Live on entry is what the block uses first, plus what is live on exit and not
            // defined here. With used {1}, defined {2} and out {2, 3}, the result is {1, 3}.
            SlotModel in = used.at(block);
            for (uint32_t slot : out) {
                if (!defined.at(block).count(slot)) {
                    in.insert(slot);
                }
            }
            changed |= in != live[block].first || out != live[block].second;
            live[block] = {in, out};
        }
    }
    return live;
}

TEST_F(FlowGraphTest, LivenessFollowsTheNestingOfGeneratedPrograms)
{
    const Ref::Stage stages[] = {Ref::Stage::Vertex, Ref::Stage::Geometry, Ref::Stage::Domain, Ref::Stage::Hull,
                                 Ref::Stage::Compute};
    CDAGBuilderScalar builder;
    uint32_t judged = 0;
    for (Ref::Stage stage : stages) {
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            const std::string text = Ref::Generate({stage, 50, seed, 60, {}}).Text;
            SProgram program = Parse(text);
            Cut(program, static_cast<uint32_t>(stage), 0);
            builder.SetDeclarations(&m_Declarations);
            builder.ResetBlockState(true);
            try {
                // The DAGs have to exist before ComputeLiveness, since the used and defined slots
                // that the model reads come from the blocks' containers.
                for (CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
                    builder.BuildBlock(*block);
                }
            } catch (const WGFShaderCompilerEncoder::EResultCode&) {
                continue; // an instruction that the builder does not translate; its DAGs are judged elsewhere
            }
            m_Graph.ComputeLiveness();
            // Four slots for each register; this bounds the comparison to slots that belong to a
            // register.
            uint32_t slots = 4 * m_Declarations.GetTotalTempRegisterCount();
            std::map<int32_t, SlotModel> used, defined;
            for (const CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
                used[Name(block)] = SlotsOf(block->GetContainer()->DefinitionGroup().B, slots);
                defined[Name(block)] = SlotsOf(block->GetContainer()->DefinitionGroup().A, slots);
            }
            // The graph was cut in form 0, so the model must not add pre-headers, or the block
            // names would differ.
            CNestingModel model(program.Code, program.Count, false);
            auto expected = ModelLiveness(model.Edges(), used, defined);
            for (const CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
                ASSERT_EQ(SlotsOf(block->m_LiveIn, slots), expected[Name(block)].first)
                    << "stage " << int(stage) << " seed " << seed << " block " << Name(block) << "\n"
                    << text;
                ASSERT_EQ(SlotsOf(block->m_LiveOut, slots), expected[Name(block)].second)
                    << "stage " << int(stage) << " seed " << seed << " block " << Name(block);
            }
            ++judged;
        }
    }
    std::printf("judged the liveness of %u programs\n", judged);
    // Up to 150 programs are tried and some are skipped. The lower bound keeps the test from
    // passing when nearly all of them were skipped.
    EXPECT_GT(judged, 40u);
}

TEST_F(FlowGraphTest, SmallShapes)
{
    struct SCase {
        const char* Name;
        const char* Code;
        // Indices count from the first record of Code, since Parse leaves out the declarations put
        // in front of each row. Blocks that merely fall through list a single successor.
        std::map<int32_t, SEdges> Edges;
    };
    const SCase cases[] = {
        {"a final ret", "mov r0, l(1)\nmov o0, r0\nret\n", {{0, {2, kNone, {}}}, {2, {}}}},
        {"if without else",
         "if_nz r0.x\nmov r1, l(1)\nendif\nmov o0, r1\nret\n",
         {{0, {1, 3, {}}}, {1, {2, kNone, {}}}, {2, {3, kNone, {}}}, {3, {4, kNone, {}}}, {4, {}}}},
        {"if with else",
         "if_z r0.x\nmov r1, l(1)\nelse\nmov r1, l(2)\nendif\nret\n",
         {{0, {1, 3, {}}},
          {1, {2, kNone, {}}},
          {2, {kNone, 4, {}}},
          {3, {4, kNone, {}}},
          {4, {5, kNone, {}}},
          {5, {}}}},
        {"a break before endswitch goes",
         "switch r0.x\ncase l(1)\nmov r1, l(1)\nbreak\nendswitch\nret\n",
         {{0, {4, kNone, {1}}}, {1, {2, kNone, {}}}, {2, {4, kNone, {}}}, {4, {5, kNone, {}}}, {5, {}}}},
        {"a subroutine called twice",
         "call l1\ncall l1\nret\nlabel l1\nmov r0, l(1)\nret\n",
         {{0, {kNone, 3, {}}},
          {1, {kNone, 3, {}}},
          {2, {}},
          {3, {4, kNone, {}}},
          {4, {5, kNone, {}}},
          {5, {kNone, kNone, {1, 2}}}}},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SProgram program = Parse(std::string("vs_5_0\ndcl_temps 2\ndcl_output o0.xyzw\n") + row.Code);
        Cut(program, 1, 0);
        EXPECT_EQ(GraphEdges(), row.Edges) << Describe(GraphEdges());
        ExpectPredecessorsMatchEdges();
    }
}

TEST_F(FlowGraphTest, StructureOfArraysLoopsGetAnEmptyPreHeader)
{
    SProgram program = Parse("vs_5_0\ndcl_temps 2\nloop\nbreak\nendloop\nret\n");
    Cut(program, 1, 2);
    const CBasicBlock* first = m_Graph.GetFirstBlock();
    // The loop is the first record, so the graph must begin with the block that has no records,
    // ahead of the loop's own block.
    EXPECT_EQ(first->m_RecordCount, 0u);
    EXPECT_EQ(first->m_FallThrough, first->m_Next);
    EXPECT_EQ(Name(first->m_Next), 0);
}

TEST_F(FlowGraphTest, CallsOfUndeclaredLabelsAreRefused)
{
    // The first program has a label, but another one than it calls; the second has none at all. A
    // plain call and a conditional one are both covered.
    for (const char* code : {"call l3\nret\nlabel l1\nret\n", "callc_nz r0.x, l2\nret\n"}) {
        SProgram program = Parse(std::string("vs_5_0\ndcl_temps 1\n") + code);
        try {
            Cut(program, 1, 0);
            // Reached only if Cut returns, which means that the program was accepted.
            ADD_FAILURE() << "accepted " << code;
        } catch (const WGFShaderCompilerEncoder::EResultCode& failure) {
            EXPECT_EQ(failure.Code(), WGFShaderCompilerEncoder::kResultFail) << code;
        }
    }
}

TEST_F(FlowGraphTest, UnbalancedControlFlowIsRefused)
{
    // In turn: a break outside any construct, an endif without an if, a loop closed by endswitch,
    // and a case outside a switch.
    for (const char* code : {"break\nret\n", "endif\nret\n", "loop\nendswitch\nret\n", "case l(1)\nret\n"}) {
        SProgram program = Parse(std::string("vs_5_0\ndcl_temps 1\n") + code);
        EXPECT_THROW(Cut(program, 1, 0), EStackOutOfRange) << code;
    }
}

// A construct still open when the code ends has no block for its edges to reach: the shader is refused in every
// form instead of linking through a missing end.
TEST_F(FlowGraphTest, ConstructsLeftOpenAreRefused)
{
    for (const char* code : {"loop\nbreak\nret\n", "if_nz r0.x\nmov r0.y, l(1)\nret\n", "loop\ncontinue\nret\n",
                             "switch r0.x\ncase l(1)\nret\n", "if_z r0.x\nelse\nmov r0.y, l(1)\nret\n"}) {
        for (uint32_t form : {0u, 1u, 2u}) {
            SProgram program = Parse(std::string("vs_5_0\ndcl_temps 1\n") + code);
            EXPECT_THROW(Cut(program, 1, form), EStackOutOfRange) << code << " form " << form;
        }
    }
}

// A hull phase begins at its label, also when the record before the label does not end a block; the blocks before
// keep the phase they were cut in.
TEST_F(FlowGraphTest, HullLabelsSelectTheirPhase)
{
    SProgram program = Parse("vs_5_0\ndcl_temps 2\nmov r0, l(1)\nlabel l1\nmov r1, l(2)\nret\n");
    DecodedInstruction& label = program.Code[1];
    ASSERT_EQ(label.Opcode, ToNumber(Label));
    // The text form gives the label one operand. The second, from which a hull shader takes the
    // phase, is made here by copying the first and setting its value to 2.
    label.Operands[1] = label.Operands[0];
    label.Operands[1].Indices[0].Immediate = 2;
    Cut(program, 3, 0);
    std::map<int32_t, uint32_t> phases;
    for (const CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
        phases[Name(block)] = block->m_Phase;
    }
    // The mov at record 0 keeps phase 0, while the label at record 1 and the two blocks behind it
    // are in phase 2.
    EXPECT_EQ(phases, (std::map<int32_t, uint32_t>{{0, 0}, {1, 2}, {2, 2}, {3, 2}}));
}

// A label that ends the code opens no subroutine: nothing is reserved for a body it does not have.
TEST_F(FlowGraphTest, ALabelWithoutBodyGeneratesNothing)
{
    SProgram program = Parse("vs_5_0\ndcl_temps 1\nmov r0, l(1)\nret\nlabel l1\n");
    Cut(program, 1, 0);
    m_Graph.ComputeLiveness();
    EXPECT_EQ(m_Graph.GenerateCode(), 7u);
    // The mov and the ret have labels 1 and 2. The closing label leaves no bind, reserve or second
    // patch between the exit and the prologue.
    const std::vector<std::string> expected = {"entry",   "bind 1", "block 1", "bind 2",
                                               "block 2", "exit",   "patch",   "prologue"};
    EXPECT_EQ(m_Generator.m_Calls, expected);
}

TEST_F(FlowGraphTest, LivenessSettlesOverLoopsAndGeneratesInProgramOrder)
{
    SProgram program = Parse("vs_5_0\ndcl_temps 2\nloop\nbreakc_nz r0.x\nendloop\ncall l1\nret\nlabel l1\nret\n");
    Cut(program, 1, 0);
    m_Graph.ComputeLiveness();
    for (const CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
        if (!block->m_Next) {
            EXPECT_TRUE(block->m_LiveOut.Empty); // nothing is live when the program ends
        }
    }
    EXPECT_EQ(m_Graph.GenerateCode(), 7u);
    std::vector<std::string> expected = {"entry"};
    const CBasicBlock* block = m_Graph.GetFirstBlock();
    // Walks the main program up to the label at record 5; this needs a label in the code, as the
    // loop has no other end.
    for (; block->m_RecordCount == 0 || block->m_FirstRecord->Opcode != ToNumber(Label); block = block->m_Next) {
        expected.push_back("bind " + std::to_string(block->m_LabelId));
        // The loop's own block opens with its head, before its quads, once in the code.
        if (block->m_RecordCount != 0 && block->m_FirstRecord->Opcode == ToNumber(Loop)) {
            expected.push_back("loop head");
        }
        expected.push_back("block " + std::to_string(block->m_LabelId));
    }
    // Checks the expectation itself: without it, a walk that met no loop block would leave the
    // loop head untested.
    EXPECT_EQ(std::ranges::count(expected, std::string("loop head")), 1);
    // The subroutine follows the exit and first patch of the main program. Its label block is
    // bound and reserves the call frame, but gets no block entry of its own.
    expected.insert(expected.end(), {"exit", "patch", "bind " + std::to_string(block->m_LabelId), "reserve"});
    block = block->m_Next;
    // The body is the single ret, followed by a patch for this subroutine. The prologue comes
    // last, after the code of both parts.
    expected.insert(expected.end(), {"bind " + std::to_string(block->m_LabelId),
                                     "block " + std::to_string(block->m_LabelId), "patch", "prologue"});
    EXPECT_EQ(m_Generator.m_Calls, expected);
}

} // namespace
} // namespace WGFShaderCompiler
