// What each call meets when the runtime refuses one of its callbacks, the driver's heap refuses an allocation, or the
// kernel loses the device, judged call by call by the rules of the driver's interface and of Direct3D:
//
// - a call without a result reports a failure through the runtime's error callback; a draw, a clear, a flush, a state
//   setting and the execution of a command list may report only a removed device (D3DDDIERR_DEVICEREMOVED): memory
//   that runs out while a list executes is a removed device (Direct3D 11.3, 5.9.5.4);
// - a creation (of a resource, a deferred context, a command list) may report E_OUTOFMEMORY or the removal, and so may
//   a blit and a present, whose entries return a result;
// - a map reports what its entry allows: E_OUTOFMEMORY, DXGI_DDI_ERR_WASSTILLDRAWING where it was told not to wait,
//   or the removal; a map that succeeds gives a pointer aligned to 16 bytes (5.6.1), to memory that holds what was
//   written there last, for a staging resource read, read and written, or written, and for a dynamic one discarded or
//   written without overwriting (5.6.1.1);
// - a query answers: its result, or the removal, and never stays "issued" for ever on a removed device, also when it
//   is told not to flush (20.3.5, 20.4.5);
// - once the device is removed, every later call that needs the kernel reports the removal: a flush, a map of a
//   staging resource of every kind, a present, a creation of a resource, and the query of work issued after it; a map
//   of a dynamic resource that needs no kernel may fail silently, as a removed device's calls do (20.4.5), but it
//   either gives memory or reports the removal;
// - a refusal that no call reported was overcome: the work is done whole, as a copy whose memory ran out must say so
//   rather than leave its destination as it was;
// - a refused call leaves no lasting harm: the same work asked again is done, and each map asks the kernel again;
// - a command list runs from the default state (6.3.3) with what its recording mapped (6.3.8), whether the runtime or
//   the driver recorded it;
// - another device of the adapter draws on beside the one that met the refusal or the removal.
//
// Each row runs on Direct3D 10.0, 10.1 and 11 devices, on every generation, on both device kinds, in step and with the
// processor lagging. On the pass-through device copies and the Begin and End of queries are held to a creation's
// answers, since the rules above leave their lack of memory open; a switching device, which queues them as it queues
// its draws, loses the device for one that it cannot queue, and they report only the removal.
#include "host/kernel/misuse.h"
#include "host/runtime/refusal.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/kept_driver.h"
#include "tests/end_to_end/removal_answers.h"
#include "tests/support/failing_allocation.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSize = 8;
constexpr uint32_t kPixels = kSize * kSize;
constexpr uint32_t kTexels = 4;
constexpr Color kRed = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr uint32_t kGreenPixel = 0xFF00FF00u;
constexpr uint32_t kBluePixel = 0xFFFF0000u;
constexpr uint32_t kBufferWords = 32;
constexpr uint32_t kConstantWords = 16;

constexpr char kCoveringVertexShader[] =
    "vs_4_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0, position; dcl_temps 1;"
    "ieq r0.xy, v0.xxxx, l(2, 1, 0, 0); movc o0.xy, r0.xyxx, l(3.0, 3.0, 0.0, 0.0), l(-1.0, -1.0, 0.0, 0.0);"
    "mov o0.zw, l(0.0, 0.0, 0.5, 1.0); ret";
constexpr char kGreenPixelShader[] = "ps_4_0; dcl_output o0; mov o0, l(0.0, 1.0, 0.0, 1.0); ret";

// How a call may fail.
enum class Answers {
    OnlyRemoval,     // a draw, a clear, a flush, a state setting, an execution of a list
    MemoryOrRemoval, // a creation, a copy, a query's Begin or End, a map, a present
    StillDrawingToo, // a map told not to wait
};

// Whether a call needs the kernel, so that a removed device's call must report the removal.
enum class Kernel { Needed, NotNeeded };

// Runs the calls of a case and judges each by what it may answer; the work stops at the first call that reports a
// failure, as an application that gives up does. A strict log takes no failure at all.
class CCallLog {
public:
    CCallLog(CDevice& device, bool strict) : m_Device(device), m_Strict(strict) {}

    template <typename TCall>
    bool Call(const char* name, Answers answers, Kernel kernel, TCall&& call)
    {
        if (m_Stopped) {
            return false;
        }
        const bool removedBefore = m_Device.Session().IsRemoved();
        const HRESULT result = Reported(call);
        Judge(name, answers, kernel == Kernel::Needed && removedBefore, result);
        m_SawRemoval = m_SawRemoval || result == D3DDDIERR_DEVICEREMOVED;
        if (result != S_OK) {
            m_Stopped = true;
        }
        return result == S_OK;
    }

    // A query's answer: its result, or the removal, and never "still issued".
    template <typename T>
    bool Await(const char* name, const CQuery& query, T& result)
    {
        if (m_Stopped) {
            return false;
        }
        const HRESULT answer = AwaitResult(m_Device, query, result);
        EXPECT_NE(answer, S_FALSE) << name << " never answers";
        Judge(name, Answers::OnlyRemoval, false, answer == S_FALSE ? S_OK : answer);
        m_SawRemoval = m_SawRemoval || answer == D3DDDIERR_DEVICEREMOVED;
        if (answer != S_OK) {
            m_Stopped = true;
        }
        return answer == S_OK;
    }

    // Whether a call reported the removal: the kernel's answer passed on, or a batch that the kernel never took.
    bool SawRemoval() const { return m_SawRemoval; }
    // Whether a call reported a failure, after which the work stopped.
    bool Stopped() const { return m_Stopped; }

private:
    void Judge(const char* name, Answers answers, bool mustBeRemoved, HRESULT result)
    {
        if (m_Strict) {
            EXPECT_EQ(result, S_OK) << name << " on a device that meets nothing";
            return;
        }
        if (mustBeRemoved) {
            EXPECT_EQ(result, D3DDDIERR_DEVICEREMOVED) << name << " after the kernel lost the device";
            return;
        }
        const bool allowed = result == S_OK || result == D3DDDIERR_DEVICEREMOVED ||
                             (answers != Answers::OnlyRemoval && result == E_OUTOFMEMORY) ||
                             (answers == Answers::StillDrawingToo && result == DXGI_DDI_ERR_WASSTILLDRAWING);
        EXPECT_TRUE(allowed) << name << " reports " << std::hex << result;
    }

    CDevice& m_Device;
    bool m_Strict;
    bool m_Stopped = false;
    bool m_SawRemoval = false;
};

// Query types that a device of the interface makes, each begun before the draw where it has a beginning.
struct SQueryType {
    D3D10DDI_QUERY Type;
    bool HasBegin;
    bool OfDirect3D11;
};
constexpr SQueryType kQueryTypes[] = {
    {D3D10DDI_QUERY_EVENT, false, false},
    {D3D10DDI_QUERY_TIMESTAMP, false, false},
    {D3D10DDI_QUERY_TIMESTAMPDISJOINT, true, false},
    {D3D10DDI_QUERY_PIPELINESTATS, true, false},
    {D3D10DDI_QUERY_OCCLUSIONPREDICATE, true, false},
    {D3D10DDI_QUERY_STREAMOUTPUTSTATS, true, false},
    {D3D10DDI_QUERY_STREAMOVERFLOWPREDICATE, true, false},
    {D3D11DDI_QUERY_PIPELINESTATS, true, true},
    {D3D11DDI_QUERY_STREAMOUTPUTSTATS_STREAM1, true, true},
    {D3D11DDI_QUERY_STREAMOVERFLOWPREDICATE_STREAM3, true, true},
};

using SAnyResult = std::array<uint64_t, 16>;

std::vector<uint32_t> Words(uint32_t count, uint32_t first)
{
    std::vector<uint32_t> words(count);
    std::iota(words.begin(), words.end(), first);
    return words;
}

bool IsAligned(const void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer) % 16 == 0;
}

// A texture of kTexels by kTexels of 32-bit texels, through a mapped subresource's row pitch.
void WriteTexels(const D3D10DDI_MAPPED_SUBRESOURCE& mapped, const std::vector<uint32_t>& texels)
{
    for (uint32_t row = 0; row < kTexels; ++row) {
        std::memcpy(static_cast<std::byte*>(mapped.pData) + size_t{row} * mapped.RowPitch, &texels[row * kTexels],
                    kTexels * sizeof(uint32_t));
    }
}

std::vector<uint32_t> ReadTexels(const D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    std::vector<uint32_t> texels(kTexels * kTexels);
    for (uint32_t row = 0; row < kTexels; ++row) {
        std::memcpy(&texels[row * kTexels], static_cast<const std::byte*>(mapped.pData) + size_t{row} * mapped.RowPitch,
                    kTexels * sizeof(uint32_t));
    }
    return texels;
}

// The objects of a case, made before anything is refused: targets, the covering triangle's shaders bound, queries of
// every type that the interface has, and a resource of each kind that the CPU maps.
struct SObjects {
    explicit SObjects(CDevice& device)
        : Target(device, kSize, kSize), Copy(device, kSize, kSize), Blitted(device, kSize, kSize),
          Listed(device, kSize, kSize), Event(device.CreateQuery(D3D10DDI_QUERY_EVENT)),
          Occlusion(device.CreateQuery(D3D10DDI_QUERY_OCCLUSION)),
          VertexShader(device.CreateShader(kCoveringVertexShader)), PixelShader(device.CreateShader(kGreenPixelShader)),
          Dynamic(device.CreateResource(
              BufferDescription(kBufferWords * 4, D3D10_DDI_BIND_VERTEX_BUFFER, D3D10_DDI_USAGE_DYNAMIC))),
          Constants(device.CreateResource(
              BufferDescription(kConstantWords * 4, D3D10_DDI_BIND_CONSTANT_BUFFER, D3D10_DDI_USAGE_DYNAMIC))),
          DynamicTexture(device.CreateResource({.Width = kTexels,
                                                .Height = kTexels,
                                                .Bind = D3D10_DDI_BIND_SHADER_RESOURCE,
                                                .Usage = D3D10_DDI_USAGE_DYNAMIC})),
          Staging(device.CreateResource(BufferDescription(kBufferWords * 4, 0, D3D10_DDI_USAGE_STAGING))),
          StagingConstants(device.CreateResource(BufferDescription(kConstantWords * 4, 0, D3D10_DDI_USAGE_STAGING))),
          StagingTexture(
              device.CreateResource({.Width = kTexels, .Height = kTexels, .Bind = 0, .Usage = D3D10_DDI_USAGE_STAGING}))
    {
        for (const SQueryType& type : kQueryTypes) {
            if (!type.OfDirect3D11 || device.GetInterface() == Interface::Direct3D11) {
                Others.push_back(device.CreateQuery(type.Type));
                OthersBegin.push_back(type.HasBegin);
            }
        }
        device.Finish();
    }

    CTarget Target, Copy, Blitted, Listed;
    CQuery Event, Occlusion;
    std::vector<CQuery> Others;
    std::vector<bool> OthersBegin;
    CShader VertexShader, PixelShader;
    CResource Dynamic, Constants, DynamicTexture, Staging, StagingConstants, StagingTexture;
};

// What the work left, each part filled in once its calls succeeded.
struct SResults {
    std::optional<uint32_t> EventDone;
    std::optional<uint64_t> Passed;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> Maps;
    std::optional<std::vector<uint32_t>> Target, Copy, Blitted, Listed;
    bool Misaligned = false;

    bool operator==(const SResults&) const = default;
};

void PrintTo(const SResults& results, std::ostream* out)
{
    const auto words = [&](const std::optional<std::vector<uint32_t>>& each) {
        *out << (each ? testing::PrintToString(*each) : "none") << "\n";
    };
    *out << "event " << (results.EventDone ? std::to_string(*results.EventDone) : "none") << ", passed "
         << (results.Passed ? std::to_string(*results.Passed) : "none") << (results.Misaligned ? ", misaligned" : "")
         << "\n";
    for (const auto& [name, read] : results.Maps) {
        *out << name << ": " << testing::PrintToString(read) << "\n";
    }
    *out << "target ";
    words(results.Target);
    *out << "copy ";
    words(results.Copy);
    *out << "blitted ";
    words(results.Blitted);
    *out << "listed ";
    words(results.Listed);
}

void Bind(CContext& context, const SObjects& objects, const CRenderTargetView& view)
{
    context.SetShader(objects.VertexShader);
    context.SetShader(objects.PixelShader);
    context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context.SetRenderTargets({view});
    context.SetViewport(kSize, kSize);
}

// A map of `resource`, its contents read and kept as `name` if `reads`, and then `write` written through it when given.
void MapAndKeep(CCallLog& log, CDevice& device, SResults& results, const char* name, const CResource& resource,
                D3D10_DDI_MAP type, bool reads, const std::vector<uint32_t>& write, bool isTexture, uint32_t flags = 0)
{
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    const Answers answers = flags & D3D10_DDI_MAP_FLAG_DONOTWAIT ? Answers::StillDrawingToo : Answers::MemoryOrRemoval;
    if (!log.Call(name, answers, Kernel::Needed, [&] { mapped = device.Map(resource, type, 0, flags); }) ||
        !mapped.pData) {
        return;
    }
    results.Misaligned = results.Misaligned || !IsAligned(mapped.pData);
    if (reads) {
        std::vector<uint32_t> words(write.empty() ? (isTexture ? kTexels * kTexels : resource.Description().Width / 4)
                                                  : write.size());
        if (isTexture) {
            words = ReadTexels(mapped);
        } else {
            std::memcpy(words.data(), mapped.pData, words.size() * 4);
        }
        results.Maps.emplace_back(name, std::move(words));
    }
    if (!write.empty()) {
        if (isTexture) {
            WriteTexels(mapped, write);
        } else {
            std::memcpy(mapped.pData, write.data(), write.size() * 4);
        }
    }
    log.Call(name, Answers::OnlyRemoval, Kernel::NotNeeded, [&] { device.Unmap(resource); });
}

// The work of a case, on the immediate context and, on a Direct3D 11 device, through a command list of each recording
// that the device has.
SResults Work(CCallLog& log, CDevice& device, const SObjects& objects, bool isSwitching)
{
    SResults results;
    constexpr auto kRendering = Answers::OnlyRemoval;
    constexpr auto kOther = Answers::MemoryOrRemoval;
    // A switching device queues its copies and its queries' Begin and End behind its draws, and gives the device up
    // for one that it cannot queue, as for a draw.
    const auto kQueued = isSwitching ? Answers::OnlyRemoval : kOther;
    log.Call("Bind", kRendering, Kernel::NotNeeded, [&] { Bind(device, objects, objects.Target.View); });
    log.Call("Clear", kRendering, Kernel::NotNeeded, [&] { device.Clear(objects.Target.View, kRed); });
    log.Call("Begin", kQueued, Kernel::NotNeeded, [&] {
        for (size_t index = 0; index < objects.Others.size(); ++index) {
            if (objects.OthersBegin[index]) {
                device.Begin(objects.Others[index]);
            }
        }
        device.Begin(objects.Occlusion);
    });
    log.Call("Draw", kRendering, Kernel::NotNeeded, [&] { device.Draw(3); });
    log.Call("End", kQueued, Kernel::NotNeeded, [&] {
        device.End(objects.Occlusion);
        for (const CQuery& query : objects.Others) {
            device.End(query);
        }
    });
    log.Call("Copy", kQueued, Kernel::NotNeeded, [&] { device.Copy(objects.Copy.Resource, objects.Target.Resource); });
    log.Call("Blt", kOther, Kernel::NotNeeded, [&] {
        device.Blt(objects.Blitted.Resource, {0, 0, kSize, kSize}, objects.Target.Resource);
    });
    log.Call("End event", kQueued, Kernel::NotNeeded, [&] { device.End(objects.Event); });

    // The dynamic resources, discarded and written without overwriting, then copied where the CPU reads them.
    std::vector<uint32_t> dynamic = Words(kBufferWords, 0x100);
    MapAndKeep(log, device, results, "discard a vertex buffer", objects.Dynamic, D3D10_DDI_MAP_WRITE_DISCARD, false,
               dynamic, false);
    const std::vector<uint32_t> tail = Words(kBufferWords / 2, 0x200);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    if (log.Call("no overwrite of a vertex buffer", kOther, Kernel::Needed,
                 [&] { mapped = device.Map(objects.Dynamic, D3D10_DDI_MAP_WRITE_NOOVERWRITE); })) {
        results.Misaligned = results.Misaligned || !IsAligned(mapped.pData);
        std::memcpy(static_cast<std::byte*>(mapped.pData) + kBufferWords * 2, tail.data(), tail.size() * 4);
        std::ranges::copy(tail, dynamic.begin() + kBufferWords / 2);
        log.Call("unmap", kRendering, Kernel::NotNeeded, [&] { device.Unmap(objects.Dynamic); });
    }
    MapAndKeep(log, device, results, "discard a constant buffer", objects.Constants, D3D10_DDI_MAP_WRITE_DISCARD, false,
               Words(kConstantWords, 0x300), false);
    MapAndKeep(log, device, results, "discard a dynamic texture", objects.DynamicTexture, D3D10_DDI_MAP_WRITE_DISCARD,
               false, Words(kTexels * kTexels, 0x400), true);
    log.Call("Copy the dynamic resources", kQueued, Kernel::NotNeeded, [&] {
        device.Copy(objects.Staging, objects.Dynamic);
        device.Copy(objects.StagingConstants, objects.Constants);
        device.Copy(objects.StagingTexture, objects.DynamicTexture);
    });
    log.Call("Flush", kRendering, Kernel::Needed, [&] { device.Flush(); });

    BOOL done = 0;
    if (log.Await("the event", objects.Event, done)) {
        results.EventDone = done;
    }
    uint64_t passed = 0;
    if (log.Await("the occlusion", objects.Occlusion, passed)) {
        results.Passed = passed;
    }
    for (const CQuery& query : objects.Others) {
        SAnyResult any = {};
        log.Await("a query", query, any);
    }

    // Every map of the staging resources, each reading what the one before it left.
    const std::vector<uint32_t> none;
    MapAndKeep(log, device, results, "read a staging buffer", objects.Staging, D3D10_DDI_MAP_READ, true, none, false);
    MapAndKeep(log, device, results, "read and write a staging buffer", objects.Staging, D3D10_DDI_MAP_READWRITE, true,
               Words(kBufferWords, 0x500), false);
    MapAndKeep(log, device, results, "write a staging buffer", objects.Staging, D3D10_DDI_MAP_WRITE, false,
               Words(kBufferWords, 0x600), false);
    MapAndKeep(log, device, results, "read a staging buffer again", objects.Staging, D3D10_DDI_MAP_READ, true, none,
               false, D3D10_DDI_MAP_FLAG_DONOTWAIT);
    MapAndKeep(log, device, results, "read staging constants", objects.StagingConstants, D3D10_DDI_MAP_READ, true, none,
               false);
    MapAndKeep(log, device, results, "read a staging texture", objects.StagingTexture, D3D10_DDI_MAP_READ, true, none,
               true);
    MapAndKeep(log, device, results, "read and write a staging texture", objects.StagingTexture,
               D3D10_DDI_MAP_READWRITE, true, Words(kTexels * kTexels, 0x700), true);
    MapAndKeep(log, device, results, "write a staging texture", objects.StagingTexture, D3D10_DDI_MAP_WRITE, false,
               Words(kTexels * kTexels, 0x800), true);
    MapAndKeep(log, device, results, "read a staging texture again", objects.StagingTexture, D3D10_DDI_MAP_READ, true,
               none, true, D3D10_DDI_MAP_FLAG_DONOTWAIT);

    log.Call("Read the target", kOther, Kernel::Needed, [&] { results.Target = objects.Target.Read(device).Pixels; });
    log.Call("Read the copy", kOther, Kernel::Needed, [&] { results.Copy = objects.Copy.Read(device).Pixels; });
    log.Call("Read the blit", kOther, Kernel::Needed, [&] { results.Blitted = objects.Blitted.Read(device).Pixels; });
    log.Call("Present", kOther, Kernel::Needed, [&] { device.Present(objects.Target.Resource); });

    if (device.GetInterface() != Interface::Direct3D11) {
        return results;
    }
    // A list that maps the vertex buffer with a discard, clears and draws, recorded as the capabilities say and, on a
    // device that records its own, by the driver.
    std::vector<ListRecording> recordings = {ListRecording::AsTheCapsSay};
    if (!isSwitching && !device.OffersCommandLists()) {
        recordings.push_back(ListRecording::ByDriver);
    }
    for (const ListRecording recording : recordings) {
        std::optional<CDeferredContext> context;
        log.Call("CreateDeferredContext", kOther, Kernel::NotNeeded, [&] { context.emplace(device, recording); });
        if (!context) {
            break;
        }
        const std::vector<uint32_t> listed = Words(kBufferWords, recording == ListRecording::ByDriver ? 0xA00 : 0x900);
        log.Call("a recorded discard", kOther, Kernel::NotNeeded, [&] {
            const D3D10DDI_MAPPED_SUBRESOURCE recorded = context->Map(objects.Dynamic, D3D10_DDI_MAP_WRITE_DISCARD);
            results.Misaligned = results.Misaligned || !IsAligned(recorded.pData);
            std::memcpy(recorded.pData, listed.data(), listed.size() * 4);
            context->Unmap(objects.Dynamic);
        });
        log.Call("a recorded clear and draw", kRendering, Kernel::NotNeeded, [&] {
            Bind(*context, objects, objects.Listed.View);
            context->Clear(objects.Listed.View, kRed);
            context->Draw(3);
        });
        std::optional<CCommandList> list;
        log.Call("FinishCommandList", kOther, Kernel::NotNeeded, [&] { list.emplace(context->Finish()); });
        if (!list) {
            break;
        }
        log.Call("ExecuteCommandList", kRendering, Kernel::NotNeeded, [&] { device.Execute(*list); });
        log.Call("Copy the listed buffer", kOther, Kernel::NotNeeded,
                 [&] { device.Copy(objects.Staging, objects.Dynamic); });
        MapAndKeep(log, device, results, "read what a list discarded", objects.Staging, D3D10_DDI_MAP_READ, true, none,
                   false);
        log.Call("Read the listed target", kOther, Kernel::Needed,
                 [&] { results.Listed = objects.Listed.Read(device).Pixels; });
    }
    return results;
}

// What the work leaves by Direct3D's rules, written from what it writes.
SResults Expected(Interface interface, bool isSwitching, bool offersCommandLists)
{
    SResults results;
    results.EventDone = 1;
    results.Passed = kPixels;
    std::vector<uint32_t> dynamic = Words(kBufferWords, 0x100);
    const std::vector<uint32_t> tail = Words(kBufferWords / 2, 0x200);
    std::ranges::copy(tail, dynamic.begin() + kBufferWords / 2);
    results.Maps = {
        {"read a staging buffer", dynamic},
        {"read and write a staging buffer", dynamic},
        {"read a staging buffer again", Words(kBufferWords, 0x600)},
        {"read staging constants", Words(kConstantWords, 0x300)},
        {"read a staging texture", Words(kTexels * kTexels, 0x400)},
        {"read and write a staging texture", Words(kTexels * kTexels, 0x400)},
        {"read a staging texture again", Words(kTexels * kTexels, 0x800)},
    };
    results.Target = results.Copy = results.Blitted = std::vector<uint32_t>(kPixels, kGreenPixel);
    if (interface == Interface::Direct3D11) {
        results.Maps.emplace_back("read what a list discarded", Words(kBufferWords, 0x900));
        if (!isSwitching && !offersCommandLists) {
            results.Maps.emplace_back("read what a list discarded", Words(kBufferWords, 0xA00));
        }
        results.Listed = std::vector<uint32_t>(kPixels, kGreenPixel);
    }
    return results;
}

// A removed device's answers to every call of the case that needs the kernel: flushes, clears that are flushed, maps of
// every kind of every resource, the query of work issued after the removal, a creation and a present.
void ExpectEveryLaterCallReportsTheRemoval(CDevice& device, const SObjects& objects)
{
    const auto removed = [&](const char* name, auto&& call) {
        EXPECT_EQ(Reported(call), D3DDDIERR_DEVICEREMOVED) << name << " on a removed device";
    };
    removed("Flush", [&] { device.Flush(); });
    removed("a clear flushed", [&] {
        device.Clear(objects.Target.View, kRed);
        device.Flush();
    });
    // A staging resource's map locks its memory; a dynamic one may take memory that the driver locked before, and then
    // fails silently, as a removed device's calls do unless the application must hear of it (Direct3D 11.3, 20.4.5).
    struct SMap {
        const char* Name;
        const CResource& Resource;
        D3D10_DDI_MAP Type;
        uint32_t Flags;
        bool NeedsKernel;
    };
    const SMap maps[] = {
        {"discard a vertex buffer", objects.Dynamic, D3D10_DDI_MAP_WRITE_DISCARD, 0, false},
        {"no overwrite of a vertex buffer", objects.Dynamic, D3D10_DDI_MAP_WRITE_NOOVERWRITE, 0, false},
        {"discard a constant buffer", objects.Constants, D3D10_DDI_MAP_WRITE_DISCARD, 0, false},
        {"discard a dynamic texture", objects.DynamicTexture, D3D10_DDI_MAP_WRITE_DISCARD, 0, false},
        {"read a staging buffer", objects.Staging, D3D10_DDI_MAP_READ, 0, true},
        {"read a staging buffer without waiting", objects.Staging, D3D10_DDI_MAP_READ, D3D10_DDI_MAP_FLAG_DONOTWAIT,
         true},
        {"read and write a staging buffer", objects.Staging, D3D10_DDI_MAP_READWRITE, 0, true},
        {"write a staging buffer", objects.Staging, D3D10_DDI_MAP_WRITE, 0, true},
        {"read a staging texture", objects.StagingTexture, D3D10_DDI_MAP_READ, 0, true},
        {"write a staging texture without waiting", objects.StagingTexture, D3D10_DDI_MAP_WRITE,
         D3D10_DDI_MAP_FLAG_DONOTWAIT, true},
        {"read and write a staging texture", objects.StagingTexture, D3D10_DDI_MAP_READWRITE, 0, true},
    };
    for (const SMap& map : maps) {
        D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
        const HRESULT result = Reported([&] { mapped = device.Map(map.Resource, map.Type, 0, map.Flags); });
        if (map.NeedsKernel || result != S_OK) {
            EXPECT_EQ(result, D3DDDIERR_DEVICEREMOVED) << map.Name << " on a removed device";
            EXPECT_EQ(mapped.pData, nullptr) << map.Name << " gave memory and reported the removal";
        } else {
            EXPECT_NE(mapped.pData, nullptr) << map.Name << " gave no memory and reported nothing";
            device.Unmap(map.Resource);
        }
    }
    BOOL done = 0;
    removed("an event ended after the removal", [&] {
        device.End(objects.Event);
        device.Flush();
    });
    EXPECT_EQ(AwaitResult(device, objects.Event, done), D3DDDIERR_DEVICEREMOVED);
    // Told not to flush, it answers the removal too, in place of staying issued for ever.
    const HRESULT ended = Reported([&] { device.End(objects.Event); });
    EXPECT_TRUE(ended == S_OK || ended == D3DDDIERR_DEVICEREMOVED) << ended;
    HRESULT unflushed = S_FALSE;
    for (int attempt = 0; attempt < 100 && unflushed == S_FALSE; ++attempt) {
        try {
            unflushed = device.TryGetData<BOOL>(objects.Event, D3D10_DDI_GET_DATA_DO_NOT_FLUSH) ? S_OK : S_FALSE;
        } catch (const CDriverError& error) {
            unflushed = error.Result;
        }
    }
    EXPECT_EQ(unflushed, D3DDDIERR_DEVICEREMOVED) << "an event asked without a flush on a removed device";
    removed("a creation", [&] { device.CreateResource(BufferDescription(64, D3D10_DDI_BIND_VERTEX_BUFFER)); });
    removed("Present", [&] { device.Present(objects.Target.Resource); });
}

// Refuses callbacks, counted over the refusable callbacks of the runtime on every thread, or over those of one name:
// the one at an index, or every one from it on, and serves the rest.
std::atomic<uint64_t> g_CallbacksSeen = 0;
std::atomic<uint64_t> g_CallbackToRefuse = UINT64_MAX;
std::atomic<bool> g_RefusesFromThenOn = false;
std::atomic<const char*> g_CountedCallback = nullptr;
std::atomic<const char*> g_RefusedCallback = "nothing";

bool RefusesCountedCallbacks(const char* callback)
{
    if (const char* counted = g_CountedCallback.load(); counted && std::string_view(counted) != callback) {
        return false;
    }
    const uint64_t seen = g_CallbacksSeen++;
    const uint64_t refused = g_CallbackToRefuse.load();
    if (seen != refused && !(g_RefusesFromThenOn && seen > refused)) {
        return false;
    }
    if (seen == refused) {
        g_RefusedCallback = callback;
    }
    return true;
}

// What a case refuses: a runtime callback once, as a kernel short of memory for a moment; every callback, or every
// one of a name, from one on, as a kernel out of memory for the rest of the work; or one of the driver's own heap
// allocations on the calling thread.
struct SRefusal {
    const char* Name;
    bool OnHeap;
    bool FromThenOn;
    const char* Callback; // Counted alone, or none for every callback.
};
constexpr SRefusal kRefusals[] = {
    {"one callback refused", false, false, nullptr},
    {"every callback refused from one on", false, true, nullptr},
    {"every lock refused from one on", false, true, "Lock"},
    {"every allocation refused from one on", false, true, "Allocate"},
    {"every render refused from one on", false, true, "Render"},
    {"one heap allocation refused", true, false, nullptr},
};

// Counts the callbacks of the refusal from here on, refusing the one at `index` of them as the refusal says.
void RefuseCallbackAt(uint64_t index, const SRefusal& refusal = kRefusals[0])
{
    g_CallbackToRefuse = UINT64_MAX;
    g_RefusesFromThenOn = refusal.FromThenOn;
    g_CountedCallback = refusal.Callback;
    g_CallbacksSeen = 0;
    g_RefusedCallback = "nothing";
    g_CallbackToRefuse = index;
}

// The heap allocations of the work are many; a case tries this many of them, spread evenly over the work.
constexpr uint64_t kHeapRefusals = 32;

// Each refusal of a callback, and each call that the kernel loses the device at, is taken at most this many times,
// spread over the work, unless ZOQ_ALL_FAULTS=1 asks for every one, as the fault sweep does: every call of every
// callback under the sanitizers, with a device beside, is more than a test run can take.
uint64_t RefusalsAtMost(uint64_t calls)
{
    constexpr uint64_t kSpread = 24;
    const char* all = std::getenv("ZOQ_ALL_FAULTS");
    return all && std::string_view(all) == "1" ? calls : std::min(calls, kSpread);
}

constexpr Interface kInterfaces[] = {Interface::Direct3D10_0, Interface::Direct3D10_1, Interface::Direct3D11};

const char* InterfaceName(Interface interface)
{
    switch (interface) {
    case Interface::Direct3D10_0:
        return "Direct3D 10.0";
    case Interface::Direct3D10_1:
        return "Direct3D 10.1";
    case Interface::Direct3D11:
        break;
    }
    return "Direct3D 11";
}

class RemovalRules : public CRunOfKind {
protected:
    // Each refusal makes a fresh system; the driver stays loaded from the first to the last.
    static void SetUpTestSuite()
    {
        SetCallbackRefusal(&RefusesCountedCallbacks);
        CKeptDriver::Keep();
    }
    static void TearDownTestSuite()
    {
        CKeptDriver::Release();
        SetCallbackRefusal(nullptr);
    }
    void TearDown() override { RefuseCallbackAt(UINT64_MAX); }
};

// What a case judges after the work: a removed device, whether the kernel lost it or a call reported its loss,
// reports every later call so; one that is not removed does the same work again as Direct3D says; the device beside
// draws on.
void JudgeAftermath(SDeviceBesideHealthy& devices, const CCallLog& log, const SObjects& objects,
                    const SResults& expected, bool isSwitching)
{
    CDevice& device = devices.Device;
    if (device.Session().IsRemoved() || log.SawRemoval()) {
        ExpectEveryLaterCallReportsTheRemoval(device, objects);
    } else {
        CCallLog again(device, true);
        EXPECT_EQ(Work(again, device, objects, isSwitching), expected) << "the work asked again";
    }
    devices.ExpectHealthyClear({0.0f, 0.0f, 1.0f, 1.0f}, kBluePixel);
}

// Each refusable callback of the runtime refused at each call of the work that makes it, once or from then on, and
// the driver's heap allocations refused one at a time: each call answers as its entry may, nothing waits for ever, and
// the device either reports its removal from then on or does the same work right when it is asked again.
TEST_P(RemovalRules, EachRefusalIsAnsweredAsItsCallMayAndLeavesNoHarm)
{
    const SRun& run = GetParam();
    for (const Interface interface : kInterfaces) {
        SCOPED_TRACE(InterfaceName(interface));
        for (const SRefusal& refusal : kRefusals) {
            SCOPED_TRACE(refusal.Name);
            // How many requests of the refusal's kind the work makes, counted with nothing refused.
            uint64_t requests = 0;
            SResults expected;
            {
                SDeviceBesideHealthy devices(run, kSize, interface);
                const SObjects objects(devices.Device);
                expected = Expected(interface, run.IsSwitching, devices.Device.OffersCommandLists());
                CCallLog log(devices.Device, true);
                RefuseCallbackAt(UINT64_MAX, refusal);
                const ::Test::CFailingAllocation counting;
                EXPECT_EQ(Work(log, devices.Device, objects, run.IsSwitching), expected) << "with nothing refused";
                requests = refusal.OnHeap ? counting.Requests() : g_CallbacksSeen.load();
                ASSERT_FALSE(HasFailure());
            }
            ASSERT_GT(requests, 0u);
            const uint64_t count = refusal.OnHeap ? std::min(requests, kHeapRefusals) : RefusalsAtMost(requests);
            for (uint64_t each = 0; each < count; ++each) {
                const uint64_t refused = each * requests / count;
                SCOPED_TRACE("refusing " + std::to_string(refused) + " of " + std::to_string(requests));
                const CMisuseLog misuse;
                {
                    SDeviceBesideHealthy devices(run, kSize, interface);
                    const SObjects objects(devices.Device);
                    CCallLog log(devices.Device, false);
                    std::optional<SResults> results;
                    if (refusal.OnHeap) {
                        const ::Test::CFailingAllocation heap(refused);
                        results = Work(log, devices.Device, objects, run.IsSwitching);
                    } else {
                        RefuseCallbackAt(refused, refusal);
                        results = Work(log, devices.Device, objects, run.IsSwitching);
                    }
                    SCOPED_TRACE(std::string("first refused: ") + g_RefusedCallback.load());
                    RefuseCallbackAt(UINT64_MAX);
                    // Work that reported no failure was done: a refusal that it met was overcome.
                    if (!log.Stopped() && !devices.Device.Session().IsRemoved()) {
                        EXPECT_EQ(*results, expected) << "the work reported nothing";
                    }
                    JudgeAftermath(devices, log, objects, expected, run.IsSwitching);
                }
                EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

// The kernel loses the device at each of the calls that the work makes of it: each call answers only the removal or
// success, each that needs the kernel after the loss answers the removal, every query answers, and the device beside
// draws on.
TEST_P(RemovalRules, EachCallAfterTheKernelLostTheDeviceAnswersTheRemoval)
{
    const SRun& run = GetParam();
    for (const Interface interface : kInterfaces) {
        SCOPED_TRACE(InterfaceName(interface));
        uint32_t calls = 0;
        SResults expected;
        {
            SDeviceBesideHealthy devices(run, kSize, interface);
            const SObjects objects(devices.Device);
            expected = Expected(interface, run.IsSwitching, devices.Device.OffersCommandLists());
            constexpr uint32_t kCounting = 1'000'000;
            devices.Device.Session().CallsUntilRemoval = kCounting;
            CCallLog log(devices.Device, true);
            EXPECT_EQ(Work(log, devices.Device, objects, run.IsSwitching), expected);
            calls = kCounting - *devices.Device.Session().CallsUntilRemoval;
            ASSERT_FALSE(HasFailure());
        }
        ASSERT_GT(calls, 0u);
        const uint64_t count = RefusalsAtMost(uint64_t{calls} + 1);
        for (uint64_t each = 0; each < count; ++each) {
            const auto removal = static_cast<uint32_t>(each * (uint64_t{calls} + 1) / count);
            SCOPED_TRACE("removed at call " + std::to_string(removal) + " of " + std::to_string(calls));
            const CMisuseLog misuse;
            {
                SDeviceBesideHealthy devices(run, kSize, interface);
                const SObjects objects(devices.Device);
                devices.Device.Session().CallsUntilRemoval = removal;
                CCallLog log(devices.Device, false);
                const SResults results = Work(log, devices.Device, objects, run.IsSwitching);
                EXPECT_FALSE(results.Misaligned);
                if (!devices.Device.Session().IsRemoved()) {
                    // The kernel keeps the device from here on.
                    devices.Device.Session().CallsUntilRemoval.reset();
                    EXPECT_EQ(results, expected);
                }
                JudgeAftermath(devices, log, objects, expected, run.IsSwitching);
            }
            EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
            if (HasFailure()) {
                return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, RemovalRules, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
