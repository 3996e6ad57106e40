#pragma once

#include "tests/support/objdump_judge.h"

#include "mirex/encode.h"

#include <functional>
#include <string>
#include <vector>

// Builds encoder requests the way the conversion fills them, encodes them and reads the bytes back with the
// disassembler: the shared harness of the encoder's form tables.

namespace mirex_test {

using Op = MIREX_OPERAND_ENUM_T;
using R = MIREX_REG_ENUM_T;
using I = MIREX_ICLASS_ENUM_T;

constexpr mirex_machine_state_t kMode64 = {1, 8};
constexpr mirex_machine_state_t kMode32 = {2, 4};
constexpr mirex_machine_state_t kMode16 = {3, 2};

// Fills a request the way the conversion does: operands in order, with their parts.
class CRequest {
public:
    CRequest(I iclass, mirex_machine_state_t machine = kMode64)
    {
        mirex_encoder_request_zero_set_mode(m_Request, machine);
        mirex_encoder_request_set_iclass(m_Request, iclass);
    }
    CRequest& Reg(R reg)
    {
        mirex_encoder_request_set_field(m_Request, mirex_reg_operand(m_Registers), mirex_reg_value(reg));
        return Name(mirex_reg_operand(m_Registers++));
    }
    CRequest& Mem(R base, R index, uint32_t scale, int64_t disp, uint32_t disp_bytes, uint32_t width_bytes)
    {
        mirex_encoder_request_set_mem0(m_Request);
        mirex_encoder_request_set_base0(m_Request, base);
        mirex_encoder_request_set_index(m_Request, index);
        mirex_encoder_request_set_scale(m_Request, scale);
        mirex_encoder_request_set_disp(m_Request, disp, disp_bytes);
        mirex_encoder_request_set_mem_width(m_Request, width_bytes);
        return Name(Op::MEM0);
    }
    CRequest& Agen(R base, R index, uint32_t scale, int64_t disp, uint32_t disp_bytes)
    {
        Mem(base, index, scale, disp, disp_bytes, 0);
        m_Request.Set(Op::MEM0, 0);
        mirex_encoder_request_set_agen(m_Request);
        m_Request.order[m_Request.order_count - 1] = static_cast<uint8_t>(Op::AGEN);
        return *this;
    }
    CRequest& SImm(int32_t value, uint32_t bytes)
    {
        mirex_encoder_request_set_simm0(m_Request, value, bytes);
        return Name(Op::IMM0);
    }
    CRequest& UImm(uint64_t value, uint32_t bits)
    {
        mirex_encoder_request_set_uimm0(m_Request, value, bits);
        return Name(Op::IMM0);
    }
    CRequest& SecondImm(uint8_t value)
    {
        mirex_encoder_request_set_uimm1(m_Request, value);
        return Name(Op::IMM1);
    }
    CRequest& Rep()
    {
        mirex_encoder_request_set_rep(m_Request);
        return *this;
    }
    CRequest& Branch(int32_t value, uint32_t bytes)
    {
        mirex_encoder_request_set_relbr(m_Request);
        mirex_encoder_request_set_brdisp(m_Request, value, bytes);
        return Name(Op::RELBR);
    }
    CRequest& Ptr(int32_t offset, uint32_t bytes)
    {
        mirex_encoder_request_set_ptr(m_Request);
        mirex_encoder_request_set_brdisp(m_Request, offset, bytes);
        return Name(Op::PTR);
    }
    CRequest& Size(uint32_t bits)
    {
        mirex_encoder_request_set_eosz(m_Request, bits);
        return *this;
    }
    CRequest& AddressSize(uint32_t bits)
    {
        mirex_encoder_request_set_easz(m_Request, bits);
        return *this;
    }
    CRequest& Segment(R reg)
    {
        mirex_encoder_request_set_seg0(m_Request, reg);
        return *this;
    }
    CRequest& Lock()
    {
        mirex_encoder_request_set_lock(m_Request);
        return *this;
    }
    mirex_encoder_request_t& Get() { return m_Request; }

private:
    CRequest& Name(Op name)
    {
        mirex_encoder_request_set_order(m_Request, m_Request.order_count, name);
        return *this;
    }
    mirex_encoder_request_t m_Request{};
    uint32_t m_Registers = 0;
};

struct SEncoded {
    MIREX_ERROR_ENUM_T error;
    std::vector<uint8_t> bytes; // the whole buffer
    uint32_t length;
};

constexpr uint8_t kUntouched = 0xCC;

inline SEncoded Encode(CRequest& request, uint32_t buffer_length = 15)
{
    SEncoded result{MIREX_ERROR_ENUM_T::NONE, std::vector<uint8_t>(buffer_length, kUntouched), 0};
    result.error = mirex_encode(request.Get(), result.bytes.data(), buffer_length, &result.length);
    return result;
}

struct SFormCase {
    std::string text; // as the disassembler prints it
    std::function<CRequest()> request;
    EDisassemblyMode mode = EDisassemblyMode::Bits64;
};

// Encodes every case and expects the disassembler to read one instruction of the encoded length with the case's text.
void ExpectFormsReadBack(const std::vector<SFormCase>& cases);

// A request and the exact bytes that the instruction set's encoding rules give for it.
struct SBytesCase {
    const char* name;
    std::function<CRequest()> request;
    std::vector<uint8_t> bytes;
};

// Encodes every case and expects exactly its bytes.
void ExpectBytes(const std::vector<SBytesCase>& cases);

// Expects every request to fail with GENERAL_ERROR and leave the buffer untouched.
void ExpectRefused(const std::vector<std::pair<const char*, std::function<CRequest()>>>& cases);

} // namespace mirex_test
