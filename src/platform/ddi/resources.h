// Resources and their views.
#pragma once

#include "platform/ddi/dxgi.h"

// In the view records below this value tells which union member is valid. BUFFEREX has a member in
// the D3D11 shader-resource record alone.
enum D3D10DDIRESOURCE_TYPE : uint32_t {
    D3D10DDIRESOURCE_BUFFER = 1,
    D3D10DDIRESOURCE_TEXTURE1D = 2,
    D3D10DDIRESOURCE_TEXTURE2D = 3,
    D3D10DDIRESOURCE_TEXTURE3D = 4,
    D3D10DDIRESOURCE_TEXTURECUBE = 5,
    D3D11DDIRESOURCE_BUFFEREX = 6,
};

enum D3D10_DDI_RESOURCE_USAGE : uint32_t {
    D3D10_DDI_USAGE_DEFAULT = 0,
    D3D10_DDI_USAGE_IMMUTABLE = 1,
    D3D10_DDI_USAGE_DYNAMIC = 2,
    D3D10_DDI_USAGE_STAGING = 3,
};

// Bits that combine in BindFlags: a texture that is both rendered to and sampled has 0x20 | 0x8 =
// 0x28.
enum D3D10_DDI_RESOURCE_BIND_FLAG : uint32_t {
    D3D10_DDI_BIND_VERTEX_BUFFER = 0x1,
    D3D10_DDI_BIND_INDEX_BUFFER = 0x2,
    D3D10_DDI_BIND_CONSTANT_BUFFER = 0x4,
    D3D10_DDI_BIND_SHADER_RESOURCE = 0x8,
    D3D10_DDI_BIND_STREAM_OUTPUT = 0x10,
    D3D10_DDI_BIND_RENDER_TARGET = 0x20,
    D3D10_DDI_BIND_DEPTH_STENCIL = 0x40,
    D3D10_DDI_BIND_PRESENT = 0x80,
    D3D11_DDI_BIND_UNORDERED_ACCESS = 0x100,
};

// Write is 1 and read is 2 here, the reverse of D3D10_DDI_MAP, so a value of one enum must not be
// used as the other.
enum D3D10_DDI_CPU_ACCESS : uint32_t {
    D3D10_DDI_CPU_ACCESS_WRITE = 0x1,
    D3D10_DDI_CPU_ACCESS_READ = 0x2,
};

enum D3D10_DDI_RESOURCE_MISC_FLAG : uint32_t {
    D3D10_DDI_RESOURCE_AUTO_GEN_MIP_MAP = 0x1,
    D3D10_DDI_RESOURCE_MISC_SHARED = 0x2,
    D3D10_DDI_RESOURCE_MISC_DISCARD_ON_PRESENT = 0x8,
    D3D11_DDI_RESOURCE_MISC_DRAWINDIRECT_ARGS = 0x10,
    D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS = 0x20,
    D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED = 0x40,
    D3D11_DDI_RESOURCE_MISC_RESOURCE_CLAMP = 0x80,
};

// Numbers to be compared whole, not bits to be tested. WRITE_NOOVERWRITE is 5, so a test of its
// bit 0x1 would wrongly take it for a read.
enum D3D10_DDI_MAP : uint32_t {
    D3D10_DDI_MAP_READ = 1,
    D3D10_DDI_MAP_WRITE = 2,
    D3D10_DDI_MAP_READWRITE = 3,
    D3D10_DDI_MAP_WRITE_DISCARD = 4,
    D3D10_DDI_MAP_WRITE_NOOVERWRITE = 5,
};

enum D3D10_DDI_MAP_FLAG : uint32_t {
    D3D10_DDI_MAP_FLAG_DONOTWAIT = 0x100000,
};

enum D3D10_DDI_CLEAR_FLAG : uint32_t {
    D3D10_DDI_CLEAR_DEPTH = 0x1,
    D3D10_DDI_CLEAR_STENCIL = 0x2,
};

enum D3D10_DDI_FORMAT_SUPPORT : uint32_t {
    D3D10_DDI_FORMAT_SUPPORT_SHADER_SAMPLE = 0x1,
    D3D10_DDI_FORMAT_SUPPORT_RENDERTARGET = 0x2,
    D3D10_DDI_FORMAT_SUPPORT_BLENDABLE = 0x4,
    D3D10_DDI_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x8,
    D3D10_DDI_FORMAT_SUPPORT_MULTISAMPLE_LOAD = 0x10,
};

// The right, bottom and back edges lie outside the box. With left 16 and right 48 it is 32 texels
// wide, covering 16 to 47.
struct D3D10_DDI_BOX {
    int32_t left;
    int32_t top;
    int32_t front;
    int32_t right;
    int32_t bottom;
    int32_t back;
};

// Both pitches are in bytes and may be larger than the texels need, so addresses must be computed
// from them. With RowPitch 256 and DepthPitch 4096, row 3 of slice 2 starts at 2 * 4096 + 3 * 256
// = 8960.
struct D3D10DDI_MAPPED_SUBRESOURCE {
    void* pData;
    uint32_t RowPitch;
    uint32_t DepthPitch;
};

// The physical size is the texel size rounded up to whole blocks of the format. A 2 by 2 mip level
// of a format with 4 by 4 blocks has texel size 2 by 2 and physical size 4 by 4.
struct D3D10DDI_MIPINFO {
    uint32_t TexelWidth;
    uint32_t TexelHeight;
    uint32_t TexelDepth;
    uint32_t PhysicalWidth;
    uint32_t PhysicalHeight;
    uint32_t PhysicalDepth;
};

struct D3D10_DDIARG_SUBRESOURCE_UP {
    const void* pSysMem;
    uint32_t SysMemPitch;
    uint32_t SysMemSlicePitch;
};

struct D3D10DDIARG_CREATERESOURCE {
    // One entry per mip level; the slices of an array share them.
    const D3D10DDI_MIPINFO* pMipInfoList;
    // Null when the resource starts without data. Otherwise there is an entry per subresource,
    // with the mip levels of a slice together: with 3 levels and 2 slices, level 2 of slice 1 is
    // entry 1 * 3 + 2 = 5.
    const D3D10_DDIARG_SUBRESOURCE_UP* pInitialDataUP;
    D3D10DDIRESOURCE_TYPE ResourceDimension;
    D3D10_DDI_RESOURCE_USAGE Usage;
    uint32_t BindFlags;
    uint32_t MapFlags; // D3D10_DDI_CPU_ACCESS
    uint32_t MiscFlags;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    uint32_t MipLevels;
    uint32_t ArraySize;
    // Null unless the resource is a primary, so it must be tested before use.
    DXGI_DDI_PRIMARY_DESC* pPrimaryDesc;
};

// Deriving keeps the D3D10 fields at their offsets, so code that takes the base record can handle
// both. The stride matters for structured buffers.
struct D3D11DDIARG_CREATERESOURCE : D3D10DDIARG_CREATERESOURCE {
    uint32_t ByteStride;
};

// Private data comes at two levels: here for the resource as a whole, and in the entries of
// pOpenAllocationInfo for the single allocations.
struct D3D10DDIARG_OPENRESOURCE {
    uint32_t NumAllocations;
    D3DDDI_OPENALLOCATIONINFO* pOpenAllocationInfo;
    D3D10DDI_HKMRESOURCE hKMResource;
    void* pPrivateDriverData;
    uint32_t PrivateDriverDataSize;
};

// Counted in elements of the view's format, not in bytes. With a 4-byte format, FirstElement 16
// and NumElements 64 cover bytes 64 to 319.
struct D3D10DDIARG_BUFFER_SHADERRESOURCEVIEW {
    uint32_t FirstElement;
    uint32_t NumElements;
};

enum D3D11_DDI_BUFFEREX_SRV_FLAG : uint32_t {
    D3D11_DDI_BUFFEREX_SRV_FLAG_RAW = 0x1,
};

struct D3D11DDIARG_BUFFEREX_SHADERRESOURCEVIEW {
    uint32_t FirstElement;
    uint32_t NumElements;
    // With the raw flag the two fields above count 4-byte words.
    uint32_t Flags;
};

struct D3D10DDIARG_TEX1D_SHADERRESOURCEVIEW {
    uint32_t MostDetailedMip;
    uint32_t FirstArraySlice;
    uint32_t MipLevels;
    uint32_t ArraySize;
};

using D3D10DDIARG_TEX2D_SHADERRESOURCEVIEW = D3D10DDIARG_TEX1D_SHADERRESOURCEVIEW;

struct D3D10DDIARG_TEX3D_SHADERRESOURCEVIEW {
    uint32_t MostDetailedMip;
    uint32_t MipLevels;
};

using D3D10DDIARG_TEXCUBE_SHADERRESOURCEVIEW = D3D10DDIARG_TEX3D_SHADERRESOURCEVIEW;

// The start is counted in faces but the length in cubes of six faces: First2DArrayFace 6 with
// NumCubes 2 covers faces 6 to 17.
struct D3D10_1DDIARG_TEXCUBE_SHADERRESOURCEVIEW {
    uint32_t MostDetailedMip;
    uint32_t MipLevels;
    uint32_t First2DArrayFace;
    uint32_t NumCubes;
};

// Check ResourceDimension before reading the union, as its members disagree: the second word is
// FirstArraySlice in Tex2D but MipLevels in Tex3D.
struct D3D10DDIARG_CREATESHADERRESOURCEVIEW {
    D3D10DDI_HRESOURCE hDrvResource;
    DXGI_FORMAT Format;
    D3D10DDIRESOURCE_TYPE ResourceDimension;
    union {
        D3D10DDIARG_BUFFER_SHADERRESOURCEVIEW Buffer;
        D3D10DDIARG_TEX1D_SHADERRESOURCEVIEW Tex1D;
        D3D10DDIARG_TEX2D_SHADERRESOURCEVIEW Tex2D;
        D3D10DDIARG_TEX3D_SHADERRESOURCEVIEW Tex3D;
        D3D10DDIARG_TEXCUBE_SHADERRESOURCEVIEW TexCube;
    };
};

// Has the size of the D3D10 record, since the longer TexCube still fits in the 16 bytes of Tex1D.
// The types must be kept apart all the same: a D3D10 cube view does not supply the face and cube
// counts.
struct D3D10_1DDIARG_CREATESHADERRESOURCEVIEW {
    D3D10DDI_HRESOURCE hDrvResource;
    DXGI_FORMAT Format;
    D3D10DDIRESOURCE_TYPE ResourceDimension;
    union {
        D3D10DDIARG_BUFFER_SHADERRESOURCEVIEW Buffer;
        D3D10DDIARG_TEX1D_SHADERRESOURCEVIEW Tex1D;
        D3D10DDIARG_TEX2D_SHADERRESOURCEVIEW Tex2D;
        D3D10DDIARG_TEX3D_SHADERRESOURCEVIEW Tex3D;
        D3D10_1DDIARG_TEXCUBE_SHADERRESOURCEVIEW TexCube;
    };
};

struct D3D11DDIARG_CREATESHADERRESOURCEVIEW {
    D3D10DDI_HRESOURCE hDrvResource;
    DXGI_FORMAT Format;
    D3D10DDIRESOURCE_TYPE ResourceDimension;
    union {
        D3D10DDIARG_BUFFER_SHADERRESOURCEVIEW Buffer;
        D3D10DDIARG_TEX1D_SHADERRESOURCEVIEW Tex1D;
        D3D10DDIARG_TEX2D_SHADERRESOURCEVIEW Tex2D;
        D3D10DDIARG_TEX3D_SHADERRESOURCEVIEW Tex3D;
        D3D10_1DDIARG_TEXCUBE_SHADERRESOURCEVIEW TexCube;
        D3D11DDIARG_BUFFEREX_SHADERRESOURCEVIEW BufferEx;
    };
};

// The slices of one mip level that an output view covers; every kind of array view has this form.
struct SArraySliceView {
    uint32_t MipSlice;
    uint32_t FirstArraySlice;
    uint32_t ArraySize;
};

// The range of depth slices is that of the chosen mip level. A volume 16 deep has 4 slices at
// level 2, so FirstW + WSize may be at most 4 there.
struct SVolumeSliceView {
    uint32_t MipSlice;
    uint32_t FirstW;
    uint32_t WSize;
};

struct D3D10DDIARG_BUFFER_RENDERTARGETVIEW {
    uint32_t FirstElement;
    uint32_t NumElements;
};

struct D3D10DDIARG_CREATERENDERTARGETVIEW {
    D3D10DDI_HRESOURCE hDrvResource;
    DXGI_FORMAT Format;
    D3D10DDIRESOURCE_TYPE ResourceDimension;
    union {
        D3D10DDIARG_BUFFER_RENDERTARGETVIEW Buffer;
        SArraySliceView Tex1D;
        SArraySliceView Tex2D;
        SVolumeSliceView Tex3D;
        SArraySliceView TexCube;
    };
};

struct D3D10DDIARG_CREATEDEPTHSTENCILVIEW {
    D3D10DDI_HRESOURCE hDrvResource;
    DXGI_FORMAT Format;
    D3D10DDIRESOURCE_TYPE ResourceDimension;
    union {
        SArraySliceView Tex1D;
        SArraySliceView Tex2D;
        SArraySliceView TexCube;
    };
};

enum D3D11_DDI_CREATEDEPTHSTENCILVIEW_FLAG : uint32_t {
    D3D11_DDI_CREATE_DSV_READ_ONLY_DEPTH = 0x1,
    D3D11_DDI_CREATE_DSV_READ_ONLY_STENCIL = 0x2,
};

// Flags stands before the union and moves it four bytes on from its place in the D3D10 record, so
// one cannot be read as the other.
struct D3D11DDIARG_CREATEDEPTHSTENCILVIEW {
    D3D10DDI_HRESOURCE hDrvResource;
    DXGI_FORMAT Format;
    D3D10DDIRESOURCE_TYPE ResourceDimension;
    uint32_t Flags;
    union {
        SArraySliceView Tex1D;
        SArraySliceView Tex2D;
        SArraySliceView TexCube;
    };
};

enum D3D11_DDI_BUFFER_UAV_FLAG : uint32_t {
    D3D11_DDI_BUFFER_UAV_FLAG_RAW = 0x1,
    D3D11_DDI_BUFFER_UAV_FLAG_APPEND = 0x2,
    D3D11_DDI_BUFFER_UAV_FLAG_COUNTER = 0x4,
};

struct D3D11DDIARG_BUFFER_UNORDEREDACCESSVIEW {
    uint32_t FirstElement;
    uint32_t NumElements;
    uint32_t Flags;
};

struct D3D11DDIARG_CREATEUNORDEREDACCESSVIEW {
    D3D10DDI_HRESOURCE hDrvResource;
    DXGI_FORMAT Format;
    D3D10DDIRESOURCE_TYPE ResourceDimension;
    union {
        D3D11DDIARG_BUFFER_UNORDEREDACCESSVIEW Buffer;
        SArraySliceView Tex1D;
        SArraySliceView Tex2D;
        SVolumeSliceView Tex3D;
    };
};

// ByteStride adds 4 bytes and alignment to the pointers another 4, hence 72 after 64.
static_assert(sizeof(D3D10DDIARG_CREATERESOURCE) == 64 && sizeof(D3D11DDIARG_CREATERESOURCE) == 72);
static_assert(sizeof(D3D10DDI_MIPINFO) == 24);
