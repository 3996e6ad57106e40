#pragma once

#include "host/kernel/graphics_processor.h"
#include "orrin3d/context/clear/clear_processor.h"
#include "orrin3d/hardware/control_commands.h"
#include "orrin3d/hardware/work_commands.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/private_resource.h"
#include "tests/orrin3d/context/context_rig.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#define ASSERT_OK(status) ASSERT_EQ(status, ::Orrin3D::Status::Success)

namespace Test {

// Where a stencil surface keeps the stencil of a pixel: each block of 8 by 8 pixels fills 16 bytes of 4 rows.
inline size_t StencilPlaneOffset(uint32_t x, uint32_t y, uint32_t pitch)
{
    const uint32_t u = x & 7, v = y & 7;
    const uint32_t column = 16 * (x >> 3) + (u & 1) + 2 * (v & 1) + 4 * ((u >> 1) & 1) + 8 * ((v >> 1) & 1);
    const uint32_t row = 4 * (y >> 3) + (u >> 2) + 2 * (v >> 2);
    return size_t{row} * pitch + column;
}

// Whether a pipe control among the words of a batch, before its first draw of Ryss if there is one, sets every field.
inline bool FlushesBeforeTheDraw(std::span<const uint32_t> words, std::initializer_list<Orrin3D::SField> fields)
{
    constexpr uint32_t kOperation = 0xFFFF0000; // the header bits that name the command
    const uint32_t pipeControl = Orrin3D::PipeControlCommand().Words()[0] & kOperation;
    const uint32_t primitive = Orrin3D::RyssPrimitiveCommand().Words()[0] & kOperation;
    while (!words.empty()) {
        const uint32_t header = words[0];
        const size_t length = header < 0x08000000 ? 1 : (header & 0xFF) + 2;
        if (length > words.size() || (header & kOperation) == primitive) {
            return false;
        }
        if ((header & kOperation) == pipeControl && length > 1) {
            Orrin3D::PipeControlCommand control;
            control.Set(Orrin3D::Word(1), words[1]);
            if (std::ranges::all_of(fields, [&](Orrin3D::SField field) { return control.Get(field) != 0; })) {
                return true;
            }
        }
        words = words.subspan(length);
    }
    return false;
}

// Keeps the command words of each batch, and runs nothing.
struct CBatchRecorder final : Host::ICommandProcessor {
    void Execute(Host::SSubmittedBatch& batch) override
    {
        std::vector<uint32_t>& words = Batches.emplace_back(batch.CommandLength / sizeof(uint32_t));
        std::memcpy(words.data(), batch.Buffer.data(), words.size() * sizeof(uint32_t));
    }

    std::vector<std::vector<uint32_t>> Batches;
};

// A context with the real state processor over the model of the processor, which draws.
struct SClearRig {
    explicit SClearRig(const char* profile,
                       Orrin3D::StateProcessorFactory createStateProcessor = Orrin3D::CreateStateProcessor)
        : Rig(profile)
    {
        EXPECT_OK(Orrin3D::CContext::Create(*Rig.Device, Rig.Adapter, Orrin3D::ContextKind::Immediate,
                                            createStateProcessor, Context));
    }

    // Gives back the views that it acquired, as the device does when it destroys its own, so that no surface is left
    // held by the views that its depth records keep.
    ~SClearRig()
    {
        for (Plinth::CRef<Orrin3D::CSurfaceState>& view : Views) {
            State().ReleaseResourceView(std::move(view));
        }
    }

    Orrin3D::CPublicClearProcessor& Clears() const { return Context->GetClearProcessor(); }
    Orrin3D::CPublicStateProcessor& State() const { return Context->GetStateProcessor(); }

    Plinth::CRef<Orrin3D::CSurfaceResource> MakeSurface(const Orrin3D::SPrivateSurfaceDescription& description)
    {
        Plinth::CRef<Orrin3D::CSurfaceResource> surface;
        EXPECT_OK(Orrin3D::CPrivate2DResource::Create(Context->GetResourceManager(), description, surface));
        return surface;
    }

    // The depth record of the surface's first level, which the first view acquired gave its hierarchical depth
    // surface; null where the surface has no depth table or the level no such surface.
    Orrin3D::SDepthAuxiliaryRecord* FindHierarchicalDepth(Orrin3D::CSurfaceResource& surface)
    {
        Orrin3D::SDepthAuxiliaryTable* table = surface.GetDepthAuxiliaryTable();
        if (table == nullptr || table->Mips[0].HierarchicalDepth == nullptr) {
            return nullptr;
        }
        return &table->Mips[0];
    }

    // The view as the device would make it, acquired.
    Plinth::CRef<Orrin3D::CSurfaceState> MakeView(Orrin3D::CSurfaceResource& surface, Orrin3D::DriverFormat format,
                                                  uint32_t mip = 0, uint32_t firstSlice = 0, uint32_t lastSlice = 0)
    {
        const Orrin3D::SImageViewDescription description = {
            .Format = format,
            .Range = {.Width = surface.GetWidth(),
                      .Height = surface.GetHeight(),
                      .FirstMip = mip,
                      .LastMip = mip,
                      .FirstSlice = firstSlice,
                      .LastSlice = lastSlice},
        };
        Plinth::CRef<Orrin3D::CSurfaceState> view;
        EXPECT_OK(Orrin3D::CSurface2DState::Create(description, &surface, view));
        Plinth::CRef<Orrin3D::CSurfaceState> acquired = State().AcquireResourceView(view.Get());
        if (acquired) {
            Views.push_back(acquired);
        }
        return acquired;
    }

    // Gives the view back before the rig does, as the device does when it destroys it.
    void ReleaseView(const Plinth::CRef<Orrin3D::CSurfaceState>& view)
    {
        const auto held = std::ranges::find(Views, view);
        ASSERT_NE(held, Views.end());
        State().ReleaseResourceView(std::move(*held));
        Views.erase(held);
    }

    // Flushes, waits for the model and copies the allocation out.
    std::vector<uint8_t> ReadBack(const Orrin3D::CResource& resource)
    {
        FlushBatch(*Context);
        const std::byte* bytes = Context->GetResourceManager().LockForRead(resource);
        std::vector<uint8_t> copy(resource.GetSize());
        if (bytes) {
            std::memcpy(copy.data(), bytes, copy.size());
        }
        EXPECT_TRUE(Context->GetResourceManager().Unlock(resource));
        return copy;
    }

    // Writes through the CPU's view of the allocation, in which tiles are plain rows.
    template <typename Fill>
    void Write(Orrin3D::CSurfaceResource& surface, Fill&& fill)
    {
        Orrin3D::AllocationHandle allocation = surface.GetAllocationHandle();
        std::byte* bytes = Rig.Device->Lock(allocation, Orrin3D::LockMode::WriteNoWait);
        ASSERT_NE(bytes, nullptr);
        fill(reinterpret_cast<uint8_t*>(bytes));
        ASSERT_TRUE(Rig.Device->Unlock(allocation));
    }

    // As the device does it: flushes and repeats the whole operation while it asks for room.
    template <typename Operation>
    Orrin3D::Status Run(Operation&& operation)
    {
        Orrin3D::Status status = operation();
        for (int flushes = 0; HasAny(status, Orrin3D::Status::NoCommandSpace) && flushes < 4; ++flushes) {
            FlushBatch(*Context);
            status = operation();
        }
        return status;
    }

    SDeviceRig Rig;
    Host::CGraphicsProcessor Processor{Rig.Kernel};
    Plinth::CRef<Orrin3D::CContext> Context;
    std::vector<Plinth::CRef<Orrin3D::CSurfaceState>> Views;
};

} // namespace Test
