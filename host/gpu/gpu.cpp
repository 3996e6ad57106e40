/*
 * Carries out a batch of GPU commands in the order in which the reader gives them. Execute fetches
 * them one by one, and Run either performs a command on registers and memory or passes it to
 * m_State, which RunWork later hands to draws and dispatches. The fence is the exception to that
 * order: WriteValue only notes its value in m_PendingFence, and Execute stores it once the whole
 * batch has gone through. A batch that faults therefore leaves the fence word as it was.
 */
#include "host/gpu/gpu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

#include "host/gpu/commands/batch_reader.h"
#include "host/gpu/pipeline/pipeline.h"
#include "host/gpu/pipeline/stage_state.h"

namespace Host::Gpu {
namespace {

enum class PostSync : uint32_t { None, Value, PassedSamples, Timestamp };
enum class PredicateLoad : uint32_t { Keep, Result = 2, Inverse = 3 };
enum class PredicateCombine : uint32_t { Replace, And, Or };
enum class PredicateCompare : uint32_t { SourcesEqual = 2, DifferencesEqual = 3 };

constexpr uint32_t kRenderPipeline = 0;
constexpr uint32_t kComputePipeline = 2;
constexpr uint32_t kFenceOffset = 0;
constexpr uint32_t kFenceMarkerOffset = 8;

uint64_t Timestamp()
{
    using Ticks = std::chrono::duration<uint64_t, std::ratio<1, 12'500'000>>;
    // The clock starts at the first call and ticks every 80 ns, so one millisecond later the
    // result is 12501. The added 1 keeps it from ever being 0.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now() - start).count() + 1;
}

uint32_t RegisterOf(const SCommand& command)
{
    // Shifting the field back gives a byte offset that is a multiple of 4, with the dword's top
    // six bits dropped.
    return Bits(command[1], 2, 25) << 2;
}

uint64_t ValueOf(const SCommand& command)
{
    return command[3] | uint64_t{command[4]} << 32;
}

std::span<uint8_t> Target(const SAddress& address, uint32_t size, uint32_t alignment)
{
    if (address.Offset % alignment != 0) {
        // The text starts with "its" because Execute puts the command's name in front of it.
        Fail("its target at 0x%x is not aligned to %u bytes", address.Offset, alignment);
    }
    return address.Allocation.At(address.Offset, size, "its target");
}

template <typename T>
void Store(const SAddress& address, T value)
{
    std::memcpy(Target(address, sizeof(T), sizeof(T)).data(), &value, sizeof(T));
}

} // namespace

void CGpu::Execute(const SBatch& batch, const Observer& observer)
{
    // Counting comes first, so the batch number in a fault starts at 1 and a batch that faults is
    // counted as well.
    ++m_Counts.Batches;
    m_Counts.CommandBytes += batch.Commands.size();
    // A batch that faulted may have left a value here. Without the reset, this batch would signal
    // that fence.
    m_PendingFence.reset();
    std::optional<CBatchReader> reader;
    SCommand command;
    try {
        // The reader is built inside the try block, so that a fault from its constructor also gets
        // the batch number.
        reader.emplace(batch);
        if (m_Options.OnlySignalsFences) {
            while (reader->NextFenceWrite(m_State.GetGeneration(), command) &&
                   command.Format->Kind != Command::BatchEnd) {
                Run(command, batch, observer);
            }
        } else {
            while (reader->Next(m_State, command) && command.Format->Kind != Command::BatchEnd) {
                Run(command, batch, observer);
            }
        }
    } catch (const CFault& fault) {
        // A batch that cannot be read at all is refused at its start.
        Fail("batch %u, offset 0x%x%s%s: %s", static_cast<uint32_t>(m_Counts.Batches),
             reader ? reader->ByteOffset() : 0, command.Format != nullptr ? ", " : "",
             command.Format != nullptr ? command.Format->Name : "", fault.what());
    }
    if (m_PendingFence) {
        // The driver polls this word, possibly from another thread.
        auto* word = reinterpret_cast<uint64_t*>(batch.Allocations[CBatchReader::kFencePage].Bytes.data());
        // With release order, a thread that loads the word with acquire and sees the new value
        // also sees what the batch wrote before. If a batch writes the fence more than once, only
        // the last value appears.
        std::atomic_ref(*word).store(*m_PendingFence, std::memory_order_release);
    }
}

void CGpu::Run(const SCommand& command, const SBatch& batch, const Observer& observer)
{
    switch (command.Format->Kind) {
    case Command::NoOperation:
        break;
    case Command::Predicate:
        RunPredicate(command[0]);
        break;
    case Command::LoadImmediate:
        m_Registers[RegisterOf(command)] = command[2];
        break;
    case Command::LoadRegister:
        std::memcpy(&m_Registers[RegisterOf(command)], Target(command.Address(), 4, 4).data(), 4);
        break;
    case Command::StoreRegister:
        Store(command.Address(), m_Registers[RegisterOf(command)]);
        break;
    case Command::StoreValue:
        WriteValue(command.Address(), ValueOf(command), batch);
        break;
    case Command::PerformanceReport:
        WriteReport(command);
        break;
    case Command::PipeControl:
        RunPipeControl(command, batch);
        break;
    case Command::Primitive:
    case Command::Walker:
        RunWork(command, observer);
        break;
    default:
        // All other commands go into the state that RunWork checks and passes on.
        m_State.Apply(command);
    }
}

// All earlier work has finished and there are no caches, so only the write remains to be done.
void CGpu::RunPipeControl(const SCommand& command, const SBatch& batch)
{
    switch (static_cast<PostSync>(Bits(command[1], 14, 15))) {
    case PostSync::None:
        break;
    case PostSync::Value:
        WriteValue(command.Address(), ValueOf(command), batch);
        break;
    case PostSync::PassedSamples:
        WriteValue(command.Address(), m_Registers.Wide(Register::kPassedSamples), batch);
        break;
    case PostSync::Timestamp:
        WriteValue(command.Address(), Timestamp(), batch);
        break;
    }
}

void CGpu::WriteValue(const SAddress& address, uint64_t value, const SBatch& batch)
{
    // Called for its checks alone: a write to the fence is stored much later, but a bad target has
    // to fault at its own command.
    Target(address, sizeof(value), sizeof(value));
    const bool isFencePage =
        batch.Allocations[CBatchReader::kFencePage].Bytes.data() == address.Allocation.Bytes.data();
    // Writes are 8 bytes at multiples of 8, so none can touch part of the marker, and comparing
    // the offset is enough.
    if (isFencePage && address.Offset == kFenceMarkerOffset) {
        Fail("it overwrites the marker of the fence page");
    }
    if (isFencePage && address.Offset == kFenceOffset) {
        // Held back until the end of the batch, because a reader of the fence takes it to mean
        // that the commands after this one are done too.
        m_PendingFence = value;
    } else {
        Store(address, value);
    }
}

// The report's identifier and the time. The model has no performance counters, so they stay 0.
void CGpu::WriteReport(const SCommand& command)
{
    const std::span<uint8_t> report = Target(command.Address(), m_State.IsWelk() ? 192 : 256, 4);
    // Only the low 32 bits of the time fit into the report's second dword.
    const uint32_t start[] = {command[2], static_cast<uint32_t>(Timestamp())};
    // The fill must come before the copy, or it would erase the two dwords.
    std::ranges::fill(report, 0);
    std::memcpy(report.data(), start, sizeof(start));
}

void CGpu::RunPredicate(uint32_t word)
{
    const auto load = static_cast<PredicateLoad>(Bits(word, 6, 7));
    const auto combine = static_cast<PredicateCombine>(Bits(word, 3, 4));
    const auto compare = static_cast<PredicateCompare>(Bits(word, 0, 1));
    // Values without an enumerator are refused here, before any register has changed.
    if (Bits(word, 6, 7) == 1 || combine > PredicateCombine::Or || compare < PredicateCompare::SourcesEqual) {
        Fail("the operations of 0x%08x are not modelled", word);
    }

    // The subtraction wraps at 64 bits, which does no harm as the result is only compared for
    // equality.
    const uint64_t difference =
        m_Registers.Wide(Register::kPredicateSource0) - m_Registers.Wide(Register::kPredicateSource1);
    bool result = difference ==
                  (compare == PredicateCompare::SourcesEqual ? 0 : m_Registers.Wide(Register::kPredicateDifference));
    if (compare == PredicateCompare::SourcesEqual) {
        // A later DifferencesEqual compares with this value: after sources 7 and 5 have saved 2,
        // sources 12 and 10 make it true. It is saved even if the predicate itself is kept.
        m_Registers.SetWide(Register::kPredicateDifference, difference);
    }
    uint32_t& predicate = m_Registers[Register::kPredicate];
    if (combine != PredicateCombine::Replace) {
        // The old predicate takes part here, before the load below may invert the outcome.
        result = combine == PredicateCombine::And ? result && Bit(predicate, 0) : result || Bit(predicate, 0);
    }
    if (load != PredicateLoad::Keep) {
        // Result loads the outcome as it is. For Inverse the right side is false, so a false
        // outcome loads 1.
        predicate = result == (load == PredicateLoad::Result) ? 1 : 0;
    }
}

void CGpu::RunWork(const SCommand& command, const Observer& observer)
{
    const bool isDraw = command.Format->Kind == Command::Primitive;
    const uint32_t pipeline = Bits(m_State.Get(Command::PipelineSelect)[0], 0, 1);
    // The check precedes the predicate, so work for the wrong pipeline faults even if it would be
    // skipped.
    if (pipeline != (isDraw ? kRenderPipeline : kComputePipeline)) {
        Fail("pipeline %u is selected", pipeline);
    }
    const bool isPredicated = !m_State.IsWelk() && Bit(command[0], 8);
    if (isPredicated && !Bit(m_Registers[Register::kPredicate], 0)) {
        // Skipped work is neither counted nor shown to the observer.
        return;
    }
    std::optional<SUrbLayout> layout;
    if (isDraw && !m_State.IsWelk()) {
        // Done whether or not the work is run, so a bad partition faults even when RunsWork is
        // off.
        layout = CheckUrbPartition(m_State, m_Registers);
    }
    ++(isDraw ? m_Counts.Draws : m_Counts.Dispatches);
    if (observer) {
        // The observer sees the state before the work runs, and also when RunsWork is off.
        observer(m_State, command);
    }
    if (m_Options.RunsWork) {
        SPipeline work = {m_Options, m_State, m_Registers, m_Counts.Threads};
        if (layout) {
            work.Urb.Lay(std::move(*layout));
        }
        (isDraw ? Draw : Dispatch)(work, command);
    }
}

} // namespace Host::Gpu
