// The text of the sampler-shader program, in pieces that the compiler object puts together for one sampler state.
#include "dudi/codegen/sampler_shaders.h"

#include <string_view>

namespace DUDI {

namespace {

constexpr const char* kDefinitions = R"(#define D3D10_DDI_FILTER_MIN_MAG_MIP_POINT                          0x00000000
#define D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR                   0x00000001
#define D3D10_DDI_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT             0x00000004
#define D3D10_DDI_FILTER_MIN_POINT_MAG_MIP_LINEAR                   0x00000005
#define D3D10_DDI_FILTER_MIN_LINEAR_MAG_MIP_POINT                   0x00000010
#define D3D10_DDI_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR            0x00000011
#define D3D10_DDI_FILTER_MIN_MAG_LINEAR_MIP_POINT                   0x00000014
#define D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR                         0x00000015
#define D3D10_DDI_FILTER_ANISOTROPIC                                0x00000055
#define D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT               0x00000080
#define D3D10_DDI_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR        0x00000081
#define D3D10_DDI_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT  0x00000084
#define D3D10_DDI_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR        0x00000085
#define D3D10_DDI_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT        0x00000090
#define D3D10_DDI_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR 0x00000091
#define D3D10_DDI_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT        0x00000094
#define D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR              0x00000095
#define D3D10_DDI_FILTER_COMPARISON_ANISOTROPIC                     0x000000d5
#define D3D10_DDI_FILTER_TEXT_1BIT                                  0x80000000
#define D3D10_DDI_FILTER_TYPE_POINT                                 0
#define D3D10_DDI_FILTER_TYPE_LINEAR                                1
#define D3D10_DDI_TEXTURE_ADDRESS_WRAP                              1
#define D3D10_DDI_TEXTURE_ADDRESS_MIRROR                            2
#define D3D10_DDI_TEXTURE_ADDRESS_CLAMP                             3
#define D3D10_DDI_TEXTURE_ADDRESS_BORDER                            4
#define D3D10_DDI_TEXTURE_ADDRESS_MIRRORONCE                        5
#define D3D10_DDI_COMPARISON_NEVER                                  1
#define D3D10_DDI_COMPARISON_LESS                                   2
#define D3D10_DDI_COMPARISON_EQUAL                                  3
#define D3D10_DDI_COMPARISON_LESS_EQUAL                             4
#define D3D10_DDI_COMPARISON_GREATER                                5
#define D3D10_DDI_COMPARISON_NOT_EQUAL                              6
#define D3D10_DDI_COMPARISON_GREATER_EQUAL                          7
#define D3D10_DDI_COMPARISON_ALWAYS                                 8
#define D3D10_DDI_MIP_FILTER_SHIFT                                  0
#define D3D10_DDI_MAG_FILTER_SHIFT                                  2
#define D3D10_DDI_MIN_FILTER_SHIFT                                  4
#define D3D10_DDI_FILTER_TYPE_MASK                                  0x03
#define TEXCOORD_U                                                  0
#define TEXCOORD_V                                                  1
#define TEXCOORD_W                                                  2
#define D3D10_REQ_MIP_LEVELS                                        14
#define BLEND_TEXEL2(t1, t2, factor)                                ((t1) * (1.0 - (factor)) + (t2) * (factor))
#define SAMPLES_NUM                                                 4
#define MIPS_NUM_MAX                                                2
#define MIP_SAMPLES_NUM_MAX                                         8
)";

constexpr const char* kCommonCode = R"(static float4 gSampleColor[MIPS_NUM_MAX][MIP_SAMPLES_NUM_MAX];
static int    gSelectedMipCount;
static int    gSelectedMip[MIPS_NUM_MAX];
static float  gMipFactor;
static int    gSelectedFilter;
static int    gSamplesPerMipMap;
static bool   gSampleBorder[MIPS_NUM_MAX][MIP_SAMPLES_NUM_MAX];
static bool   gBorderColorUsed;
static float3 gSampleFactor[MIPS_NUM_MAX];
static int    gMip0Width;
static int    gMip0Height;
static int    gMipsAvailable;

// A position in signed 24.8 fixed point: rounded to the nearest 1/256, ties to even, and saturated to the 32-bit
// range, so that levels of 8192 texels and more keep their texels and the largest level of detail stays the largest.
int FloatToIntegerDot8(float f)
{
    if (isnan(f)) {
        return 0;
    }
    float scaled = f * 256.0;
    if (scaled >= 2147483520.0) {
        return 0x7fffffff;
    }
    if (scaled <= -2147483520.0) {
        return (int)0x80000000;
    }
    return (int)round(scaled);
}

void SelectMipMaps(float LOD, int mipMax, float minLod)
{
    int magFilter = (SD_Filter >> D3D10_DDI_MAG_FILTER_SHIFT) & D3D10_DDI_FILTER_TYPE_MASK;
    int minFilter = (SD_Filter >> D3D10_DDI_MIN_FILTER_SHIFT) & D3D10_DDI_FILTER_TYPE_MASK;
    int mipFilter = (SD_Filter >> D3D10_DDI_MIP_FILTER_SHIFT) & D3D10_DDI_FILTER_TYPE_MASK;
    float fLOD = LOD + SD_MipLODBias;
    // The clamps come first, MinLOD above MaxLOD winning and a NaN giving way to them; the resource's own clamp
    // follows. Magnification or minification, and the nearest level of a point mip filter, are taken from the level
    // of detail so clamped.
    fLOD = isnan(fLOD) ? SD_MaxLOD : min(SD_MaxLOD, fLOD);
    fLOD = max(SD_MinLOD, fLOD);
    fLOD = max(fLOD, minLod);
    gSelectedFilter = fLOD > 0 ? minFilter : magFilter;
    if (mipFilter == D3D10_DDI_FILTER_TYPE_POINT) {
        fLOD += 0.5;
    }
    int iLOD = FloatToIntegerDot8(fLOD);
    int mip = clamp(iLOD >> 8, 0, mipMax);
    gSelectedMipCount = 1;
    gSelectedMip[0] = mip;
    gMipFactor = 0;
    if (fLOD > 0 && mipFilter == D3D10_DDI_FILTER_TYPE_LINEAR && min(mip + 1, mipMax) != mip) {
        gSelectedMipCount = 2;
        gSelectedMip[1] = mip + 1;
        gMipFactor = (iLOD & 0xff) * 0.00390625;
    }
    if (minLod > mipMax) {
        // A level past the texture's: its loads answer zeros.
        gSelectedMipCount = 1;
        gSelectedMip[0] = D3D10_REQ_MIP_LEVELS;
        gMipFactor = 0;
    }
}

float ReduceCoordRange(float c, int mode)
{
    if (mode == D3D10_DDI_TEXTURE_ADDRESS_WRAP) {
        c = c - trunc(c);
        if (c < 0) {
            c += 1.0;
        }
    } else if (mode == D3D10_DDI_TEXTURE_ADDRESS_MIRROR) {
        float half = c * 0.5;
        c = 2.0 * (half - trunc(half));
    } else if (mode == D3D10_DDI_TEXTURE_ADDRESS_MIRRORONCE || mode == D3D10_DDI_TEXTURE_ADDRESS_CLAMP ||
               mode == D3D10_DDI_TEXTURE_ADDRESS_BORDER) {
        c = clamp(c, -10.0, 10.0);
    }
    return c;
}

int ApplyAddrMode(int crd, int mode, int n, int mip, int sample)
{
    if (mode == D3D10_DDI_TEXTURE_ADDRESS_WRAP) {
        crd = (int)((uint)(crd + n) % (uint)n);
    } else if (mode == D3D10_DDI_TEXTURE_ADDRESS_MIRROR) {
        if (crd < 0) {
            crd = -crd - 1;
        }
        bool flip = ((crd / n) & 1) != 0;
        crd = crd % n;
        if (flip) {
            crd = n - crd - 1;
        }
    } else if (mode == D3D10_DDI_TEXTURE_ADDRESS_MIRRORONCE) {
        if (crd < 0) {
            crd = -crd - 1;
        }
        crd = clamp(crd, 0, n - 1);
    } else if (mode == D3D10_DDI_TEXTURE_ADDRESS_CLAMP) {
        crd = clamp(crd, 0, n - 1);
    } else if (mode == D3D10_DDI_TEXTURE_ADDRESS_BORDER) {
        if (crd < 0 || crd > n - 1) {
            gSampleBorder[mip][sample] = true;
            gBorderColorUsed = true;
        }
    }
    return crd;
}

// The 8 fraction bits of a fixed-point position as a weight in [0, 1).
float FractionWeight(int position)
{
    return asfloat(((position & 0xff) << 15) | 0x3f800000) - 1.0;
}
)";

constexpr const char* kGlobals1D = R"(Texture1D Tex;
static int gSampleCoord[MIPS_NUM_MAX][MIP_SAMPLES_NUM_MAX];

void SelectSamples1D(float coord, int mipCount)
{
    float reduced = ReduceCoordRange(coord, SD_AddressU);
    for (int m = 0; m < mipCount; ++m) {
        int width = max(1, gMip0Width >> gSelectedMip[m]);
        for (int s = 0; s < MIP_SAMPLES_NUM_MAX; ++s) {
            gSampleCoord[m][s] = 0;
            gSampleBorder[m][s] = false;
        }
        if (gSelectedFilter == D3D10_DDI_FILTER_TYPE_POINT) {
            gSamplesPerMipMap = 1;
            gSampleCoord[m][0] = ApplyAddrMode(FloatToIntegerDot8(width * reduced) >> 8, SD_AddressU, width, m, 0);
        } else {
            gSamplesPerMipMap = SAMPLES_NUM;
            int i = FloatToIntegerDot8(width * reduced - 0.5);
            gSampleFactor[m].x = FractionWeight(i);
            gSampleCoord[m][0] = ApplyAddrMode(i >> 8, SD_AddressU, width, m, 0);
            gSampleCoord[m][1] = ApplyAddrMode((i >> 8) + 1, SD_AddressU, width, m, 1);
        }
    }
}

float4 LoadAndMergeSamples1D(int m)
{
    for (int s = 0; s < gSamplesPerMipMap; ++s) {
        gSampleColor[m][s] = Tex.Load(int2(gSampleCoord[m][s], gSelectedMip[m]));
    }
    if (gSamplesPerMipMap == 1) {
        return gSampleColor[m][0];
    }
    return BLEND_TEXEL2(gSampleColor[m][0], gSampleColor[m][1], gSampleFactor[m].x);
}
)";

constexpr const char* kGlobals2D = R"(Texture2D Tex;
Texture2D BorderTex;
static uint2 gSampleCoord[MIPS_NUM_MAX][MIP_SAMPLES_NUM_MAX];

void SelectSamples2D(float2 coord, int mipCount)
{
    float2 reduced = float2(ReduceCoordRange(coord.x, SD_AddressU), ReduceCoordRange(coord.y, SD_AddressV));
    for (int m = 0; m < mipCount; ++m) {
        int width = max(1, gMip0Width >> gSelectedMip[m]);
        int height = max(1, gMip0Height >> gSelectedMip[m]);
        for (int s = 0; s < MIP_SAMPLES_NUM_MAX; ++s) {
            gSampleCoord[m][s] = uint2(0, 0);
            gSampleBorder[m][s] = false;
        }
        if (gSelectedFilter == D3D10_DDI_FILTER_TYPE_POINT) {
            gSamplesPerMipMap = 1;
            int x = FloatToIntegerDot8(width * reduced.x) >> 8;
            int y = FloatToIntegerDot8(height * reduced.y) >> 8;
            gSampleCoord[m][0] = uint2(ApplyAddrMode(x, SD_AddressU, width, m, 0),
                                       ApplyAddrMode(y, SD_AddressV, height, m, 0));
        } else {
            gSamplesPerMipMap = SAMPLES_NUM;
            int i = FloatToIntegerDot8(width * reduced.x - 0.5);
            int j = FloatToIntegerDot8(height * reduced.y - 0.5);
            gSampleFactor[m].x = FractionWeight(i);
            gSampleFactor[m].y = FractionWeight(j);
            for (int s = 0; s < SAMPLES_NUM; ++s) {
                int dx = s & 1;
                int dy = s >> 1;
                gSampleCoord[m][s] = uint2(ApplyAddrMode((i >> 8) + dx, SD_AddressU, width, m, s),
                                           ApplyAddrMode((j >> 8) + dy, SD_AddressV, height, m, s));
            }
        }
    }
}

float4 MergeSamplesLinear2D(int m)
{
    gSampleColor[m][0] = BLEND_TEXEL2(gSampleColor[m][0], gSampleColor[m][1], gSampleFactor[m].x);
    gSampleColor[m][2] = BLEND_TEXEL2(gSampleColor[m][2], gSampleColor[m][3], gSampleFactor[m].x);
    gSampleColor[m][0] = BLEND_TEXEL2(gSampleColor[m][0], gSampleColor[m][2], gSampleFactor[m].y);
    return gSampleColor[m][0];
}

float4 LoadAndMergeSamples2D(int m)
{
    for (int s = 0; s < gSamplesPerMipMap; ++s) {
        if (gBorderColorUsed && gSampleBorder[m][s]) {
            gSampleColor[m][s] = BorderTex.Load(int3(0, 0, 0));
        } else {
            gSampleColor[m][s] = Tex.Load(int3(gSampleCoord[m][s], gSelectedMip[m]));
        }
    }
    if (gSamplesPerMipMap == 1) {
        return gSampleColor[m][0];
    }
    return MergeSamplesLinear2D(m);
}

float CalculateLOD2D(float4 derivX, float4 derivY)
{
    float2 x = derivX.xy * float2(gMip0Width, gMip0Height);
    float2 y = derivY.xy * float2(gMip0Width, gMip0Height);
    return log2(max(length(x), length(y)));
}
)";

// The inputs the entry points read: the level of detail itself, or the derivatives it comes from.
constexpr std::string_view kInputWithLOD = R"(struct SS_INPUT
{
    float4 Coord  : TEXCOORD0;
    float  LOD    : TEXCOORD1;
    float  minLod : TEXCOORD2;
};

)";

constexpr std::string_view kInputWithDerivatives = R"(struct SS_INPUT
{
    float4 Coord  : TEXCOORD0;
    float4 DerivX : TEXCOORD1;
    float4 DerivY : TEXCOORD2;
    float  minLod : TEXCOORD3;
};

)";

// The entry points' bodies, each with the place of the level of detail it selects levels with.
constexpr std::string_view kMain1D = R"(float4 SamplerShader( SS_INPUT input ) : COLOR
{
    uint width, mips;
    Tex.GetDimensions(0, width, mips);
    gMip0Width = width;
    gMipsAvailable = mips;
    SelectMipMaps(%s, gMipsAvailable - 1, input.minLod);
    SelectSamples1D(input.Coord.x, gSelectedMipCount);
    float4 result = LoadAndMergeSamples1D(0);
    if (gSelectedMipCount == 2) {
        result = BLEND_TEXEL2(result, LoadAndMergeSamples1D(1), gMipFactor);
    }
    return result;
}
)";

constexpr std::string_view kMain2D = R"(float4 SamplerShader( SS_INPUT input ) : COLOR
{
    uint width, height, mips;
    Tex.GetDimensions(0, width, height, mips);
    gMip0Width = width;
    gMip0Height = height;
    gMipsAvailable = mips;
    SelectMipMaps(%s, gMipsAvailable - 1, input.minLod);
    SelectSamples2D(input.Coord.xy, gSelectedMipCount);
    float4 result = LoadAndMergeSamples2D(0);
    if (gSelectedMipCount == 2) {
        result = BLEND_TEXEL2(result, LoadAndMergeSamples2D(1), gMipFactor);
    }
    return result;
}
)";

// An entry point with its level of detail in place, made when the library loads, without an allocation.
template <size_t N>
struct SEntryText {
    char Text[N];
};

template <size_t N>
constexpr SEntryText<N> EntryWith(std::string_view input, std::string_view entry, std::string_view levelOfDetail)
{
    SEntryText<N> out = {};
    const size_t at = entry.find("%s");
    size_t o = 0;
    for (char c : input) {
        out.Text[o++] = c;
    }
    for (size_t i = 0; i < at; ++i) {
        out.Text[o++] = entry[i];
    }
    for (char c : levelOfDetail) {
        out.Text[o++] = c;
    }
    for (size_t i = at + 2; i < entry.size(); ++i) {
        out.Text[o++] = entry[i];
    }
    out.Text[o] = '\0';
    return out;
}

constexpr size_t EntrySize(std::string_view input, std::string_view entry, std::string_view levelOfDetail)
{
    return input.size() + entry.size() - 2 + levelOfDetail.size() + 1;
}

#define ZOQ_SAMPLER_ENTRY(name, input, entry, lod)                                                                     \
    constexpr auto name = EntryWith<EntrySize(input, entry, lod)>(input, entry, lod)

ZOQ_SAMPLER_ENTRY(kEntry1DNormal, kInputWithLOD, kMain1D, "input.LOD");
ZOQ_SAMPLER_ENTRY(kEntry1DLevelZero, kInputWithLOD, kMain1D, "0");
ZOQ_SAMPLER_ENTRY(kEntry2DNormal, kInputWithLOD, kMain2D, "input.LOD");
ZOQ_SAMPLER_ENTRY(kEntry2DLevelZero, kInputWithLOD, kMain2D, "0");
ZOQ_SAMPLER_ENTRY(kEntry2DFromDerivatives, kInputWithDerivatives, kMain2D,
                  "CalculateLOD2D(input.DerivX, input.DerivY)");
#undef ZOQ_SAMPLER_ENTRY

constexpr SSamplerShaderPieces kPieces[kSamplerShaderKinds] = {
    {kGlobals1D, kEntry1DNormal.Text, kEntry1DLevelZero.Text},
    {kGlobals2D, kEntry2DNormal.Text, kEntry2DLevelZero.Text},
    {nullptr, nullptr, nullptr},
    {kGlobals2D, kEntry2DFromDerivatives.Text, nullptr},
    {nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr},
};

constexpr SSamplerShaderPieces kNoPieces = {nullptr, nullptr, nullptr};

} // namespace

const char* SamplerShaderDefinitions()
{
    return kDefinitions;
}

const char* SamplerShaderCommonCode()
{
    return kCommonCode;
}

const SSamplerShaderPieces& SamplerShaderPiecesOf(uint32_t kind)
{
    return kind < kSamplerShaderKinds ? kPieces[kind] : kNoPieces;
}

} // namespace DUDI
