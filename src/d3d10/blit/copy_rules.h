// The choices of a copy between two resources that depend on the resources alone, and the CPU's copy between two
// mappings.
#pragma once

#include "d3d10/resources/resource.h"

namespace D3D10 {

// How a copy is carried out.
enum class CopyMethod : uint32_t {
    Shaders = 0,        // drawing with the copy programs, slices by the geometry stage
    Cpu = 1,            // through maps of both resources
    PerSlice = 3,       // drawing one slice at a time; also buffers
    Raw = 4,            // compressed and packed formats, through two-word views of the memory
    ThreeComponent = 5, // 96-bit texels, through narrower views
};

// S_OK when the two resources match in dimension, array size, mip count and top-level size; else E_INVALIDARG. A 2D
// array of six slices matches a cube.
HRESULT ValidateResourceCopy(const CResource* destination, const CResource* source);

struct SCopyEnvironment {
    Platform::ProductFamily Family;
    Platform::Generation Generation;
    bool Deferred;
    bool CubesAsFloat; // the cube copy program samples, and integers do not filter
};

CopyMethod ChooseCopyMethod(const CResource& source, const CResource& destination, bool region,
                            const SCopyEnvironment& environment);

// The format in which a copy moves bits, and the factor from source elements to copy elements.
struct SCopyFormat {
    Orrin3D::DriverFormat Format;
    float Scale;
};

struct SCopyExtent {
    uint32_t DestinationSubresource;
    uint32_t SourceSubresource;
    uint32_t X;     // in the destination, in source elements
    uint32_t Left;  // in the source
    uint32_t Width; // in source elements
    // Views whose mip chain is laid out for a wider element do not find the lower levels where they are.
    bool MayWiden = true;
};

SCopyFormat ChooseCopyFormat(const CResource& destination, const CResource& source, const SCopyExtent& extent,
                             const SCopyEnvironment& environment);

// The size in bytes of the elements that the next draw of a buffer copy moves, at most `limit` of them, when `size`
// bytes remain between the two offsets. A draw of fewer than `limit` elements is always the last one.
uint32_t ChooseBufferCopyElement(uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size, uint32_t limit);

// Copies a box of one mapped subresource to a point of another, in texels; both are converted to block units here.
void CopyMappedRegion(const CResource& destination, const SMappedSubresource& to, uint32_t x, uint32_t y, uint32_t z,
                      const CResource& source, uint32_t sourceSubresource, const SMappedSubresource& from,
                      const D3D10_DDI_BOX* box);

// Writes the application's rows of a box, or of the whole subresource, into a mapping of it. A box in texels is
// converted to block units unless `boxInBlocks` says it is in them already. E_FAIL for a dimension without rows.
HRESULT CopyRowsToMapped(const CResource& resource, uint32_t subresource, const D3D10_DDI_BOX* box,
                         const SMappedSubresource& mapped, const void* data, uint32_t rowPitch, uint32_t depthPitch,
                         bool boxInBlocks);

} // namespace D3D10
