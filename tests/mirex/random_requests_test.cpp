#include "request_builder.h"

#include "mirex/iclass.h"
#include "mirex/table_init.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

// Random requests of every class, in every machine mode: whatever the encoder accepts must read back as exactly one
// instruction of the length it reported. This judges the choice of forms as a whole, and in particular that no
// immediate or displacement chosen by a form that was tried and given up is written behind the form that won.

namespace {

using namespace mirex_test;

class MirexRandomRequests : public ::testing::Test {
protected:
    void SetUp() override { mirex_tables_init(); }
};

struct SEncodedCase {
    std::string request; // how the request was built, to print when its bytes read otherwise
    std::vector<uint8_t> bytes;
};

struct SModeSetup {
    mirex_machine_state_t machine;
    EDisassemblyMode disassembly;
    std::vector<R> bases;
    std::vector<R> indexes;
    uint32_t absolute_disp_bytes; // a displacement without base is as wide as the mode's addresses
};

const SModeSetup kModes[] = {
    {kMode64, EDisassemblyMode::Bits64, {R::INVALID, R::RAX, R::RSP, R::RBP, R::R13}, {R::INVALID, R::RCX, R::R9}, 4},
    {kMode32, EDisassemblyMode::Bits32, {R::INVALID, R::EAX, R::ESP, R::EBP}, {R::INVALID, R::ECX, R::EDI}, 4},
    {kMode16, EDisassemblyMode::Bits16, {R::INVALID, R::BX, R::BP}, {R::INVALID, R::SI, R::DI}, 2},
};

const R kRegisters[] = {R::AL,   R::CL,   R::AH,   R::SIL,   R::R9B,  R::AX,    R::CX,  R::DX,  R::R10W,
                        R::EAX,  R::ECX,  R::ESP,  R::R13D,  R::RAX,  R::RCX,   R::RSP, R::R12, R::ES,
                        R::CS,   R::SS,   R::DS,   R::FS,    R::GS,   R::ST0,   R::ST1, R::ST3, R::MMX0,
                        R::MMX5, R::XMM0, R::XMM9, R::XMM15, R::YMM0, R::YMM12, R::CR0, R::CR8, R::DR7};

const uint32_t kMemoryWidths[] = {0, 1, 2, 4, 6, 8, 10, 14, 16, 28, 32, 64, 94, 108, 512, 576};

// The operand size that a general register names, or 0 for other registers.
uint32_t GeneralWidth(R reg)
{
    for (const auto& [first, last, bits] :
         {std::tuple{R::AX, R::R15W, 16u}, std::tuple{R::EAX, R::R15D, 32u}, std::tuple{R::RAX, R::R15, 64u}}) {
        if (reg >= first && reg <= last) {
            return bits;
        }
    }
    return 0;
}

class CRandomRequest {
public:
    CRandomRequest(uint32_t seed, const SModeSetup& mode) : m_Random(seed), m_Mode(mode) {}

    // A request of a random class with up to three random operands; its operand size is the caller's default, or
    // the width of its first operand when that is a general register, so that the request agrees with itself.
    CRequest Next(std::string& text)
    {
        const I iclass = static_cast<I>(1 + Pick(kMirexIclassCount - 1));
        text = std::string(mirex_iclass_name(iclass));
        if (Pick(4) == 0) {
            return Branch(iclass, text);
        }
        CRequest request(iclass, m_Mode.machine);
        const uint32_t count = Pick(4);
        bool memory = false;
        bool immediate = false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t kind = Pick(10);
            if (kind < 6) {
                const R reg = kRegisters[Pick(std::size(kRegisters))];
                if (i == 0 && GeneralWidth(reg) != 0) {
                    request.Size(GeneralWidth(reg));
                }
                request.Reg(reg);
                text += " reg" + std::to_string(mirex_reg_value(reg));
            } else if (kind < 8 && !memory) {
                memory = true;
                AddMemory(request, text);
            } else if (!immediate) {
                immediate = true;
                const uint32_t bits = 8u << Pick(4);
                request.UImm(0x33, bits);
                text += " imm" + std::to_string(bits);
            } else {
                request.SecondImm(0x44);
                text += " imm8";
            }
        }
        return request;
    }

private:
    uint32_t Pick(size_t n) { return static_cast<uint32_t>(m_Random() % n); }

    CRequest Branch(I iclass, std::string& text)
    {
        const uint32_t bytes = 1u << Pick(3);
        text += " rel" + std::to_string(bytes * 8);
        return CRequest(iclass, m_Mode.machine).Branch(0x22, bytes);
    }

    void AddMemory(CRequest& request, std::string& text)
    {
        const R base = m_Mode.bases[Pick(m_Mode.bases.size())];
        const R index = m_Mode.indexes[Pick(m_Mode.indexes.size())];
        const bool mode16 = m_Mode.machine.machine_mode == kMode16.machine_mode;
        const uint32_t scale = index == R::INVALID || mode16 ? 1 : 1u << Pick(4);
        constexpr uint32_t kDispBytes[] = {0, 1, 2, 4, 8};
        uint32_t disp = kDispBytes[Pick(std::size(kDispBytes))];
        if (base == R::INVALID && disp < 2) {
            disp = m_Mode.absolute_disp_bytes;
        }
        const uint32_t width = kMemoryWidths[Pick(std::size(kMemoryWidths))];
        request.Mem(base, index, scale, 0x11, disp, width);
        text += " mem(base" + std::to_string(mirex_reg_value(base)) + " index" +
                std::to_string(mirex_reg_value(index)) + " scale" + std::to_string(scale) + " disp" +
                std::to_string(disp) + " width" + std::to_string(width);
        if (Pick(4) == 0) {
            // Now and then a segment, or a register that is none.
            constexpr R kSegments[] = {R::FS, R::ES, R::DS, R::EAX};
            const R segment = kSegments[Pick(std::size(kSegments))];
            request.Segment(segment);
            text += " segment" + std::to_string(mirex_reg_value(segment));
        }
        text += ")";
    }

    std::mt19937 m_Random;
    const SModeSetup& m_Mode;
};

// The disassembler cannot judge these alone: it knows no name for SALC or for the 0xD9 0xD8 + i store of FSTPNCE,
// and reads FWAIT together with an x87 instruction that follows it.
bool Judged(const std::string& request)
{
    for (const char* unjudged : {"SALC", "FSTPNCE", "FWAIT"}) {
        if (request.rfind(unjudged, 0) == 0) {
            return false;
        }
    }
    return true;
}

// Reads all cases as one run and reports every case that does not begin and end an instruction of its own.
void ExpectOneInstructionEach(const std::vector<SEncodedCase>& cases, EDisassemblyMode mode, uint32_t seed)
{
    std::vector<uint8_t> stream;
    std::vector<uint64_t> starts;
    for (const SEncodedCase& c : cases) {
        starts.push_back(stream.size());
        stream.insert(stream.end(), c.bytes.begin(), c.bytes.end());
    }
    const std::vector<SDisassembledInstruction> listing = DisassembleListing(stream, mode);
    size_t next = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        while (next < listing.size() && listing[next].offset < starts[i]) {
            ++next;
        }
        const uint64_t end = i + 1 < cases.size() ? starts[i + 1] : stream.size();
        const bool whole = next < listing.size() && listing[next].offset == starts[i] &&
                           listing[next].offset + listing[next].length == end &&
                           listing[next].text.find("(bad)") == std::string::npos;
        if (!whole) {
            ADD_FAILURE() << "seed " << seed << ": " << cases[i].request << " reads as "
                          << (next < listing.size() ? listing[next].text : "nothing");
            // The run may read out of step from here; judge the rest on its own.
            ExpectOneInstructionEach(std::vector<SEncodedCase>(cases.begin() + i + 1, cases.end()), mode, seed);
            return;
        }
    }
}

TEST_F(MirexRandomRequests, EveryEncodedRequestReadsAsOneInstructionOfItsLength)
{
    constexpr uint32_t kSeed = 20261231;
    constexpr uint32_t kRequestsPerMode = 150000;
    for (const SModeSetup& mode : kModes) {
        CRandomRequest random(kSeed, mode);
        std::vector<SEncodedCase> cases;
        for (uint32_t n = 0; n < kRequestsPerMode; ++n) {
            std::string text;
            CRequest request = random.Next(text);
            const SEncoded encoded = Encode(request);
            if (encoded.error == MIREX_ERROR_ENUM_T::NONE && Judged(text)) {
                cases.push_back(
                    {text, std::vector<uint8_t>(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length)});
            }
        }
        // Enough requests encode for the run to reach far beyond the plain forms.
        EXPECT_GT(cases.size(), 2000u);
        ExpectOneInstructionEach(cases, mode.disassembly, kSeed);
    }
}

} // namespace
