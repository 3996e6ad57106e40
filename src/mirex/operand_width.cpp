#include "mirex/operand_width.h"

#include <initializer_list>

uint16_t mirex_operand_width_table[kMirexWidthCodeCount][kMirexEoszCount];

namespace {

// Rows of the width table that share their widths: the codes, and the width at EOSZ 0 to 3.
struct SWidthRows {
    std::initializer_list<uint8_t> codes;
    uint16_t widths[kMirexEoszCount];
};

const SWidthRows kWidthRows[] = {
    {{0, 3, 65}, {0, 0, 0, 0}},
    {{1, 2, 49, 54}, {0, 16, 32, 64}},
    {{6, 64}, {8, 8, 8, 8}},
    {{26, 27, 51}, {16, 16, 16, 16}},
    {{4, 7, 29, 30, 47, 48}, {32, 32, 32, 32}},
    {{5, 18, 19, 20, 21, 22, 23, 42, 43, 46}, {64, 64, 64, 64}},
    {{31, 32, 33, 45}, {80, 80, 80, 80}},
    {{25}, {112, 112, 112, 112}},
    {{8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 40, 41}, {128, 128, 128, 128}},
    {{28}, {224, 224, 224, 224}},
    {{66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77}, {256, 256, 256, 256}},
    {{37}, {512, 512, 512, 512}},
    {{34}, {752, 752, 752, 752}},
    {{24}, {864, 864, 864, 864}},
    {{35}, {4096, 4096, 4096, 4096}},
    {{36}, {4608, 4608, 4608, 4608}},
    {{38}, {0, 32, 48, 48}},
    {{39}, {0, 32, 48, 80}},
    {{44}, {0, 48, 80, 80}},
    {{50}, {0, 32, 32, 64}},
    {{52}, {0, 16, 32, 32}},
    {{53}, {0, 128, 256, 0}},
    {{55}, {0, 48, 96, 192}},
    {{56}, {0, 32, 64, 96}},
    {{57}, {1, 1, 1, 1}},
    {{58}, {2, 2, 2, 2}},
    {{59}, {3, 3, 3, 3}},
    {{60}, {4, 4, 4, 4}},
    {{61}, {5, 5, 5, 5}},
    {{62}, {6, 6, 6, 6}},
    {{63}, {7, 7, 7, 7}},
};

} // namespace

void mirex_init_operand_width_table()
{
    for (const auto& rows : kWidthRows) {
        for (const uint8_t code : rows.codes) {
            for (uint32_t eosz = 0; eosz < kMirexEoszCount; ++eosz) {
                mirex_operand_width_table[code][eosz] = rows.widths[eosz];
            }
        }
    }
}

bool mirex_operand_width_matches(const mirex_encoder_request_t& request, uint32_t code)
{
    const uint32_t eosz = request.Get(MIREX_OPERAND_ENUM_T::EOSZ);
    if (code >= kMirexWidthCodeCount || eosz >= kMirexEoszCount) {
        return false;
    }
    const uint32_t bytes = mirex_operand_width_table[code][eosz] / 8u;
    return bytes == 0 || bytes == request.Get(MIREX_OPERAND_ENUM_T::MEM_WIDTH);
}
