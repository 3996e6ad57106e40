// What comes with a shader's tokens: signatures, stream-output declarations and class instances.
#pragma once

#include <cstdint>

// Tessellation factors have a name for each edge and inside direction: 11 to 16 for quads, 17 to
// 20 for triangles, 21 and 22 for lines.
enum D3D10_SB_NAME : uint32_t {
    D3D10_SB_NAME_UNDEFINED = 0,
    D3D10_SB_NAME_POSITION = 1,
    D3D10_SB_NAME_CLIP_DISTANCE = 2,
    D3D10_SB_NAME_CULL_DISTANCE = 3,
    D3D10_SB_NAME_RENDER_TARGET_ARRAY_INDEX = 4,
    D3D10_SB_NAME_VIEWPORT_ARRAY_INDEX = 5,
    D3D10_SB_NAME_VERTEX_ID = 6,
    D3D10_SB_NAME_PRIMITIVE_ID = 7,
    D3D10_SB_NAME_INSTANCE_ID = 8,
    D3D10_SB_NAME_IS_FRONT_FACE = 9,
    D3D10_SB_NAME_SAMPLE_INDEX = 10,
    D3D11_SB_NAME_FINAL_QUAD_U_EQ_0_EDGE_TESSFACTOR = 11,
    D3D11_SB_NAME_FINAL_QUAD_V_EQ_0_EDGE_TESSFACTOR = 12,
    D3D11_SB_NAME_FINAL_QUAD_U_EQ_1_EDGE_TESSFACTOR = 13,
    D3D11_SB_NAME_FINAL_QUAD_V_EQ_1_EDGE_TESSFACTOR = 14,
    D3D11_SB_NAME_FINAL_QUAD_U_INSIDE_TESSFACTOR = 15,
    D3D11_SB_NAME_FINAL_QUAD_V_INSIDE_TESSFACTOR = 16,
    D3D11_SB_NAME_FINAL_TRI_U_EQ_0_EDGE_TESSFACTOR = 17,
    D3D11_SB_NAME_FINAL_TRI_V_EQ_0_EDGE_TESSFACTOR = 18,
    D3D11_SB_NAME_FINAL_TRI_W_EQ_0_EDGE_TESSFACTOR = 19,
    D3D11_SB_NAME_FINAL_TRI_INSIDE_TESSFACTOR = 20,
    D3D11_SB_NAME_FINAL_LINE_DETAIL_TESSFACTOR = 21,
    D3D11_SB_NAME_FINAL_LINE_DENSITY_TESSFACTOR = 22,
};

struct D3D10DDIARG_SIGNATURE_ENTRY {
    D3D10_SB_NAME SystemValue;
    uint32_t Register;
    // A bit per component, x being the lowest, so 0x3 means x and y. Three bytes of padding
    // follow, which make the array stride 12.
    uint8_t Mask;
};

struct D3D10DDIARG_STAGE_IO_SIGNATURES {
    const D3D10DDIARG_SIGNATURE_ENTRY* pInputSignature;
    uint32_t NumInputSignatureEntries;
    const D3D10DDIARG_SIGNATURE_ENTRY* pOutputSignature;
    uint32_t NumOutputSignatureEntries;
};

struct D3D11DDIARG_TESSELLATION_IO_SIGNATURES {
    const D3D10DDIARG_SIGNATURE_ENTRY* pInputSignature;
    uint32_t NumInputSignatureEntries;
    const D3D10DDIARG_SIGNATURE_ENTRY* pOutputSignature;
    uint32_t NumOutputSignatureEntries;
    // The third signature holds the values kept once per patch: a hull shader writes them and a
    // domain shader reads them.
    const D3D10DDIARG_SIGNATURE_ENTRY* pPatchConstantSignature;
    uint32_t NumPatchConstantSignatureEntries;
};

// The register of a declaration entry that only leaves a gap in the buffer.
inline constexpr uint32_t D3D10_SO_DDI_REGISTER_INDEX_DENOTING_GAP = 0xFFFFFFFF;
// As RasterizedStream it means that no stream goes on to the rasterizer.
inline constexpr uint32_t D3D11_SO_NO_RASTERIZED_STREAM = 0xFFFFFFFF;

// Entries are laid out in their order in the list, and a component takes 4 bytes: mask 0x7 fills
// 12 bytes of its slot.
struct D3D10DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY {
    uint32_t OutputSlot;
    uint32_t RegisterIndex;
    uint8_t RegisterMask;
};

struct D3D11DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY {
    uint32_t Stream;
    uint32_t OutputSlot;
    uint32_t RegisterIndex;
    uint8_t RegisterMask;
};

struct D3D10DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT {
    const uint32_t* pShaderCode;
    const D3D10DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY* pOutputStreamDecl;
    uint32_t NumEntries;
    uint32_t StreamOutputStrideInBytes;
};

struct D3D11DDIARG_CREATEGEOMETRYSHADERWITHSTREAMOUTPUT {
    const uint32_t* pShaderCode;
    const D3D11DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY* pOutputStreamDecl;
    uint32_t NumEntries;
    // An array of NumStrides strides, where the D3D10 record has a single stride by value.
    const uint32_t* BufferStridesInBytes;
    uint32_t NumStrides;
    uint32_t RasterizedStream;
};

// Where a class instance keeps its data.
struct D3D11DDIARG_POINTERDATA {
    // The five fields fill exactly 32 bits, and a value too large for its field loses its high
    // bits: the offset ends at 4095 and uBaseTex at 127. With the first field lowest, offset 5 in
    // buffer 2 gives 5 + (2 << 12) = 0x2005.
    uint32_t uCBOffset : 12;
    uint32_t uCBID : 4;
    uint32_t uBaseSamp : 4;
    uint32_t uBaseTex : 7;
    uint32_t uReserved : 5;
};

static_assert(sizeof(D3D10DDIARG_SIGNATURE_ENTRY) == 12 && sizeof(D3D11DDIARG_POINTERDATA) == 4);
