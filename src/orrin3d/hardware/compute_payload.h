// What a Welk compute thread receives after its header and the pushed constants: one register of dispatch fields,
// then its channels' places in their group, one register of sixteen words for each of x, y and z. The walker's
// per-thread data delivers them; the decomposer, the kernel program and whoever dispatches read this one layout.
#pragma once

#include <cstdint>

namespace Orrin3D::WelkComputePayload {

// The dispatch register, in dwords unless named words.
inline constexpr uint32_t kGroupIdDword = 0;   // x, y and z follow one another
inline constexpr uint32_t kGroupSizeDword = 3; // x, y and z
// The channels that run: the low word of the dword that the prologue then fills with the thread's scratch slot.
inline constexpr uint32_t kExecutionMaskWord = 12;
inline constexpr uint32_t kScratchSlotDword = kExecutionMaskWord / 2;
// The bytes of a group's shared memory come in the low word of this dword, which the prologue then fills with the
// start of the group's part of the shared-memory surface: the bytes times the group's slot.
inline constexpr uint32_t kSharedMemoryStartDword = 7;
inline constexpr uint32_t kSharedMemorySizeWord = 2 * kSharedMemoryStartDword;

// The thread's header gives its group's slot in the shared-memory surface in these bits of this dword.
inline constexpr uint32_t kSharedMemorySlotDword = 2;
inline constexpr uint32_t kSharedMemorySlotMask = 0x0F000000;

// The thread's header gives its slot among the threads that run at once from this bit of this dword on.
inline constexpr uint32_t kScratchHeaderDword = 5;
inline constexpr uint32_t kScratchSlotShift = 10;

// The dispatch register and the three registers of identifiers.
inline constexpr uint32_t kRegisterCount = 4;
inline constexpr uint32_t kIdentifierRegisters = 3;

} // namespace Orrin3D::WelkComputePayload
