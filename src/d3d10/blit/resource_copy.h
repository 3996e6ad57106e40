// Copies between resources that the processor carries out by drawing: a rectangle reads the source through a view in an
// integer format of the texels' width, so that bits move unconverted, and a geometry program writes it into each slice
// of a range, so that one draw moves a whole mip level of an array, a cube or a volume.
#pragma once

#include "d3d10/blit/blit_context.h"
#include "d3d10/blit/copy_programs.h"
#include "d3d10/blit/copy_rules.h"

#include <optional>

namespace D3D10 {

// A corner of a copy rectangle: its position in pixels of the destination's copy elements, the source texel's address
// (or direction, for a cube that is sampled), and the slices of the source that the rectangle covers.
struct SCopyVertex {
    std::array<float, 4> Position;
    std::array<float, 4> Texel;
    uint32_t FirstSlice;
    uint32_t LastSlice;
};
using SCopyRectangle = std::array<SCopyVertex, 3>;

// The texels of a raw view of memory: an unsigned integer format and its size in bytes.
struct SRawTexel {
    Orrin3D::DriverFormat Format;
    uint32_t Bytes;
};

class CResourceCopy final : public CBltContext {
public:
    [[nodiscard]] static bool Create(CDevice& device, CRef<CResourceCopy>& copy);
    explicit CResourceCopy(CDevice& device) : CBltContext(device) {}

    // Resources that do not match are left alone by the whole copy. A copy that cannot be done, for memory that ran
    // out, removes the device, which reports its removal.
    void CopyResource(CResource& destination, CResource& source);
    void CopySubresourceRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                               uint32_t z, CResource& source, uint32_t sourceSubresource, const D3D10_DDI_BOX* box);

    // Rows that the CPU has written into an upload buffer, in elements of the destination's size.
    struct SUploadRows {
        CResource& Upload;
        uint32_t Pitch;    // in bytes
        uint32_t FirstRow; // the row of the buffer, at this pitch, where the rows begin
        uint32_t Width;
        uint32_t Height;
        uint32_t ElementBytes; // 1, 2, 4, 8 or 16
    };

    // Copies the rows to a point of one slice of a mip level, in elements: an array slice, a cube face or a depth
    // slice. Failed for an element size without an integer format.
    [[nodiscard]] Orrin3D::Status CopyFromUpload(const SUploadRows& rows, CResource& destination, uint32_t mip,
                                                 uint32_t slice, uint32_t x, uint32_t y);

    // Bytes of one buffer to another, drawn a row of elements at a time, whatever the usages of the two.
    [[nodiscard]] Orrin3D::Status CopyBufferRegion(CResource& destination, uint32_t destinationOffset,
                                                   CResource& source, uint32_t sourceOffset, uint32_t size);

    // Draws the count of a structured view's counter as one word at a byte offset of a buffer, so that a predicate
    // that the processor tests skips it as it skips a draw. Failed for a view without a counter.
    [[nodiscard]] Orrin3D::Status CopyStructureCount(CResource& destination, uint32_t offset,
                                                     Orrin3D::CSurfaceState& source);

    // A box between two twins of depth-stencil resources, drawn as the bits of texels: the clear processor, which
    // copies depth, moves only whole subresources.
    [[nodiscard]] Orrin3D::Status CopyTwinRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                                 uint32_t y, uint32_t z, CResource& source, uint32_t sourceSubresource,
                                                 const D3D10_DDI_BOX& box);

private:
    // What one drawn copy binds and how its rectangle goes into the slices of the destination.
    struct SCopyPass {
        Orrin3D::CSurfaceState& Read;
        Orrin3D::CSurfaceState& Written;
        CopyProgram Program;
        std::optional<Orrin3D::SliceKernel> Slices; // none for one slice
        uint32_t Samples;                           // of the destination
    };

    // A box of one subresource to a point of another, in texels; null for the whole subresource.
    [[nodiscard]] Orrin3D::Status CopyRegionWithShaders(CResource& destination, uint32_t destinationSubresource,
                                                        uint32_t x, uint32_t y, uint32_t z, CResource& source,
                                                        uint32_t sourceSubresource, const D3D10_DDI_BOX* box);
    // A box of compressed blocks moves as their bits: each side is seen as a plain 2D surface of two-word texels over
    // the memory of its subresource, and a 128-bit block is two of them.
    [[nodiscard]] Orrin3D::Status CopyRawRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                                uint32_t y, uint32_t z, CResource& source, uint32_t sourceSubresource,
                                                const D3D10_DDI_BOX* box);
    // Where in a raw view its subresource begins, in texels and rows.
    struct SRawOrigin {
        uint32_t X = 0;
        uint32_t Y = 0;
    };
    // A plain 2D view of one slice of a subresource in texels of the given kind, `scale` of them to an element; null
    // when it cannot be made.
    CRef<Orrin3D::CSurfaceState> CreateRawSurfaceHandle(CResource& resource, uint32_t subresource, uint32_t slice,
                                                        const SRawTexel& texel, uint32_t scale, SRawOrigin& origin);
    // Moves the texels read and the pixels written to where the subresources begin in their raw views.
    static SCopyRectangle ShiftRectangle(SCopyRectangle rectangle, const SRawOrigin& read, const SRawOrigin& written);
    // The drawn part of a region copy, for resources that are not buffers.
    [[nodiscard]] Orrin3D::Status DrawRegion(CResource& destination, uint32_t destinationSubresource, uint32_t x,
                                             uint32_t y, uint32_t z, CResource& source, uint32_t sourceSubresource,
                                             const D3D10_DDI_BOX* box);
    // Every slice of one mip level, in batches of rectangles that the geometry stage sends into the slices.
    [[nodiscard]] Orrin3D::Status CopyMipLevel(CResource& destination, CResource& source, uint32_t mip);
    // A box of one volume into another, at depth z: the depth slices go in batches like the slices of an array.
    [[nodiscard]] Orrin3D::Status CopyVolumeRegion(CResource& destination, uint32_t destinationSubresource,
                                                   const SCopyFormat& format, const D3D10_DDI_BOX& box, uint32_t x,
                                                   uint32_t y, uint32_t z, CResource& source,
                                                   uint32_t sourceSubresource);
    [[nodiscard]] Orrin3D::Status CopyVolumeRun(CResource& destination, uint32_t mip, uint32_t firstSlice,
                                                uint32_t count, const SCopyFormat& format, const D3D10_DDI_BOX& box,
                                                uint32_t x, uint32_t y, CResource& source, uint32_t sourceSubresource,
                                                uint32_t sourceSlice);
    // Where the processor samples cubes instead of loading from them: a cube source is read along the directions of its
    // face's texels, and a cube destination is written through a view of its cube's faces, the geometry stage sending
    // the rectangle to the face.
    [[nodiscard]] Orrin3D::Status DrawCubeRegion(CResource& destination, uint32_t destinationSubresource,
                                                 CResource& source, uint32_t sourceSubresource,
                                                 const SCopyFormat& format, const D3D10_DDI_BOX& box, uint32_t x,
                                                 uint32_t y);
    // One mip level of each cube of a cube source, the geometry stage sampling the six faces in one rectangle.
    [[nodiscard]] Orrin3D::Status CopySampledCubes(CResource& destination, CResource& source, uint32_t mip,
                                                   const SCopyFormat& format);
    // From the box of the source to the destination's point; x coordinates turn into copy elements.
    static SCopyRectangle MakeRectangle(const D3D10_DDI_BOX& box, float scale, uint32_t x, uint32_t y,
                                        float sourceSlice);
    // Draws the rectangle into the slices from `first` to `last`, as many in one rectangle as the geometry stage can
    // emit. With `advancesDepth` the position's z, where the destination's first slice is, moves on with the slices.
    [[nodiscard]] Orrin3D::Status DrawSliceBatches(const SCopyPass& pass, const SCopyRectangle& rectangle,
                                                   uint32_t first, uint32_t last, bool advancesDepth);
    [[nodiscard]] Orrin3D::Status DrawSlice(CResource& destination, uint32_t destinationSubresource,
                                            uint32_t destinationSlice, CResource& source, uint32_t sourceSubresource,
                                            uint32_t sourceSlice, const SCopyFormat& format, const D3D10_DDI_BOX& box,
                                            uint32_t x, uint32_t y);
    [[nodiscard]] Orrin3D::Status CopyRegion(CopyMethod method, CResource& destination, uint32_t destinationSubresource,
                                             uint32_t x, uint32_t y, uint32_t z, CResource& source,
                                             uint32_t sourceSubresource, const D3D10_DDI_BOX* box);
    void ReportFailure(Orrin3D::Status status) const;
    // A view of `count` elements of `bytes` each from a byte offset of a buffer; null when it cannot be made.
    CRef<Orrin3D::CSurfaceState> CreateBufferHandle(CResource& buffer, uint32_t offset, uint32_t bytes, uint32_t count);
    CRef<Orrin3D::CSurfaceState> CreateBufferHandle(Orrin3D::CResource& buffer, uint32_t offset,
                                                    Orrin3D::DriverFormat format, uint32_t count);
    // The most elements that one draw writes: the widest row that a target can have.
    uint32_t GetBufferChunkLimit();
    Orrin3D::CPixelShader* GetPixelShader(CopyProgram program);
};

} // namespace D3D10
