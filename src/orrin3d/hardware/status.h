#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

namespace Orrin3D {

// The result of an operation of the hardware layer. It is a set of bits: a failure can have several reasons.
enum class [[nodiscard]] Status : uint32_t{
    NotReady = 0x0, // neither done nor failed: ask again
    Success = 0x1,
    Failed = 0x2,               // malformed input, or not supported
    NoCommandSpace = 0x4,       // the command buffer or its allocation list is full: flush and try again
    OutOfMemory = 0x8,          // system memory
    OutOfGraphicsMemory = 0x10, // a graphics allocation or its layout failed
    OutOfReach = 0x20,          // with Failed: a branch of a kernel reaches farther than any jump can carry it
    NoHeapSpace = 0x10000,      // a heap, a linear allocator or the state area is full: flush and try again
    NoStreamSpace = 0x40000,    // a stream's block is full; the stream deals with it
    HeapDiscarded = 0x80000,    // a heap at its greatest size was dropped, so all state in it is written again
};

constexpr Status operator|(Status a, Status b)
{
    return static_cast<Status>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

constexpr Status& operator|=(Status& a, Status b)
{
    return a = a | b;
}

// Whether any of the bits is set in the status.
constexpr bool HasAny(Status status, Status bits)
{
    return (static_cast<uint32_t>(status) & static_cast<uint32_t>(bits)) != 0;
}

constexpr bool Succeeded(Status status)
{
    return HasAny(status, Status::Success);
}
constexpr bool Failed(Status status)
{
    return !Succeeded(status);
}

// The shader compiler keeps its data in standard containers. Its entry points run their work through this, so that
// the rest of the driver sees a status and never an exception.
template <typename Work>
Status CatchOutOfMemory(Work&& work)
{
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            return Status::Success;
        } else {
            return work();
        }
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
}

} // namespace Orrin3D

#define RETURN_IF_FAILED(expression)                                                                                   \
    do {                                                                                                               \
        if (const ::Orrin3D::Status status_ = (expression); ::Orrin3D::Failed(status_)) {                              \
            return status_;                                                                                            \
        }                                                                                                              \
    } while (false)
