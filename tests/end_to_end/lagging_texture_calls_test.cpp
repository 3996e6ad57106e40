// Random sequences of texture writes, copies and loads, judged by what they wrote: a texture with levels, an array of
// them and a volume of the default usage, a texture and a volume of the dynamic usage, and a staging copy of each
// default one. They are written through maps that discard (dynamic) or that write, read and write, or read (staging,
// some told not to wait), updates of a box of any subresource or of a whole one, copies of a region between textures,
// levels and slices, and copies to and from the staging textures; any of them is made afresh while queued draws and
// copies still use the old one. Each draw loads one texel of every texture in the vertex shader and streams the five
// words into a slot of its own, and read-backs come in between. A model of every subresource in the test says what
// each draw and each read must see: what the sequence had written when it issued it, whatever the processor still
// holds. Each seed runs on every generation, on a pass-through and on a switching device, in step and lagging.
//
// The rules, one a line:
// - a draw loads the texels written before it, through any map, update or copy;
// - a discard of a dynamic texture gives it contents of its own; the draws queued before it keep what they read;
// - a map of a staging texture that reads sees every copy into it issued before; one told not to wait either says
//   that the processor is still drawing or gives those contents;
// - a copy reads its source as the sequence had written it when the copy was issued;
// - a texture or a view released while queued draws and copies read it stays what they read.
//
// A failure prints the seed and the calls. ZOQ_FUZZ_COUNT and ZOQ_FUZZ_FIRST choose the seeds.
#include "host/kernel/misuse.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/lagging_sequences.h"
#include "tests/support/seed_range.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kTextureSequences = 1;
constexpr uint32_t kTextureCalls = 48;
constexpr uint32_t kLoadSlots = 40; // draws that a sequence makes at most
constexpr uint32_t kAddresses = 24; // rows of load addresses that draws choose from

// The textures, in the order of their view slots.
enum TextureIndex : uint32_t { kLevels, kArray, kVolume, kDynamicPlane, kDynamicVolume, kTextureCount };
constexpr uint32_t kDefaultCount = kDynamicPlane; // those with a staging copy

// One load of every texture, as the vertex shader streams it.
using SLoadsSeen = std::array<uint32_t, kTextureCount>;

const char* const kTextureNames[kTextureCount] = {"levels", "array", "volume", "dynamic plane", "dynamic volume"};

SResourceDescription TextureDescription(uint32_t texture)
{
    SResourceDescription description = {.Format = DXGI_FORMAT_R32_UINT, .Width = 4, .Height = 4};
    switch (texture) {
    case kLevels:
        description.MipLevels = 3;
        break;
    case kArray:
        description.MipLevels = 2;
        description.ArraySize = 3;
        break;
    case kVolume:
        description.Dimension = D3D10DDIRESOURCE_TEXTURE3D;
        description.Depth = 4;
        description.MipLevels = 2;
        break;
    case kDynamicVolume:
        description.Dimension = D3D10DDIRESOURCE_TEXTURE3D;
        description.Depth = 2;
        description.Usage = D3D10_DDI_USAGE_DYNAMIC;
        break;
    default:
        description.Usage = D3D10_DDI_USAGE_DYNAMIC;
        break;
    }
    return description;
}

SResourceDescription StagingOf(SResourceDescription description)
{
    description.Usage = D3D10_DDI_USAGE_STAGING;
    description.Bind = 0;
    return description;
}

// Loads t0 to t4 at the addresses in v0 to v4 (x, y, slice or depth, level; the level also in z of a plane's, which
// takes it there) and streams the first word of each.
constexpr std::string_view kLoadingShader =
    "vs_4_0; dcl_resource_texture2d (uint,uint,uint,uint) t0; dcl_resource_texture2darray (uint,uint,uint,uint) t1; "
    "dcl_resource_texture3d (uint,uint,uint,uint) t2; dcl_resource_texture2d (uint,uint,uint,uint) t3; "
    "dcl_resource_texture3d (uint,uint,uint,uint) t4; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input v2.xyzw; "
    "dcl_input v3.xyzw; dcl_input v4.xyzw; dcl_output o0.x; dcl_output o1.x; dcl_output o2.x; dcl_output o3.x; "
    "dcl_output o4.x; dcl_temps 1; ld r0.xyzw, v0.xyzw, t0.xyzw; mov o0.x, r0.x; ld r0.xyzw, v1.xyzw, t1.xyzw; "
    "mov o1.x, r0.x; ld r0.xyzw, v2.xyzw, t2.xyzw; mov o2.x, r0.x; ld r0.xyzw, v3.xyzw, t3.xyzw; mov o3.x, r0.x; "
    "ld r0.xyzw, v4.xyzw, t4.xyzw; mov o4.x, r0.x; ret";

// A texture and the words that the sequence has given each of its subresources, packed.
struct STextureModel {
    SResourceDescription Description;
    CResource Resource;
    CShaderResourceView View; // of a texture that draws load
    std::vector<std::vector<uint32_t>> Words;

    uint32_t Levels() const { return Description.MipLevels; }
    uint32_t SubresourceCount() const { return Description.SubresourceCount(); }
    static uint32_t Extent(uint32_t size, uint32_t level) { return std::max(1u, size >> level); }
    uint32_t Width(uint32_t subresource) const { return Extent(Description.Width, subresource % Levels()); }
    uint32_t Height(uint32_t subresource) const { return Extent(Description.Height, subresource % Levels()); }
    uint32_t Depth(uint32_t subresource) const { return Extent(Description.Depth, subresource % Levels()); }
    uint32_t& At(uint32_t subresource, uint32_t x, uint32_t y, uint32_t z)
    {
        return Words[subresource][(z * Height(subresource) + y) * Width(subresource) + x];
    }
    uint32_t At(uint32_t subresource, uint32_t x, uint32_t y, uint32_t z) const
    {
        return Words[subresource][(z * Height(subresource) + y) * Width(subresource) + x];
    }
    std::vector<uint32_t> Packed() const
    {
        std::vector<uint32_t> packed;
        for (const std::vector<uint32_t>& words : Words) {
            packed.insert(packed.end(), words.begin(), words.end());
        }
        return packed;
    }
};

// A region of one subresource.
struct SRegion {
    uint32_t Subresource;
    D3D10_DDI_BOX Box;
    uint32_t Width() const { return static_cast<uint32_t>(Box.right - Box.left); }
    uint32_t Height() const { return static_cast<uint32_t>(Box.bottom - Box.top); }
    uint32_t Depth() const { return static_cast<uint32_t>(Box.back - Box.front); }
    // Calls `visit` with x, y and z of each texel, row by row and slice by slice.
    void ForEachTexel(auto visit) const
    {
        for (int32_t z = Box.front; z < Box.back; ++z) {
            for (int32_t y = Box.top; y < Box.bottom; ++y) {
                for (int32_t x = Box.left; x < Box.right; ++x) {
                    visit(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z));
                }
            }
        }
    }
};

class CTextureSequence {
public:
    CTextureSequence(CDevice& device, uint32_t seed) : m_Device(device), m_Random(seed) {}

    void Run()
    {
        Prepare();
        for (uint32_t call = 0; call < kTextureCalls && m_Draws.size() < kLoadSlots; ++call) {
            Step();
        }
        Note("Finish");
        m_Device.Finish();
        CheckDraws();
    }

    const std::vector<std::string>& Mismatches() const { return m_Mismatches; }
    std::string Calls() const { return m_Calls.str(); }

private:
    uint32_t Pick(uint32_t count) { return static_cast<uint32_t>(m_Random() % count); }
    uint32_t Word() { return static_cast<uint32_t>(m_Random()); }
    void Note(const std::string& call) { m_Calls << "  " << call << "\n"; }
    static std::string Name(uint32_t texture, uint32_t subresource)
    {
        return std::string(kTextureNames[texture]) + " subresource " + std::to_string(subresource);
    }

    void Prepare()
    {
        for (uint32_t texture = 0; texture < kTextureCount; ++texture) {
            m_Textures[texture].Description = TextureDescription(texture);
            Make(m_Textures[texture]);
            if (texture < kDefaultCount) {
                m_Staging[texture].Description = StagingOf(m_Textures[texture].Description);
                Make(m_Staging[texture]);
            }
        }
        const Shader::SShader shader = Shader::Assemble(kLoadingShader);
        SStreamOutputDescription output = {.Strides = {sizeof(SLoadsSeen)}};
        for (uint32_t texture = 0; texture < kTextureCount; ++texture) {
            output.Entries.push_back({0, 0, texture, 0x1});
        }
        m_Device.SetShader(m_Device.CreateShader(shader));
        m_Device.SetShader(m_Device.CreateStreamOutputShader(shader, output));
        std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> elements;
        for (uint32_t texture = 0; texture < kTextureCount; ++texture) {
            elements.push_back(
                {0, 16 * texture, DXGI_FORMAT_R32G32B32A32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, texture});
        }
        m_Device.SetInputLayout(m_Device.CreateElementLayout(elements));
        m_Device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        std::vector<uint32_t> words;
        for (uint32_t row = 0; row < kAddresses; ++row) {
            std::array<std::array<uint32_t, 4>, kTextureCount> address;
            for (uint32_t texture = 0; texture < kTextureCount; ++texture) {
                address[texture] = RandomAddress(m_Textures[texture]);
                words.insert(words.end(), address[texture].begin(), address[texture].end());
            }
            m_Addresses.push_back(address);
        }
        m_Device.SetVertexBuffer(0, m_Device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(words)),
                                 16 * kTextureCount);
        m_Output = m_Device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<SLoadsSeen>(kLoadSlots));
        m_Device.SetStreamOutputTargets({m_Output});
    }

    // x, y, the slice or depth, and the level, which a plane's load also takes from z.
    std::array<uint32_t, 4> RandomAddress(const STextureModel& model)
    {
        const uint32_t level = Pick(model.Levels());
        const uint32_t slice = Pick(model.Description.ArraySize);
        const uint32_t subresource = level + slice * model.Levels();
        const uint32_t x = Pick(model.Width(subresource)), y = Pick(model.Height(subresource));
        if (model.Description.Dimension == D3D10DDIRESOURCE_TEXTURE3D) {
            return {x, y, Pick(model.Depth(subresource)), level};
        }
        return {x, y, model.Description.ArraySize > 1 ? slice : level, level};
    }

    // Makes the resource afresh with words of its own, and its view if draws load it.
    void Make(STextureModel& model)
    {
        model.Words.assign(model.SubresourceCount(), {});
        for (uint32_t subresource = 0; subresource < model.SubresourceCount(); ++subresource) {
            model.Words[subresource].resize(model.Width(subresource) * model.Height(subresource) *
                                            model.Depth(subresource));
            std::ranges::generate(model.Words[subresource], [&] { return Word(); });
        }
        const std::vector<uint32_t> packed = model.Packed();
        model.Resource = m_Device.CreateResource(model.Description, std::span(packed));
        if (model.Description.Usage != D3D10_DDI_USAGE_STAGING) {
            model.View = m_Device.CreateShaderResourceView(model.Resource);
        }
    }

    void Step()
    {
        using Call = void (CTextureSequence::*)();
        static constexpr Call kCalls[] = {
            &CTextureSequence::Draw,          &CTextureSequence::Draw,      &CTextureSequence::Draw,
            &CTextureSequence::Draw,          &CTextureSequence::Discard,   &CTextureSequence::Update,
            &CTextureSequence::CopyRegion,    &CTextureSequence::ToStaging, &CTextureSequence::MapStaging,
            &CTextureSequence::FromStaging,   &CTextureSequence::Remake,    &CTextureSequence::ReadBack,
            &CTextureSequence::FlushOrFinish,
        };
        (this->*kCalls[Pick(static_cast<uint32_t>(std::size(kCalls)))])();
        ++m_Step;
    }

    // The views are bound for every draw, for a remade texture has a view of its own.
    void Draw()
    {
        const uint32_t slot = static_cast<uint32_t>(m_Draws.size());
        const uint32_t row = Pick(kAddresses);
        SLoadsSeen loaded = {};
        std::ostringstream text;
        for (uint32_t texture = 0; texture < kTextureCount; ++texture) {
            STextureModel& model = m_Textures[texture];
            const std::array<uint32_t, 4>& address = m_Addresses[row][texture];
            const bool volume = model.Description.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
            const uint32_t slice = volume ? 0 : (model.Description.ArraySize > 1 ? address[2] : 0);
            const uint32_t subresource = address[3] + slice * model.Levels();
            loaded[texture] = model.At(subresource, address[0], address[1], volume ? address[2] : 0);
            m_Device.SetShaderResource(Stage::Vertex, texture, model.View);
            text << " " << kTextureNames[texture] << " (" << address[0] << ", " << address[1] << ", " << address[2]
                 << ", level " << address[3] << ")";
        }
        Note("draw " + std::to_string(slot) + ":" + text.str());
        m_Device.SetStreamOutputTargets({m_Output}, slot * static_cast<uint32_t>(sizeof(SLoadsSeen)));
        m_Device.Draw(1, row);
        m_Draws.push_back(loaded);
    }

    // A discard rewrites the whole of a dynamic texture.
    void Discard()
    {
        const uint32_t texture = kDynamicPlane + Pick(2);
        STextureModel& model = m_Textures[texture];
        Note(std::string("discard ") + kTextureNames[texture]);
        const D3D10DDI_MAPPED_SUBRESOURCE mapped = m_Device.Map(model.Resource, D3D10_DDI_MAP_WRITE_DISCARD);
        Rewrite(model, Whole(model, 0));
        Store(model, mapped, Whole(model, 0));
        m_Device.Unmap(model.Resource);
    }

    static SRegion Whole(const STextureModel& model, uint32_t subresource)
    {
        return {subresource,
                {0, 0, 0, static_cast<int32_t>(model.Width(subresource)),
                 static_cast<int32_t>(model.Height(subresource)), static_cast<int32_t>(model.Depth(subresource))}};
    }

    // A box of one to all texels of each extent of the subresource.
    SRegion RandomRegion(const STextureModel& model, uint32_t subresource, uint32_t maxWidth = ~0u,
                         uint32_t maxHeight = ~0u, uint32_t maxDepth = ~0u)
    {
        const auto span = [&](uint32_t extent, uint32_t most, int32_t& first, int32_t& last) {
            const uint32_t size = 1 + Pick(std::min(extent, most));
            first = static_cast<int32_t>(Pick(extent - size + 1));
            last = first + static_cast<int32_t>(size);
        };
        SRegion region = {subresource, {}};
        span(model.Width(subresource), maxWidth, region.Box.left, region.Box.right);
        span(model.Height(subresource), maxHeight, region.Box.top, region.Box.bottom);
        span(model.Depth(subresource), maxDepth, region.Box.front, region.Box.back);
        return region;
    }

    static std::string Describe(const SRegion& region)
    {
        const D3D10_DDI_BOX& box = region.Box;
        return "[" + std::to_string(box.left) + ", " + std::to_string(box.right) + ") x [" + std::to_string(box.top) +
               ", " + std::to_string(box.bottom) + ") x [" + std::to_string(box.front) + ", " +
               std::to_string(box.back) + ")";
    }

    // The word of texel (x, y, z) in a mapping.
    static std::byte* TexelOf(const D3D10DDI_MAPPED_SUBRESOURCE& mapped, uint32_t x, uint32_t y, uint32_t z)
    {
        return static_cast<std::byte*>(mapped.pData) + size_t{z} * mapped.DepthPitch + size_t{y} * mapped.RowPitch +
               4 * size_t{x};
    }

    // The region's words of the model into a mapping of the subresource, at their place.
    static void Store(const STextureModel& model, const D3D10DDI_MAPPED_SUBRESOURCE& mapped, const SRegion& region)
    {
        region.ForEachTexel([&](uint32_t x, uint32_t y, uint32_t z) {
            const uint32_t word = model.At(region.Subresource, x, y, z);
            std::memcpy(TexelOf(mapped, x, y, z), &word, 4);
        });
    }

    // Whether the mapping of the subresource holds what the model says.
    static bool Holds(const STextureModel& model, uint32_t subresource, const D3D10DDI_MAPPED_SUBRESOURCE& mapped)
    {
        bool holds = true;
        Whole(model, subresource).ForEachTexel([&](uint32_t x, uint32_t y, uint32_t z) {
            uint32_t word = 0;
            std::memcpy(&word, TexelOf(mapped, x, y, z), 4);
            holds = holds && word == model.At(subresource, x, y, z);
        });
        return holds;
    }

    // New words for the region, in the model.
    void Rewrite(STextureModel& model, const SRegion& region)
    {
        region.ForEachTexel(
            [&](uint32_t x, uint32_t y, uint32_t z) { model.At(region.Subresource, x, y, z) = Word(); });
    }

    // The region's words, packed.
    static std::vector<uint32_t> WordsOf(const STextureModel& model, const SRegion& region)
    {
        std::vector<uint32_t> words;
        region.ForEachTexel(
            [&](uint32_t x, uint32_t y, uint32_t z) { words.push_back(model.At(region.Subresource, x, y, z)); });
        return words;
    }

    void Update()
    {
        const uint32_t texture = Pick(kDefaultCount);
        STextureModel& model = m_Textures[texture];
        const uint32_t subresource = Pick(model.SubresourceCount());
        const bool whole = Pick(3) == 0;
        const SRegion region = whole ? Whole(model, subresource) : RandomRegion(model, subresource);
        Note("update " + Name(texture, subresource) + (whole ? "" : " " + Describe(region)));
        Rewrite(model, region);
        const std::vector<uint32_t> data = WordsOf(model, region);
        m_Device.Update(model.Resource, std::span(data), subresource, whole ? std::nullopt : std::optional(region.Box));
    }

    // Copies the region's words into `to` at the corner, in the model and on the device.
    void Copy(STextureModel& to, uint32_t toSubresource, std::array<uint32_t, 3> corner, STextureModel& from,
              const SRegion& region, bool box = true)
    {
        const std::vector<uint32_t> words = WordsOf(from, region);
        auto word = words.begin();
        region.ForEachTexel([&](uint32_t x, uint32_t y, uint32_t z) {
            to.At(toSubresource, corner[0] + x - region.Box.left, corner[1] + y - region.Box.top,
                  corner[2] + z - region.Box.front) = *word++;
        });
        m_Device.CopyRegion(to.Resource, toSubresource, corner, from.Resource, region.Subresource,
                            box ? std::optional(region.Box) : std::nullopt);
    }

    // A region of one texture into another of its shape (planes, levels and slices among the plane, the array and the
    // dynamic plane; the dynamic volume into the volume), at any level of each.
    void CopyRegion()
    {
        static constexpr std::array<uint32_t, 2> kPairs[] = {{kLevels, kArray},
                                                             {kArray, kLevels},
                                                             {kDynamicPlane, kLevels},
                                                             {kDynamicPlane, kArray},
                                                             {kDynamicVolume, kVolume}};
        const auto [source, destination] = kPairs[Pick(static_cast<uint32_t>(std::size(kPairs)))];
        STextureModel& from = m_Textures[source];
        STextureModel& to = m_Textures[destination];
        const uint32_t toSubresource = Pick(to.SubresourceCount());
        const SRegion region = RandomRegion(from, Pick(from.SubresourceCount()), to.Width(toSubresource),
                                            to.Height(toSubresource), to.Depth(toSubresource));
        const std::array<uint32_t, 3> corner = {Pick(to.Width(toSubresource) - region.Width() + 1),
                                                Pick(to.Height(toSubresource) - region.Height() + 1),
                                                Pick(to.Depth(toSubresource) - region.Depth() + 1)};
        Note("copy " + Name(source, region.Subresource) + " " + Describe(region) + " to " +
             Name(destination, toSubresource) + " at (" + std::to_string(corner[0]) + ", " + std::to_string(corner[1]) +
             ", " + std::to_string(corner[2]) + ")");
        Copy(to, toSubresource, corner, from, region);
    }

    // A default texture into its staging copy: whole, one subresource, or a box of one.
    void ToStaging() { Transfer(m_Staging, m_Textures, "to staging"); }
    void FromStaging() { Transfer(m_Textures, m_Staging, "from staging"); }

    void Transfer(std::array<STextureModel, kTextureCount>& to, std::array<STextureModel, kTextureCount>& from,
                  const char* name)
    {
        const uint32_t texture = Pick(kDefaultCount);
        STextureModel& source = from[texture];
        STextureModel& destination = to[texture];
        const uint32_t form = Pick(3);
        if (form == 0) {
            Note(std::string("copy ") + kTextureNames[texture] + " " + name + " whole");
            destination.Words = source.Words;
            m_Device.Copy(destination.Resource, source.Resource);
            return;
        }
        const uint32_t subresource = Pick(source.SubresourceCount());
        const SRegion region = form == 1 ? Whole(source, subresource) : RandomRegion(source, subresource);
        Note(std::string("copy ") + Name(texture, subresource) + " " + name +
             (form == 1 ? "" : " " + Describe(region)));
        Copy(destination, subresource,
             {static_cast<uint32_t>(region.Box.left), static_cast<uint32_t>(region.Box.top),
              static_cast<uint32_t>(region.Box.front)},
             source, region, form == 2);
    }

    // A map of a subresource of a staging texture that reads, writes, or both; one that reads may be told not to wait,
    // and may then find the processor still drawing.
    void MapStaging()
    {
        static constexpr D3D10_DDI_MAP kTypes[] = {D3D10_DDI_MAP_READ, D3D10_DDI_MAP_WRITE, D3D10_DDI_MAP_READWRITE};
        static constexpr const char* kTypeNames[] = {"read", "write", "read and write"};
        const uint32_t texture = Pick(kDefaultCount);
        STextureModel& model = m_Staging[texture];
        const uint32_t subresource = Pick(model.SubresourceCount());
        const uint32_t type = Pick(3);
        const bool reads = kTypes[type] != D3D10_DDI_MAP_WRITE;
        const uint32_t flags = reads && Pick(2) ? D3D10_DDI_MAP_FLAG_DONOTWAIT : 0u;
        Note(std::string("map staging ") + Name(texture, subresource) + " to " + kTypeNames[type] +
             (flags ? ", not waiting" : ""));
        const D3D10DDI_MAPPED_SUBRESOURCE mapped = m_Device.Map(model.Resource, kTypes[type], subresource, flags);
        if (!mapped.pData) {
            if (!flags) {
                m_Mismatches.push_back("the map after call " + std::to_string(m_Step) + " gave no memory");
            }
            Note("  still drawing");
            return;
        }
        if (reads && !Holds(model, subresource, mapped)) {
            m_Mismatches.push_back("the map of staging " + Name(texture, subresource) + " at call " +
                                   std::to_string(m_Step) + " differs from what was written");
        }
        if (kTypes[type] != D3D10_DDI_MAP_READ) {
            const SRegion region = RandomRegion(model, subresource);
            Note("  write " + Describe(region));
            Rewrite(model, region);
            Store(model, mapped, region);
        }
        m_Device.Unmap(model.Resource, subresource);
    }

    // Any texture, or a staging copy, made afresh; the queued work that uses the old one still sees what it held.
    void Remake()
    {
        const uint32_t texture = Pick(kTextureCount + kDefaultCount);
        STextureModel& model = texture < kTextureCount ? m_Textures[texture] : m_Staging[texture - kTextureCount];
        Note(std::string("remake ") + (texture < kTextureCount ? "" : "staging ") +
             kTextureNames[texture % kTextureCount]);
        Make(model);
    }

    void ReadBack()
    {
        const uint32_t texture = Pick(kTextureCount);
        STextureModel& model = m_Textures[texture];
        const uint32_t subresource = Pick(model.SubresourceCount());
        Note("read back " + Name(texture, subresource));
        if (m_Device.Read<uint32_t>(model.Resource, subresource) != model.Words[subresource]) {
            m_Mismatches.push_back("read-back of " + Name(texture, subresource) + " after call " +
                                   std::to_string(m_Step) + " differs from what was written");
        }
    }

    void FlushOrFinish()
    {
        const bool finish = Pick(2) == 0;
        Note(finish ? "Finish" : "Flush");
        finish ? m_Device.Finish() : m_Device.Flush();
    }

    void CheckDraws()
    {
        const std::vector<SLoadsSeen> seen = m_Device.Read<SLoadsSeen>(m_Output);
        for (uint32_t draw = 0; draw < m_Draws.size(); ++draw) {
            for (uint32_t texture = 0; texture < kTextureCount; ++texture) {
                if (seen[draw][texture] != m_Draws[draw][texture]) {
                    m_Mismatches.push_back("draw " + std::to_string(draw) + " loaded " +
                                           std::to_string(seen[draw][texture]) + " of the " + kTextureNames[texture] +
                                           ", written was " + std::to_string(m_Draws[draw][texture]));
                }
            }
        }
    }

    CDevice& m_Device;
    std::mt19937 m_Random;
    std::ostringstream m_Calls;
    uint32_t m_Step = 0;
    std::array<STextureModel, kTextureCount> m_Textures;
    std::array<STextureModel, kTextureCount> m_Staging; // of the default textures
    std::vector<std::array<std::array<uint32_t, 4>, kTextureCount>> m_Addresses;
    CResource m_Output;
    std::vector<SLoadsSeen> m_Draws;
    std::vector<std::string> m_Mismatches;
};

// Writes of a texture between draws that load every texel of its first level, one a point: each draw must load what
// was written before it. The texture is a plane or a volume of 4 x 4 x depth words.
struct STextureWriteCase {
    const char* Name;
    SResourceDescription Texture;
    // Writes new words through the device, and into `words`, the packed first level.
    std::function<void(CDevice&, const CResource&, std::vector<uint32_t>& words, uint32_t round)> Write;
};

void DiscardAndWrite(CDevice& device, const CResource& texture, std::vector<uint32_t>& words, uint32_t round)
{
    const SResourceDescription& description = texture.Description();
    const D3D10DDI_MAPPED_SUBRESOURCE mapped = device.Map(texture, D3D10_DDI_MAP_WRITE_DISCARD);
    SRegion whole = {0,
                     {0, 0, 0, static_cast<int32_t>(description.Width), static_cast<int32_t>(description.Height),
                      static_cast<int32_t>(description.Depth)}};
    auto word = words.begin();
    whole.ForEachTexel([&](uint32_t x, uint32_t y, uint32_t z) {
        *word = 0x1000 * (round + 1) + static_cast<uint32_t>(word - words.begin());
        std::memcpy(static_cast<std::byte*>(mapped.pData) + size_t{z} * mapped.DepthPitch +
                        size_t{y} * mapped.RowPitch + 4 * size_t{x},
                    &*word, 4);
        ++word;
    });
    device.Unmap(texture);
}

const STextureWriteCase kTextureWriteCases[] = {
    {"a dynamic plane discarded",
     {.Format = DXGI_FORMAT_R32_UINT, .Width = 4, .Height = 4, .Usage = D3D10_DDI_USAGE_DYNAMIC},
     DiscardAndWrite},
    {"a dynamic volume discarded",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
      .Format = DXGI_FORMAT_R32_UINT,
      .Width = 4,
      .Height = 4,
      .Depth = 2,
      .Usage = D3D10_DDI_USAGE_DYNAMIC},
     DiscardAndWrite},
};

class TextureWritesUnderQueuedLoads : public testing::TestWithParam<SRun> {};

TEST_P(TextureWritesUnderQueuedLoads, EachDrawLoadsWhatWasWrittenBeforeIt)
{
    constexpr uint32_t kRounds = 3;
    for (const STextureWriteCase& row : kTextureWriteCases) {
        SCOPED_TRACE(row.Name);
        SModeDevice run({GetParam().Profile, GetParam().IsSwitching, GetParam().Lags});
        CDevice& device = run.Device;
        const bool volume = row.Texture.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
        const uint32_t texels = row.Texture.Width * row.Texture.Height * row.Texture.Depth;
        std::vector<uint32_t> words(texels);
        for (uint32_t texel = 0; texel < texels; ++texel) {
            words[texel] = 0x500 + texel;
        }
        const CResource texture = device.CreateResource(row.Texture, std::span(words));
        const std::string shader = std::string("vs_4_0; dcl_resource_") + (volume ? "texture3d" : "texture2d") +
                                   " (uint,uint,uint,uint) t0; dcl_input v0.xyzw; dcl_output o0.x; dcl_temps 1; "
                                   "ld r0.xyzw, v0.xyzw, t0.xyzw; mov o0.x, r0.x; ret";
        device.SetShader(device.CreateShader(shader));
        device.SetShader(
            device.CreateStreamOutputShader(Shader::Assemble(shader), {.Entries = {{0, 0, 0, 0x1}}, .Strides = {4}}));
        device.SetInputLayout(
            device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
        device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
        std::vector<uint32_t> addresses;
        SRegion{0,
                {0, 0, 0, static_cast<int32_t>(row.Texture.Width), static_cast<int32_t>(row.Texture.Height),
                 static_cast<int32_t>(row.Texture.Depth)}}
            .ForEachTexel([&](uint32_t x, uint32_t y, uint32_t z) {
                const std::array<uint32_t, 4> address = {x, y, volume ? z : 0, 0};
                addresses.insert(addresses.end(), address.begin(), address.end());
            });
        device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(addresses)), 16);
        device.SetShaderResource(Stage::Vertex, 0, device.CreateShaderResourceView(texture));
        const CResource output =
            device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(texels * (kRounds + 1)));
        std::vector<uint32_t> expected;
        for (uint32_t round = 0; round <= kRounds; ++round) {
            device.SetStreamOutputTargets({output}, round * texels * 4);
            device.Draw(texels);
            expected.insert(expected.end(), words.begin(), words.end());
            if (round < kRounds) {
                row.Write(device, texture, words, round);
            }
        }
        device.Finish();
        EXPECT_EQ(device.Read<uint32_t>(output), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(, TextureWritesUnderQueuedLoads, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

TEST(LaggingCalls, RandomTextureSequencesSeeWhatTheyWrote)
{
    RunSeededSequences<CTextureSequence>(kTextureSequences);
}

} // namespace
} // namespace Host
