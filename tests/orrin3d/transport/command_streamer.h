// Just enough of a graphics processor to run the commands that move values between registers and memory.
#pragma once

#include "host/kernel/batch.h"
#include "host/kernel/misuse.h"

#include <cstring>
#include <functional>
#include <map>

namespace Test {

// A command together with the address from the tag before it. Without a tag both numbers stay 0,
// which looks the same as a tag for allocation 0, offset 0.
struct SStreamedCommand {
    std::vector<uint32_t> Words;
    uint32_t Allocation = 0; // from its tag
    uint32_t Offset = 0;
};

// A tag is held back until the next command takes its address. Zero words are padding and do not
// drop a waiting tag.
inline std::vector<SStreamedCommand> ParseCommands(std::span<const uint32_t> words)
{
    std::vector<SStreamedCommand> commands;
    SStreamedCommand next;
    while (!words.empty()) {
        const uint32_t header = words[0];
        // Headers below 0x08000000 are single words; otherwise the low byte holds the length less
        // two, so 0x7A000003 takes five words.
        const size_t length = header < 0x08000000 ? 1 : (header & 0xFF) + 2;
        Host::Require(length <= words.size(), "a command runs past the end of the batch");
        if (header >> 31) {
            Host::Require(length == 3, "a tag has one address");
            next = {{}, words[1], words[2]};
        } else if (header != 0) {
            next.Words.assign(words.begin(), words.begin() + length);
            // The exchange empties the pending entry, so an address serves one command only.
            commands.push_back(std::exchange(next, {}));
        }
        words = words.subspan(length);
    }
    return commands;
}

class CCommandStreamer : public Host::ICommandProcessor {
public:
    struct SBatch {
        std::array<uint32_t, 4> Header;
        std::vector<SStreamedCommand> Commands;
        std::vector<Host::SBatchAllocation> Allocations;
    };

    std::vector<SBatch> Batches;
    // Values last from batch to batch, and a register that was never written reads as 0.
    std::map<uint32_t, uint32_t> Registers;
    // No command changes these two; pipe controls store whatever the test has put here.
    uint64_t DepthCount = 0;
    uint64_t Timestamp = 0;

    // The draws and walks that were not predicated away.
    std::vector<std::vector<uint32_t>> Work;
    std::function<void()> OnWork;

    // Called after each command.
    std::function<void(const SStreamedCommand&)> OnCommand;

    void Execute(Host::SSubmittedBatch& submitted) override
    {
        std::vector<uint32_t> words(submitted.CommandLength / 4);
        std::memcpy(words.data(), submitted.Buffer.data(), submitted.CommandLength);
        // The batch is added before its commands run, because Target and Store look allocations up
        // in the last batch. The four header words are kept apart and not parsed.
        Batches.push_back({{words[0], words[1], words[2], words[3]},
                           ParseCommands(std::span(words).subspan(4)),
                           submitted.Allocations});
        for (const SStreamedCommand& command : Batches.back().Commands) {
            Run(command);
            if (OnCommand) {
                OnCommand(command);
            }
        }
    }

private:
    uint8_t* Target(const SStreamedCommand& command) const
    {
        const auto& memory = Batches.back().Allocations.at(command.Allocation).Memory;
        Host::Require(memory && command.Offset < memory->Bytes().size(), "a tag names no memory");
        return memory->Bytes().data() + command.Offset;
    }

    // The type of the value decides how many bytes are written: eight for counters and immediate
    // values, four for a register or a report word.
    template <typename T>
    void Store(const SStreamedCommand& command, T value) const
    {
        Host::Require(Batches.back().Allocations.at(command.Allocation).Written, "a write was not announced");
        std::memcpy(Target(command), &value, sizeof(value));
    }

    uint64_t Counter(uint32_t offset) { return uint64_t{Registers[offset + 4]} << 32 | Registers[offset]; }

    // Bits 3 and 4 choose how the comparison joins the old predicate: replace, and, or, exclusive
    // or. Bit 6 inverts the outcome and bit 7 stores it. With equal counters, 0x82 sets the
    // predicate to 1 and 0xC2 to 0.
    void RunPredicate(uint32_t word)
    {
        const uint64_t delta = Counter(0x2400) - Counter(0x2408);
        const bool compared = (word & 3) == 2 ? delta == 0 : delta == m_LastDelta;
        const bool before = Registers[0x2418] != 0;
        const bool combined[] = {compared, before && compared, before || compared, before != compared};
        // Remembered even if bit 7 is clear, so one predicate command can load the difference that
        // the next compares with.
        m_LastDelta = delta;
        if (word & 0x80) {
            Registers[0x2418] = combined[word >> 3 & 3] != ((word & 0x40) != 0);
        }
    }

    void Run(const SStreamedCommand& command)
    {
        const std::vector<uint32_t>& words = command.Words;
        switch (words[0] >> 16) {
        case 0x7A00:
            if (const uint32_t operation = words[1] >> 14 & 3) {
                const uint64_t values[] = {0, uint64_t{words[4]} << 32 | words[3], DepthCount, Timestamp};
                Store(command, values[operation]);
            }
            return;
        case 0x1040:
            return Store(command, uint64_t{words[4]} << 32 | words[3]);
        case 0x1100:
            Registers[words[1]] = words[2];
            return;
        case 0x1200:
            return Store(command, Registers[words[1]]);
        case 0x1400: // a report: every word counts the work done, times its position
            for (uint32_t word = 0; word < 48; ++word) {
                // After three pieces of work, word 5 of the report holds 15.
                Store({{}, command.Allocation, command.Offset + 4 * word}, static_cast<uint32_t>(Work.size()) * word);
            }
            return;
        case 0x1480:
            std::memcpy(&Registers[words[1]], Target(command), 4);
            return;
        case 0x0600:
            return RunPredicate(words[0]);
        case 0x7B00:
        case 0x7105:
            // The six-word form runs whatever the predicate says; other lengths heed it only with
            // bit 8 of the header set.
            if (words.size() == 6 || !(words[0] & 0x100) || Registers[0x2418]) {
                Work.push_back(words);
                if (OnWork) {
                    OnWork();
                }
            }
            return;
        // These are accepted without effect. A command with any other unlisted header throws, so a
        // newly emitted one needs a case here.
        case 0x0280:
        case 0x7001:
        case 0x7004:
        case 0x790D:
            return;
        default:
            throw Host::CMisuse("an unknown command");
        }
    }

    uint64_t m_LastDelta = 0;
};

} // namespace Test
