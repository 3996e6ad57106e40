/*
 * Runs compute work on the CPU and checks the results against expected group lists, byte patterns
 * and a reference interpreter. The tests build up in layers: the dispatcher that spreads groups
 * over threads, the synchronisation between device resources and their CPU copies, and the engine
 * that joins the two under a compiled shader. Rigs pair device resources with CPU copies, whose
 * dirty flag marks a copy as stale and makes the next sync or dispatch read the resource again.
 * Programs have to be assembled and compiled before they are bound to the engine's state, and
 * process state is initialised before compiling. Results are read back from the device's resource,
 * so a write that stayed in a CPU copy would show as a mismatch.
 */
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/entry/device_kind.h"
#include "d3d10/resources/resource.h"
#include "d3d10/tasks/compute_engine.h"
#include "d3d10/tasks/cpu_copy_sync.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_compilation.h"
#include "dudi/objects/shader_resource_view.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "host/shader/interpreter.h"
#include "tests/d3d10/resources/resource_rig.h"
#include "tests/d3d10/tasks/mirrored_buffer.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace D3D10;
using Tests::Pattern;
using Tests::SMirroredBuffer;

// Section guards both containers, since participants log concurrently. Groups is a multiset so
// that a group run twice is counted twice instead of vanishing into one entry.
struct SGroupLog {
    std::mutex Section;
    std::multiset<std::tuple<uint32_t, uint32_t, uint32_t>> Groups;
    std::set<uint32_t> Participants;
};

// Group callback for Dispatch; context must point to an SGroupLog that outlives the dispatch.
void LogGroup(void* context, const uint32_t group[3], uint32_t participant)
{
    auto& log = *static_cast<SGroupLog*>(context);
    // Long enough that every participant takes a share.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    // Taken after the sleep, so that participants wait side by side. Sleeping under the lock would
    // serialise them.
    const std::lock_guard lock(log.Section);
    log.Groups.insert({group[0], group[1], group[2]});
    log.Participants.insert(participant);
}

TEST(ComputeDispatcher, EveryGroupRunsOnceOnSomeParticipantAndCountsItsInvocations)
{
    struct SCase {
        uint32_t Participants;
        uint32_t X, Y, Z;
    };
    // Covers a lone participant, fewer groups than participants, and a zero in one dimension,
    // where no group may run and the invocation count stays 0.
    const SCase cases[] = {{1, 3, 2, 2}, {4, 2, 1, 1}, {4, 5, 3, 2}, {8, 1, 1, 7}, {4, 0, 1, 1}, {4, 3, 0, 2}};
    for (const SCase& c : cases) {
        CRef<CSWCSThreadDispatcher> dispatcher;
        ASSERT_EQ(CSWCSThreadDispatcher::Create(c.Participants, dispatcher), S_OK);
        // One participant is not counted as a worker. With Participants = 1 there are no workers,
        // yet all 3 * 2 * 2 = 12 groups still have to run.
        EXPECT_EQ(dispatcher->GetWorkerCount(), c.Participants - 1);
        SGroupLog log;
        // The second round shows that a dispatcher can be used again. Log and invocation count
        // both accumulate, so the expected set below holds each group twice.
        for (int dispatch = 0; dispatch < 2; ++dispatch) {
            dispatcher->Dispatch(c.X, c.Y, c.Z, 24, LogGroup, &log);
        }
        std::multiset<std::tuple<uint32_t, uint32_t, uint32_t>> expected;
        for (int dispatch = 0; dispatch < 2; ++dispatch) {
            for (uint32_t z = 0; z < c.Z; ++z) {
                for (uint32_t y = 0; y < c.Y; ++y) {
                    for (uint32_t x = 0; x < c.X; ++x) {
                        expected.insert({x, y, z});
                    }
                }
            }
        }
        EXPECT_EQ(log.Groups, expected) << c.Participants << " participants";
        // 24 is the invocation count per group passed to Dispatch. For 5 x 3 x 2 groups the total
        // is 2 * 24 * 30 = 1440; the ull suffix keeps the product in 64 bits.
        EXPECT_EQ(dispatcher->GetInvocationCount(), 2ull * 24 * c.X * c.Y * c.Z);
        for (const uint32_t participant : log.Participants) {
            EXPECT_LT(participant, c.Participants);
        }
    }
    CRef<CSWCSThreadDispatcher> none;
    EXPECT_EQ(CSWCSThreadDispatcher::Create(0, none), E_FAIL);
}

// An engine over a fixture device. The lock needs its device before the engine is created with it.
// Members are destroyed in reverse order, so the engine reference goes first, then the lock, then
// the device.
struct SEngineRig {
    SEngineRig()
    {
        Lock.pDevice = Device.Device;
        EXPECT_EQ(CSWComputeEngine::Create(Lock, Engine, 3), S_OK);
    }
    Tests::SDeviceFixture Device;
    SDeviceLock Lock;
    CRef<CSWComputeEngine> Engine;
};

// The copy holds the buffer's bytes in storage of its own: the mapping they were read through has ended, and a later
// change of the buffer does not show through it.
TEST(ComputeEngine, AConstantBufferIsCopiedInBeforeItsMappingEnds)
{
    SEngineRig rig;
    SMirroredBuffer constants(rig.Device, rig.Lock, 256, D3D10_DDI_BIND_CONSTANT_BUFFER);
    const std::vector<uint8_t> first = Pattern(256, 1);
    constants.Fill(rig.Device, first);
    DUDI::CSWCSShader shader;
    // The shader has no code, so slot 0 is marked as declared by hand. That gives the dispatch a
    // constant buffer to bring in although no group will run.
    shader.m_ConstantBufferDeclared[0] = 1;
    rig.Engine->State().SetShader(&shader);
    rig.Engine->State().SetConstantBuffer(0, static_cast<DUDI::CBufferBase*>(constants.Copy), constants.Resource.Get());
    rig.Engine->Dispatch(1, 1, 1);

    EXPECT_EQ(constants.CopyBytes(256), first);
    EXPECT_FALSE(constants.Copy->IsSubresourceDirty(0));
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    ASSERT_EQ(rig.Device.Device->ResourceMap(*constants.Resource, 0, D3D10_DDI_MAP_READ, 0, mapped), S_OK);
    // Compares the address of a fresh mapping with the address the copy reads from; equal
    // addresses would mean that the copy still aliases the device buffer.
    EXPECT_NE(reinterpret_cast<uint64_t>(mapped.pData), constants.Copy->GetSubresourceDataOrOverride(0));
    rig.Device.Device->ResourceUnmap(*constants.Resource, 0);
    // Fill changes the device buffer without the copy being marked stale, so the copy must go on
    // showing the first pattern. That holds until the dirty flag is set by hand below.
    constants.Fill(rig.Device, Pattern(256, 9));
    EXPECT_EQ(constants.CopyBytes(256), first);
    // A stale copy takes the new contents at the next dispatch.
    constants.Copy->SetSubresourceDirty(0, true);
    rig.Engine->Dispatch(1, 1, 1);
    EXPECT_EQ(constants.CopyBytes(256), Pattern(256, 9));
    EXPECT_EQ(rig.Engine->GetInvocationCount(), 0u) << "a shader without code runs no group";
}

TEST(CpuCopySync, ACopyThatCouldNotTakeTheBufferStaysStale)
{
    Tests::SDeviceFixture device;
    SDeviceLock lock;
    lock.pDevice = device.Device;
    SMirroredBuffer buffer(device, lock, 64, D3D10_DDI_BIND_SHADER_RESOURCE);
    buffer.Fill(device, Pattern(64, 3));
    buffer.Copy->SetSubresourceDirty(0, true);
    {
        // Lives just for this block: allocation works again once it is destroyed, which lets the
        // second sync succeed. Struck confirms that the refusal was really hit, so the error code
        // did not come from somewhere else.
        const ::Test::CFailingAllocation refuse(0);
        EXPECT_EQ(SyncBufferCopy(lock, *buffer.Copy, true), E_OUTOFMEMORY);
        EXPECT_TRUE(refuse.Struck());
    }
    // The flag may be cleared only after the bytes have arrived. Were it cleared on failure, the
    // retry would take the copy for current and leave the old bytes in it.
    EXPECT_TRUE(buffer.Copy->IsSubresourceDirty(0));
    EXPECT_EQ(SyncBufferCopy(lock, *buffer.Copy, true), S_OK);
    EXPECT_FALSE(buffer.Copy->IsSubresourceDirty(0));
    EXPECT_EQ(buffer.CopyBytes(64), Pattern(64, 3));
}

// An RGBA8 2D texture of the inner device with its CPU copy owned by its resource record, and a view of the copy.
struct SMirroredTexture {
    // Creates the texture, then its record, then the view, in that order: the record is
    // initialised from the same creation arguments as the texture, and the view needs the CPU copy
    // that the record provides.
    SMirroredTexture(Tests::SDeviceFixture& device, SDeviceLock& lock, uint32_t width, uint32_t height,
                     D3D10_DDI_RESOURCE_USAGE usage, uint32_t mapFlags, uint32_t bindFlags,
                     const D3D10_DDIARG_SUBRESOURCE_UP* initial = nullptr)
    {
        const std::vector<D3D10DDI_MIPINFO> chain = Tests::MipChain(width, height, 1, 1);
        D3D11DDIARG_CREATERESOURCE arguments = {};
        arguments.pMipInfoList = chain.data();
        arguments.pInitialDataUP = initial;
        arguments.Usage = usage;
        arguments.MapFlags = mapFlags;
        arguments.BindFlags = bindFlags;
        arguments.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
        arguments.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        arguments.SampleDesc = {1, 0};
        arguments.MipLevels = 1;
        arguments.ArraySize = 1;
        Texture = device.Device->CreateResource(&arguments, nullptr, nullptr);
        EXPECT_TRUE(Texture);
        auto* record = new SCloakingResource(lock, *Texture);
        EXPECT_EQ(record->Initialize(arguments), 0u);
        // The texture holds the record from here on, and with it the copy. Copy is therefore a
        // plain pointer that is valid only while Texture lives.
        Texture->Cloaking.Attach(record);
        Copy = record->GetCpuResource();
        D3D11DDIARG_CREATESHADERRESOURCEVIEW description = {};
        description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        description.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
        // First mip, first slice, one mip and one slice: the view covers subresource 0 alone, the
        // one the tests mark and check.
        description.Tex2D = {0, 0, 1, 1};
        EXPECT_EQ(View.Initialize(description, Copy), 0u);
    }

    // Reads storage that the copy owns itself. Without any it returns an empty vector, so a
    // comparison fails instead of reading through null. The size must not exceed what the copy
    // holds.
    std::vector<uint8_t> CopyBytes(size_t size) const
    {
        const auto* own = reinterpret_cast<const uint8_t*>(Copy->GetSubresourceOverride(0));
        return own ? std::vector<uint8_t>(own, own + size) : std::vector<uint8_t>();
    }

    // Declared first and so destroyed last: the view goes before the texture whose record keeps
    // the viewed copy.
    CRef<CResource> Texture;
    DUDI::IResource* Copy = nullptr;
    DUDI::CShaderResourceView View;
};

// A texture view's copy takes the resource's pitched rows packed, only for the subresources it covers that are stale,
// and writes them back the same way.
TEST(CpuCopySync, ATextureViewsCopyTakesAndGivesBackItsRowsPacked)
{
    constexpr uint32_t kWidth = 5, kHeight = 3, kRowBytes = kWidth * 4;
    Tests::SDeviceFixture device;
    SDeviceLock lock;
    lock.pDevice = device.Device;
    // A texture that the CPU may map both ways.
    SMirroredTexture mirrored(device, lock, kWidth, kHeight, D3D10_DDI_USAGE_STAGING,
                              D3D10_DDI_CPU_ACCESS_READ | D3D10_DDI_CPU_ACCESS_WRITE, 0);
    CResource& texture = *mirrored.Texture;
    DUDI::IResource* copy = mirrored.Copy;
    DUDI::CShaderResourceView& view = mirrored.View;

    const std::vector<uint8_t> texels = Pattern(kRowBytes * kHeight, 11);
    // Maps the texture, hands over each row's address by RowPitch, and unmaps. The padding check
    // matters because with a pitch of exactly 20 bytes a sync that ignored the pitch would pass as
    // well.
    const auto access = [&](D3D10_DDI_MAP type, const auto& each) {
        D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
        ASSERT_EQ(device.Device->ResourceMap(texture, 0, type, 0, mapped), S_OK);
        ASSERT_GT(mapped.RowPitch, kRowBytes) << "the rows are padded";
        for (uint32_t row = 0; row < kHeight; ++row) {
            each(static_cast<uint8_t*>(mapped.pData) + row * mapped.RowPitch, row);
        }
        device.Device->ResourceUnmap(texture, 0);
    };
    access(D3D10_DDI_MAP_WRITE,
           [&](uint8_t* line, uint32_t row) { std::memcpy(line, texels.data() + row * kRowBytes, kRowBytes); });

    ASSERT_EQ(SyncViewCpuCopy(lock, view, true), S_OK);
    EXPECT_FALSE(copy->IsSubresourceDirty(0));
    // Points at the copy's packed rows: row 2 starts at byte 40 here, but at 2 * RowPitch in the
    // mapping. The pointer is used again after both later syncs, so they must not replace the
    // storage.
    const auto* own = reinterpret_cast<uint8_t*>(copy->GetSubresourceDataOrOverride(0));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(own, own + texels.size()), texels);

    // What the CPU wrote reaches the resource's rows.
    const std::vector<uint8_t> written = Pattern(texels.size(), 60);
    std::memcpy(const_cast<uint8_t*>(own), written.data(), written.size());
    // The last argument gives the direction: true reads the resource into the copy, false writes
    // the copy back to the resource.
    ASSERT_EQ(SyncViewCpuCopy(lock, view, false), S_OK);
    std::vector<uint8_t> back(texels.size());
    access(D3D10_DDI_MAP_READ,
           [&](uint8_t* line, uint32_t row) { std::memcpy(back.data() + row * kRowBytes, line, kRowBytes); });
    EXPECT_EQ(back, written);
    // A current copy is left as it is.
    ASSERT_EQ(SyncViewCpuCopy(lock, view, true), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(own, own + written.size()), written);
}

// A texture that only the graphics processor can reach comes to the CPU through a staging copy.
TEST(CpuCopySync, ATextureTheCpuCannotMapReachesTheCopyThroughAStagingResource)
{
    constexpr uint32_t kWidth = 6, kHeight = 4, kRowBytes = kWidth * 4;
    Tests::SDeviceFixture device;
    SDeviceLock lock;
    lock.pDevice = device.Device;
    const std::vector<uint8_t> texels = Pattern(kRowBytes * kHeight, 23);
    // Tightly packed source data: 6 texels of 4 bytes give a row pitch of 24, and 4 rows give 96
    // bytes in all.
    const D3D10_DDIARG_SUBRESOURCE_UP initial = {texels.data(), kRowBytes, kRowBytes * kHeight};
    SMirroredTexture mirrored(device, lock, kWidth, kHeight, D3D10_DDI_USAGE_DEFAULT, 0, D3D10_DDI_BIND_SHADER_RESOURCE,
                              &initial);
    // The CPU sees its tiles as rows only through an aperture, which the kernel stand-in does not offer.
    ASSERT_TRUE(mirrored.Texture->IsTiled());
    // Marks the copy as stale so that the sync has to fetch the texels; a current copy would be
    // left alone.
    mirrored.Copy->SetAllSubresourcesDirty(true);
    ASSERT_EQ(SyncViewCpuCopy(lock, mirrored.View, true), S_OK);
    EXPECT_EQ(mirrored.CopyBytes(texels.size()), texels);
    EXPECT_FALSE(mirrored.Copy->IsSubresourceDirty(0));

    // The copy keeps its staging resource, which a later read fills anew; the inner device gets it back with the
    // copy's last use, or the fixture reports its allocation as leaked.
    CResource* staging = SCloakingResource::GetStaging(*mirrored.Copy, 0);
    ASSERT_NE(staging, nullptr);
    const std::vector<uint8_t> later = Pattern(texels.size(), 71);
    // The null box updates the whole subresource. The device texture changes while the copy does
    // not, hence the dirty mark that follows.
    device.Device->ResourceUpdateSubresourceUP(*mirrored.Texture, 0, nullptr, later.data(), kRowBytes,
                                               kRowBytes * kHeight);
    mirrored.Copy->SetAllSubresourcesDirty(true);
    ASSERT_EQ(SyncViewCpuCopy(lock, mirrored.View, true), S_OK);
    EXPECT_EQ(mirrored.CopyBytes(later.size()), later);
    // The same pointer as before shows that the second read reused the staging resource instead of
    // creating another.
    EXPECT_EQ(SCloakingResource::GetStaging(*mirrored.Copy, 0), staging);
}

// The buffers of a generated compute program, each a device buffer with its CPU copy and a view of that copy.
struct SComputeBuffers {
    // Walks the program's constant buffers, inputs and outputs, creates and fills a device buffer
    // for each, and binds it in the engine's state. The state receives plain pointers, so this
    // object must stay alive through the dispatch.
    SComputeBuffers(Tests::SDeviceFixture& device, SDeviceLock& lock, CSWCSState& state,
                    const Host::Shader::SGeneratedProgram& program)
    {
        // The resource tables do not say whether a slot is raw or structured, so the program's
        // text is searched for the declaration.
        const auto declares = [&](const char* text) { return program.Text.find(text) != std::string::npos; };
        for (const auto& [slot, vectors] : program.Resources.ConstantBuffers) {
            // A constant buffer is a list of four-component vectors of 16 bytes each.
            const uint32_t bytes = static_cast<uint32_t>(vectors.size() * 16);
            auto& buffer = Add(device, lock, bytes, D3D10_DDI_BIND_CONSTANT_BUFFER, 0, 0);
            buffer.Fill(device, Bytes(vectors.data(), bytes));
            state.SetConstantBuffer(slot, static_cast<DUDI::CBufferBase*>(buffer.Copy), buffer.Resource.Get());
        }
        for (const auto& [slot, inputs] : program.Resources.Buffers) {
            const bool raw = declares(("dcl_resource_raw t" + std::to_string(slot)).c_str());
            // 32 is the structure stride of inputs and 48 that of outputs; AddView ignores it for
            // raw buffers.
            SViewed& input = AddView(device, lock, inputs, D3D10_DDI_BIND_SHADER_RESOURCE, raw, 32, false);
            state.SetShaderResource(slot, input.View.get());
        }
        for (const auto& [slot, buffer] : program.Resources.UnorderedBuffers) {
            const bool raw = slot == 1 || declares("dcl_uav_raw u0");
            Outputs[slot] = &AddView(device, lock, buffer, D3D11_DDI_BIND_UNORDERED_ACCESS, raw, 48, true);
            state.SetUnorderedAccessView(slot, Outputs[slot]->View.get(), DUDI::kKeepCounter);
        }
    }

    struct SViewed {
        SMirroredBuffer* Buffer;
        std::unique_ptr<DUDI::CShaderResourceView> View;
    };

    static std::vector<uint8_t> Bytes(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        return {bytes, bytes + size};
    }
    SMirroredBuffer& Add(Tests::SDeviceFixture& device, SDeviceLock& lock, uint32_t bytes, uint32_t bind, uint32_t misc,
                         uint32_t stride)
    {
        return *Buffers.emplace_back(std::make_unique<SMirroredBuffer>(device, lock, bytes, bind, misc, stride));
    }
    // Creates and fills a buffer, then views all of it. Raw and structured differ in the misc
    // flag, the stride, the view format and the unit of the element count, and these have to agree
    // with each other.
    SViewed& AddView(Tests::SDeviceFixture& device, SDeviceLock& lock, const Host::Shader::SBuffer& contents,
                     uint32_t bind, bool raw, uint32_t stride, bool unordered)
    {
        const auto bytes = static_cast<uint32_t>(contents.Words.size() * 4);
        SMirroredBuffer& buffer =
            Add(device, lock, bytes, bind,
                raw ? D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS : D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED,
                raw ? 0 : stride);
        buffer.Fill(device, Bytes(contents.Words.data(), bytes));
        auto view = std::make_unique<DUDI::CShaderResourceView>();
        // Raw views count 32-bit words, structured ones whole strides: 192 bytes are 48 raw
        // elements, or 4 at a stride of 48.
        const uint32_t elements = raw ? bytes / 4 : bytes / stride;
        if (unordered) {
            D3D11DDIARG_CREATEUNORDEREDACCESSVIEW description = {};
            description.Format = raw ? DXGI_FORMAT_R32_TYPELESS : DXGI_FORMAT_UNKNOWN;
            description.ResourceDimension = D3D11DDIRESOURCE_BUFFEREX;
            description.Buffer = {0, elements, raw ? D3D11_DDI_BUFFER_UAV_FLAG_RAW : 0u};
            EXPECT_EQ(view->InitializeUnorderedAccess(description, buffer.Copy), 0u);
        } else {
            D3D11DDIARG_CREATESHADERRESOURCEVIEW description = {};
            description.Format = raw ? DXGI_FORMAT_R32_TYPELESS : DXGI_FORMAT_UNKNOWN;
            description.ResourceDimension = D3D11DDIRESOURCE_BUFFEREX;
            description.BufferEx = {0, elements, raw ? D3D11_DDI_BUFFEREX_SRV_FLAG_RAW : 0u};
            EXPECT_EQ(view->Initialize(description, buffer.Copy), 0u);
        }
        return Views.emplace_back(SViewed{&buffer, std::move(view)});
    }

    // Held through unique_ptr, so growth of the vector leaves the buffers in place and the
    // pointers in SViewed stay good. Declared before Views, the buffers also outlive the views of
    // their copies.
    std::vector<std::unique_ptr<SMirroredBuffer>> Buffers;
    // A deque, because Outputs and the callers of AddView keep addresses of its elements.
    // Appending to a deque does not move them, whereas a vector could reallocate.
    std::deque<SViewed> Views;
    std::map<uint32_t, SViewed*> Outputs;
};

// Dispatches `program` on the CPU engine and compares every unordered buffer that it leaves in the device's buffers
// with the reference interpreter's, within the generated programs' tolerance. False when the CPU compiler refuses it.
bool DispatchesAsTheReference(const Host::Shader::SGeneratedProgram& program, const std::string& name)
{
    const Host::Shader::SShader shader = Host::Shader::Assemble(program.Text);
    DUDI::CSWCSShader* compiled = nullptr;
    // A nonzero result is a refusal, not a test failure; the caller decides what it means.
    if (DUDI::CreateComputeShader(shader.Tokens.data(), &compiled) != 0) {
        return false;
    }
    // Declared before the rig, so the shader is destroyed after the engine that ran it.
    std::unique_ptr<DUDI::CSWCSShader> owned(compiled);
    SEngineRig rig;
    SComputeBuffers buffers(rig.Device, rig.Lock, rig.Engine->State(), program);
    rig.Engine->State().SetShader(compiled);
    const auto [x, y, z] = program.Groups;
    rig.Engine->Dispatch(x, y, z);

    // The interpreter writes into its resources, so it gets a copy and starts from the same
    // contents that were uploaded to the device buffers.
    Host::Shader::SResources reference = program.Resources;
    Host::Shader::CInterpreter(shader, reference).Dispatch(x, y, z);
    for (const auto& [slot, expected] : reference.UnorderedBuffers) {
        const auto bytes = static_cast<uint32_t>(expected.Words.size() * 4);
        const std::vector<uint8_t> actual = rig.Device.ReadBack(*buffers.Outputs.at(slot)->Buffer->Resource, bytes);
        uint32_t wrong = 0;
        // Compares in steps of 16 bytes, so buffer sizes have to be whole vectors: 48 words are
        // 192 bytes, 12 vectors. At most four mismatches are reported per slot, as each one prints
        // the whole program.
        for (uint32_t vector = 0; 16 * vector < bytes && wrong < 4; ++vector) {
            Host::Shader::Vector want = {}, got = {};
            std::memcpy(&want, expected.Words.data() + 4 * vector, 16);
            std::memcpy(&got, actual.data() + 16 * vector, 16);
            // In u0 the tolerance depends on the vector's place within a 48-byte element of three
            // vectors: vector 7 is the second vector of element 2, so it takes tolerance 1. Other
            // slots must match bit for bit.
            const Host::Shader::STolerance tolerance =
                slot == 0 ? Host::Shader::GeneratedTolerance(vector % 3)
                          : Host::Shader::STolerance{Host::Shader::Comparison::Bitwise};
            if (!Host::Shader::Matches(want, got, tolerance)) {
                ADD_FAILURE() << name << ": vector " << vector << " of u" << slot << " is "
                              << Host::Shader::ToString(got) << " and not " << Host::Shader::ToString(want) << "\n"
                              << program.Text;
                ++wrong;
            }
        }
    }
    rig.Engine->State().SetShader(nullptr);
    // True means that the program ran, not that it matched; mismatches have already been recorded
    // by ADD_FAILURE.
    return true;
}

// Gives the words of a buffer distinct values, so that a read from the wrong place shows: seed 1
// yields 1000, 1007, 1014 and so on.
Host::Shader::SBuffer Words(uint32_t count, uint32_t seed)
{
    Host::Shader::SBuffer buffer;
    for (uint32_t index = 0; index < count; ++index) {
        buffer.Words.push_back(seed * 1000 + index * 7);
    }
    return buffer;
}

// Small programs of the shapes the CPU compiler takes now, over raw views: each thread reads its word of t0 and
// writes a result computed from it and from its ids into u0.
TEST(ComputeEngine, ProgramsDispatchOverEveryGroupAsTheReference)
{
    ASSERT_EQ(DUDI::InitializeProcessState(), 0u);
    // r0.x becomes a linear thread number and r0.y its byte offset. Thread 5 of group (2, 1) gets
    // (1 * 3 + 2) * 8 + 5 = 45, offset 180, and loads 1000 + 45 * 7 = 1315 from t0.
    const char* const header = "cs_5_0\ndcl_resource_raw t0\ndcl_uav_raw u0\ndcl_input vThreadIDInGroupFlattened\n"
                               "dcl_input vThreadGroupID.xy\ndcl_temps 2\ndcl_thread_group 8, 1, 1\n"
                               "imad r0.x, vThreadGroupID.y, l(3), vThreadGroupID.x\nimad r0.x, r0.x, l(8), "
                               "vThreadIDInGroupFlattened\nishl r0.y, r0.x, l(2)\nld_raw r1.x, r0.y, t0.xxxx\n";
    // For that thread the four bodies store 45, then 1315 + 45 = 1360, then 657 from 657.5 cut to
    // an integer, then (1315 xor 2) * 2 = 2626.
    const char* const bodies[] = {
        "store_raw u0.x, r0.y, r0.x\nret\n",
        "iadd r1.x, r1.x, r0.x\nstore_raw u0.x, r0.y, r1.x\nret\n",
        "utof r1.x, r1.x\nmul r1.x, r1.x, l(0.5)\nftou r1.x, r1.x\nstore_raw u0.x, r0.y, r1.x\nret\n",
        "xor r1.x, r1.x, vThreadGroupID.x\nishl r1.x, r1.x, l(1)\nstore_raw u0.x, r0.y, r1.x\nret\n",
    };
    for (const char* body : bodies) {
        Host::Shader::SGeneratedProgram program;
        program.Text = std::string(header) + body;
        program.Resources.Buffers[0] = Words(8 * 3 * 2, 1);
        program.Resources.UnorderedBuffers[0] = Words(8 * 3 * 2, 2);
        // Tied to the text above: l(3) in the header is the number of groups across, and 8 threads
        // in 3 * 2 groups need the 48 words given to each buffer.
        program.Groups = {3, 2, 1};
        EXPECT_TRUE(DispatchesAsTheReference(program, body)) << "the CPU compiler refused:\n" << program.Text;
    }
}

// Generated compute programs, as far as the CPU compiler takes them. Those it refuses are counted, not judged.
TEST(ComputeEngine, GeneratedProgramsDispatchAsTheReference)
{
    ASSERT_EQ(DUDI::InitializeProcessState(), 0u);
    uint32_t judged = 0;
    uint32_t refused = 0;
    for (uint32_t seed = 0; seed < 24; ++seed) {
        Host::Shader::SGeneratorOptions options;
        options.ShaderStage = Host::Shader::Stage::Compute;
        options.Seed = seed;
        // Odd seeds switch thread groups on, so the 24 seeds split evenly between both settings.
        options.Features.ThreadGroups = seed % 2 == 1;
        const Host::Shader::SGeneratedProgram program = Host::Shader::Generate(options);
        if (DispatchesAsTheReference(program, "seed " + std::to_string(seed))) {
            ++judged;
        } else {
            ++refused;
        }
    }
    // Refusals do not fail the test, so this line is where a drop in the number of judged programs
    // becomes visible.
    std::cout << judged << " generated compute programs judged, " << refused << " refused by the CPU compiler\n";
}

} // namespace

namespace {

// Each thread adds the constant to its word of t0 and writes the sum to its word of u0. The engine reaches both
// buffers through maps of the inner device's buffers, in place: neither copy takes storage of its own, and no mapping
// outlives the dispatch. With the copy-in switch off the constant buffer is read through its mapping too.
TEST(ComputeEngine, BuffersAreMappedInPlaceForTheDispatchAndUnmappedAfter)
{
    ASSERT_EQ(DUDI::InitializeProcessState(), 0u);
    const Host::Shader::SShader text =
        Host::Shader::Assemble("cs_5_0\ndcl_constantbuffer cb0[1], immediateIndexed\ndcl_resource_raw t0\n"
                               "dcl_uav_raw u0\ndcl_input vThreadID.x\ndcl_temps 1\ndcl_thread_group 4, 1, 1\n"
                               "ishl r0.x, vThreadID.x, l(2)\nld_raw r0.y, r0.x, t0.xxxx\niadd r0.y, r0.y, cb0[0].x\n"
                               "store_raw u0.x, r0.x, r0.y\nret\n");
    DUDI::CSWCSShader* compiled = nullptr;
    ASSERT_EQ(DUDI::CreateComputeShader(text.Tokens.data(), &compiled), 0u);
    // Compiled once and shared by both rounds, so it is declared outside the loop and outlives
    // each round's engine.
    const std::unique_ptr<DUDI::CSWCSShader> shader(compiled);
    for (const uint32_t copyIn : {1u, 0u}) {
        SCOPED_TRACE(copyIn ? "constants copied in" : "constants mapped");
        // The switch is global to the process. Its old value is kept and put back at the end of
        // the round, since the constant buffer test above relies on copying in.
        const uint32_t saved = g_CpuConstantBuffers.exchange(copyIn);
        SEngineRig rig;
        Host::Shader::SGeneratedProgram program;
        program.Resources.ConstantBuffers[0] = {{1000, 0, 0, 0}};
        program.Resources.Buffers[0] = Words(8, 1);
        program.Resources.UnorderedBuffers[0] = Words(8, 2);
        SComputeBuffers buffers(rig.Device, rig.Lock, rig.Engine->State(), program);
        rig.Engine->State().SetShader(compiled);
        // Two groups of four threads cover the eight words, 32 bytes, of each raw buffer.
        rig.Engine->Dispatch(2, 1, 1);

        std::vector<uint32_t> expected(8);
        for (uint32_t index = 0; index < 8; ++index) {
            expected[index] = program.Resources.Buffers[0].Words[index] + 1000;
        }
        std::vector<uint32_t> written(8);
        const std::vector<uint8_t> bytes = rig.Device.ReadBack(*buffers.Outputs.at(0)->Buffer->Resource, 32);
        std::memcpy(written.data(), bytes.data(), 32);
        EXPECT_EQ(written, expected);
        for (const auto& buffer : buffers.Buffers) {
            const bool constants = buffer->Resource->Description().Has(D3D10_DDI_BIND_CONSTANT_BUFFER);
            // Storage of its own is expected in one case out of four: a constant buffer while
            // copy-in is on. The raw buffers must have none in either round.
            EXPECT_EQ(buffer->Copy->GetSubresourceOverride(0) != 0, constants && copyIn) << constants;
            // A base address or use count left above zero would mean that the dispatch ended with
            // the buffer still mapped.
            EXPECT_EQ(buffer->Copy->GetSubresourceBase(0), 0u) << "left mapped";
            EXPECT_EQ(buffer->Copy->GetMapUseCount(0), 0u);
        }
        rig.Engine->State().SetShader(nullptr);
        g_CpuConstantBuffers = saved;
    }
}

} // namespace
