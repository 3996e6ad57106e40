/*
 * Checks the answers of GetFormatInfo and of the two block compression predicates. Two tests sweep
 * the codes 0 to 99 and hold each entry against a second source: the size the hardware layer
 * gives, and the entry of the format's own family. The other two pin down the answers for one code
 * past the table and for a few chosen formats.
 */
#include "d3d10/resources/format_info.h"

#include <gtest/gtest.h>

namespace Tests {
namespace {

using D3D10::GetFormatInfo;

// The hardware layer knows the size of each of its formats on its own; the two tables must agree.
TEST(FormatInfo, ElementSizeAgreesWithTheHardwareFormat)
{
    for (uint32_t code = 0; code < 100; ++code) {
        const D3D10::SFormatInfo info = GetFormatInfo(code);
        EXPECT_EQ(info.Format, code);
        // Without a hardware format there is no second size to compare with, so such a code only
        // has to come back unchanged.
        if (info.HardwareFormat != Orrin3D::DriverFormat::None) {
            EXPECT_EQ(info.BitsPerElement, Orrin3D::GetBitsPerElement(info.HardwareFormat)) << "format " << code;
        }
    }
}

// Members of a family share their memory, so a copy between them moves the same bytes.
TEST(FormatInfo, FamiliesShareTheElementSize)
{
    for (uint32_t code = 0; code < 100; ++code) {
        const D3D10::SFormatInfo info = GetFormatInfo(code);
        const D3D10::SFormatInfo family = GetFormatInfo(info.TypelessFamily);
        // A family is its own family, so one lookup reaches it from any member.
        EXPECT_EQ(family.TypelessFamily, info.TypelessFamily) << "format " << code;
        EXPECT_EQ(family.BitsPerElement, info.BitsPerElement) << "format " << code;
    }
}

TEST(FormatInfo, CodesBeyondTheTable)
{
    // The code comes back as given, with 0 bits, so a size computed from such an entry is 0.
    const D3D10::SFormatInfo info = GetFormatInfo(130);
    EXPECT_EQ(info.Format, 130u);
    EXPECT_EQ(info.HardwareFormat, Orrin3D::DriverFormat::None);
    EXPECT_EQ(info.LayoutFormat, Tallow::Format::Generic8);
    EXPECT_EQ(info.BitsPerElement, 0u);
}

TEST(FormatInfo, BlockCompressedFormats)
{
    struct SCase {
        DXGI_FORMAT Format;
        bool Compressed;
        bool AnyCompressed;
    };
    // Among these the predicates part on BC1_TYPELESS alone; BC6H_TYPELESS counts as compressed
    // for both.
    const SCase cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, false, false}, {DXGI_FORMAT_G8R8_G8B8_UNORM, false, false},
        {DXGI_FORMAT_BC1_TYPELESS, false, true},    {DXGI_FORMAT_BC1_UNORM, true, true},
        {DXGI_FORMAT_BC5_SNORM, true, true},        {DXGI_FORMAT_B5G6R5_UNORM, false, false},
        {DXGI_FORMAT_BC6H_TYPELESS, true, true},    {DXGI_FORMAT_BC7_UNORM_SRGB, true, true},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(D3D10::IsBlockCompressedFormat(c.Format), c.Compressed) << c.Format;
        EXPECT_EQ(D3D10::IsAnyBlockCompressedFormat(c.Format), c.AnyCompressed) << c.Format;
    }
}

} // namespace
} // namespace Tests
