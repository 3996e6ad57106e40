/*
 * Turns the blocks of a scheduled kernel into text and writes it to files. The constructor first
 * has every graph estimate its emitted order, because the formatting methods only read the cycles
 * stored in the graphs. WriteFiles then adds the kernel to two running files and gives each
 * scheduled block a graph file of its own. GetDumpFolder stands apart: it makes a folder whose
 * path has the form that WriteFiles expects.
 */
#include "orrin3d/compiler/eu/scheduler/dumps.h"

#include "orrin3d/compiler/eu/printer.h"
#include "platform/files.h"
#include "platform/process.h"

#include <cstdlib>

namespace Orrin3D::ISAScheduler {

namespace {

// These tables are indexed by the numeric value of their enums, without a range check, so a new or
// moved enumerator needs the same change here.
constexpr const char* kKernelKinds[] = {"UNKNOWN", "VS",   "HS",   "DS",  "GS",   "CLP", "SF",
                                        "PS8",     "PS16", "PS32", "CS8", "CS16", "CS32"};
constexpr const char* kBundleKinds[] = {"NONE", "ACC BUNDLE", "WAW BUNDLE", "SEND WITH A0 INDIRECT", "ATOMIC SEND"};
constexpr const char* kRegisterKinds[] = {"GRF", "MRF", "ARF_ACC", "ARF_FLAG", "ARF_OTHER", "IMM"};
constexpr const char* kDependenceTypes[] = {"BARRIER", "RAW", "WAR", "WAW"};

// Gives the share of cycles saved, in percent: 80 emitted and 60 scheduled give 100 - 75 = 25, and
// a slower schedule gives a negative number. Cycles are the issue time of the last node, so a
// block of a single node has 0 for both; the test for 0 also keeps the division valid.
double GetImprovement(const CDependenceDAG& graph)
{
    const uint32_t scheduled = graph.GetScheduledCycles();
    const uint32_t emitted = graph.GetEmittedOrderCycles();
    return scheduled == 0 || emitted == 0 ? 0.0 : 100.0 - scheduled * 100.0 / emitted;
}

// The printer leaves the end of the line to its caller; without it every node of a graph file would run into the next.
void PrintLine(const char* prefix, const CInstInfo& info, Plinth::CString& text)
{
    text.Append(prefix);
    PrintInstruction(info.GetInstruction(), text);
    text.Append("\n");
}

void PrintNode(const CDependenceDAG& graph, const SDagNode& node, Plinth::CString& text)
{
    // The id is the node's first instruction, not its place in the node list. CYC shows the issue
    // time in the emitted order, then the scheduled one.
    text.AppendFormat("ID_%-5uLAT:%4u|DEL:%5u|ET:%5u|CYC:%5u %4u| ", node.First, node.Occupancy, node.Delay,
                      node.EarliestTime, node.EmittedIssueTime, node.IssueTime);
    for (const CInstInfo& info : graph.GetInstructions(node)) {
        // Both spans view the graph's own array, so comparing addresses finds the first
        // instruction, which shares its line with the node's header. The others get a line that
        // names the bundle instead.
        if (&info != graph.GetInstructions(node).data()) {
            text.AppendFormat("        [ %-30s ]          ", kBundleKinds[static_cast<size_t>(node.Bundle)]);
        }
        PrintLine(info.IsIndirect() ? "[INDIRECT]" : "\t", info, text);
    }
}

void PrintEdge(const CDependenceDAG& graph, const SDagNode& from, const SEdge& edge, Plinth::CString& text)
{
    // An edge stores the index of its target node, which is turned into that node's id here: if
    // node 1 starts at instruction 3, the line says ID_3.
    text.AppendFormat("ID_%u -> ID_%u\t(%s, L:%u, %s[", from.First, graph.GetNodes()[edge.To].First,
                      kDependenceTypes[static_cast<size_t>(edge.Type)], edge.Latency,
                      kRegisterKinds[static_cast<size_t>(edge.Kind)]);
    const char* separator = "";
    // A barrier edge carries slot 0 by default, so it prints [0] though it stands for no register.
    // Slots from 128 up do not fit the set and are not listed.
    for (uint32_t slot = 0; slot < edge.Slots.size(); ++slot) {
        if (edge.Slots[slot]) {
            text.AppendFormat("%s%u", separator, slot);
            separator = ",";
        }
    }
    text.Append("])\n");
}

} // namespace

CSchedulerDump::CSchedulerDump(CScheduler& scheduler, uint32_t ilCount, uint64_t ilHash)
    : m_Scheduler(scheduler), m_IlCount(ilCount), m_IlHash(ilHash)
{
    // This writes to the nodes, which is why the scheduler comes in as non-const. Times only ever
    // rise to the same maximum, so a second dump of one scheduler gets equal numbers. The
    // scheduler is kept by reference and must outlive the dump.
    for (SBasicBlock& block : scheduler.GetBlocks()) {
        block.Graph.ComputeEmittedOrderTiming();
    }
}

void CSchedulerDump::WriteFiles(const std::string& folder) const
{
    OS::WriteTextFile((folder + "LIS_Timing.csv").c_str(), FormatTiming().View(), OS::TextFileMode::Append);
    OS::WriteTextFile((folder + "LIS_Summary.txt").c_str(), FormatSummary().View(), OS::TextFileMode::Append);
    for (const SBasicBlock& block : m_Scheduler.GetBlocks()) {
        // A block that was not scheduled still has its line in the timing and summary files, with
        // 0 scheduled cycles.
        if (!block.Graph.GetScheduledOrder().empty()) {
            OS::WriteTextFile((folder + FormatDagFileName(block).GetText()).c_str(), FormatDag(block.Graph).View(),
                              OS::TextFileMode::Replace);
        }
    }
}

Plinth::CString CSchedulerDump::FormatTiming() const
{
    Plinth::CString text;
    for (const auto& [number, graph] : m_Scheduler.GetBlocks()) {
        text.AppendFormat("%u,%u,%s,%u,%u,%u\n", m_Scheduler.GetSerialNumber(), number, GetKernelKindName(), m_IlCount,
                          graph.GetEmittedOrderCycles(), graph.GetScheduledCycles());
    }
    return text;
}

Plinth::CString CSchedulerDump::FormatSummary() const
{
    // The heading needs the instruction count of all blocks, so their lines are collected first
    // and appended after it.
    Plinth::CString blocks;
    uint32_t total = 0;
    for (const auto& [number, graph] : m_Scheduler.GetBlocks()) {
        const auto count = static_cast<uint32_t>(graph.GetInstructions().size());
        blocks.AppendFormat("  %4u: %6u %6u %6.2f%%  |  ISA:%5u\n", number, graph.GetEmittedOrderCycles(),
                            graph.GetScheduledCycles(), GetImprovement(graph), count);
        total += count;
    }
    Plinth::CString text;
    text.AppendFormat("%-4u %-4s  [IL:%4u ISA:%4u]\n", m_Scheduler.GetSerialNumber(), GetKernelKindName(), m_IlCount,
                      total);
    text.Append(blocks.View());
    return text;
}

Plinth::CString CSchedulerDump::FormatDagFileName(const SBasicBlock& block) const
{
    Plinth::CString name;
    // Only the low half of the hash goes into the name: 57, serial number 3, block 0, PS8 and
    // 0x1122334455667788 give LIS_DAG_0057_0003_0000_PS8_55667788.txt.
    name.AppendFormat("LIS_DAG_%04u_%04u_%04u_%s_%08x.txt", m_IlCount, m_Scheduler.GetSerialNumber(), block.Number,
                      GetKernelKindName(), static_cast<uint32_t>(m_IlHash));
    return name;
}

Plinth::CString CSchedulerDump::FormatDag(const CDependenceDAG& graph)
{
    Plinth::CString text;
    for (const SDagNode& node : graph.GetNodes()) {
        PrintNode(graph, node, text);
    }
    text.AppendFormat("\t// Scheduling results [cycles]: Original: %u, Scheduled: %u; %.2f%% improvement\n",
                      graph.GetEmittedOrderCycles(), graph.GetScheduledCycles(), GetImprovement(graph));
    text.Append("\t// Edges\n");
    for (const SDagNode& node : graph.GetNodes()) {
        for (const SEdge& edge : node.Edges) {
            PrintEdge(graph, node, edge, text);
        }
    }
    text.Append("\t// Scheduled kernel\n");
    // The order holds node indices and is sorted by issue time, so a step in T larger than the
    // node's LAT shows idle cycles.
    for (const uint32_t index : graph.GetScheduledOrder()) {
        const SDagNode& node = graph.GetNodes()[index];
        text.AppendFormat("ID_%-5uT:%-6i:", node.First, static_cast<int>(node.IssueTime));
        for (const CInstInfo& info : graph.GetInstructions(node)) {
            PrintLine("\t", info, text);
        }
    }
    return text;
}

const char* CSchedulerDump::GetKernelKindName() const
{
    return kKernelKinds[static_cast<size_t>(m_Scheduler.GetKernelKind())];
}

std::string GetDumpFolder()
{
    char buffer[512];
    const std::string_view path = OS::ExecutablePath(buffer);
    // Without a backslash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path as
    // the name.
    const std::string_view process = path.empty() ? "unknownProcess" : path.substr(path.rfind('\\') + 1);
    const char* drive = std::getenv("SystemDrive");

    // A std::string must not be built from null. With the variable unset, the path starts with a
    // backslash and so lies at the root of the current drive.
    std::string folder = drive ? drive : "";
    for (const std::string_view name : {std::string_view("Norvane"), std::string_view("Orrin3D"), process}) {
        folder.append("\\").append(name);
        // Called once for each level, so that a parent is made before the folder inside it.
        OS::MakeFolder(folder.c_str());
    }
    return folder + "\\";
}

} // namespace Orrin3D::ISAScheduler
