#include "d3d10/device/device.h"

#include <array>
#include <initializer_list>

namespace D3D10 {
namespace {

using Platform::ProductFamily;

constexpr uint32_t kFormatCount = 100;
constexpr uint32_t kSampleCountLimit = 33;

// The bits of an answer to CheckFormatSupport.
enum FormatSupport : uint32_t {
    kShaderSample = 0x1,
    kRenderTarget = 0x2,
    kBlendable = 0x4,
    kMultisampleRenderTarget = 0x8,
    kMultisampleLoad = 0x10,
};

// The four kinds of answer that the product families give.
enum class CapabilityClass : uint32_t { Orv, Tarv, Welk, Ryss };

constexpr CapabilityClass ClassOf(ProductFamily family)
{
    switch (family) {
    case ProductFamily::Orv:
        return CapabilityClass::Orv;
    case ProductFamily::Welk:
        return CapabilityClass::Welk;
    case ProductFamily::Ryss_0:
    case ProductFamily::Ryss_5:
        return CapabilityClass::Ryss;
    case ProductFamily::Tarv:
        break;
    }
    return CapabilityClass::Tarv;
}

struct SFormatRow {
    std::initializer_list<uint32_t> Formats;
    std::array<uint32_t, 4> Support; // By capability class.
};

constexpr uint32_t kSampleable = kShaderSample | kRenderTarget | kBlendable;
constexpr uint32_t kMultisampled = kMultisampleRenderTarget | kMultisampleLoad;

// Formats without a row support nothing.
constexpr SFormatRow kFormatRows[] = {
    {{2}, {kRenderTarget | kBlendable, kSampleable, kSampleable, kSampleable | kMultisampled}},
    {{3, 4}, {kRenderTarget, kRenderTarget, kRenderTarget, kRenderTarget | kMultisampled}},
    {{6, 21, 46}, {0, kShaderSample, kShaderSample, kShaderSample}},
    // B5G6R5 is a multisampled target that shaders load from feature level 10.1 on (Direct3D 11.3, 19.6).
    {{10, 11, 24, 26, 28, 29, 34, 35, 49, 54, 56, 61, 65, 85, 87, 88, 91, 93},
     {kSampleable, kSampleable, kSampleable | kMultisampled, kSampleable | kMultisampled}},
    {{12, 14, 17, 18, 25, 30, 32, 36, 38, 42, 43, 50, 52, 57, 59, 62, 64},
     {kRenderTarget, kRenderTarget, kRenderTarget | kMultisampled, kRenderTarget | kMultisampled}},
    {{13, 31, 37, 51, 58, 63},
     {kShaderSample | kRenderTarget, kShaderSample | kRenderTarget, kShaderSample | kRenderTarget | kMultisampled,
      kShaderSample | kRenderTarget | kMultisampled}},
    {{16, 41}, {kRenderTarget | kBlendable, kSampleable, kSampleable | kMultisampled, kSampleable | kMultisampled}},
    {{20, 40, 45, 55}, {0, 0, kMultisampleRenderTarget, kMultisampleRenderTarget}},
    {{67, 68, 69, 71, 72, 74, 75, 77, 78, 80, 81, 83, 84, 89, 90},
     {kShaderSample, kShaderSample, kShaderSample, kShaderSample}},
    {{86, 92}, {kSampleable, kSampleable, kSampleable, kSampleable}},
    // Feature level 11.0 loads and samples both forms of BC6H as it does BC7 (Direct3D 11.3, 19.5.13 and 19.5.14).
    {{95, 96, 98, 99}, {0, 0, 0, kShaderSample}},
};

using FormatTable = std::array<uint32_t, kFormatCount>;

constexpr FormatTable MakeFormatTable(CapabilityClass kind)
{
    FormatTable table = {};
    for (const SFormatRow& row : kFormatRows) {
        for (const uint32_t format : row.Formats) {
            table[format] = row.Support[static_cast<uint32_t>(kind)];
        }
    }
    return table;
}

constexpr std::array<FormatTable, 4> kFormatTables = {
    MakeFormatTable(CapabilityClass::Orv), MakeFormatTable(CapabilityClass::Tarv),
    MakeFormatTable(CapabilityClass::Welk), MakeFormatTable(CapabilityClass::Ryss)};

struct SRange {
    uint32_t First, Last;
};

struct SQualityRow {
    uint32_t SampleCount;
    std::initializer_list<SRange> Formats;
    CapabilityClass FirstClass; // The classes from this one on have one quality level.
};

// One quality level for one sample everywhere, and for the rows below on the later families. The formats that share a
// typeless parent report one set of levels (Direct3D 11.3, 19.2.3), so the views that read the depth or the stencil
// of a multisampled depth resource, 21, 22, 46 and 47, stand in the rows of their depth formats.
constexpr SQualityRow kQualityRows[] = {
    {1, {{0, 99}}, CapabilityClass::Orv},
    {2, {{1, 4}}, CapabilityClass::Ryss},
    {4, {{1, 4}}, CapabilityClass::Ryss},
    {2, {{9, 47}, {48, 65}, {87, 88}, {90, 93}}, CapabilityClass::Welk},
    {4, {{9, 47}, {48, 65}, {85, 88}, {90, 93}}, CapabilityClass::Welk},
    {8, {{9, 47}, {48, 65}, {85, 88}, {90, 93}}, CapabilityClass::Ryss},
};

using QualityTable = std::array<std::array<uint8_t, kSampleCountLimit>, kFormatCount>;

constexpr QualityTable MakeQualityTable(CapabilityClass kind)
{
    QualityTable table = {};
    for (const SQualityRow& row : kQualityRows) {
        if (kind < row.FirstClass) {
            continue;
        }
        for (const SRange range : row.Formats) {
            for (uint32_t format = range.First; format <= range.Last; ++format) {
                table[format][row.SampleCount] = 1;
            }
        }
    }
    return table;
}

constexpr std::array<QualityTable, 4> kQualityTables = {
    MakeQualityTable(CapabilityClass::Orv), MakeQualityTable(CapabilityClass::Tarv),
    MakeQualityTable(CapabilityClass::Welk), MakeQualityTable(CapabilityClass::Ryss)};

} // namespace

// Formats and sample counts beyond the tables are supported by nothing.
uint32_t CDevice::CheckFormatSupport(DXGI_FORMAT format)
{
    const auto code = static_cast<uint32_t>(format);
    const auto kind = static_cast<uint32_t>(ClassOf(GetAdapter().Platform.Family));
    return code < kFormatCount ? kFormatTables[kind][code] : 0;
}

uint32_t CDevice::CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount)
{
    const auto code = static_cast<uint32_t>(format);
    const auto kind = static_cast<uint32_t>(ClassOf(GetAdapter().Platform.Family));
    return code < kFormatCount && sampleCount < kSampleCountLimit ? kQualityTables[kind][code][sampleCount] : 0;
}

} // namespace D3D10
