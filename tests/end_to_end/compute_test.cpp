// Compute shaders through the driver, judged by the reference interpreter.
#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"

#include <gmock/gmock.h>

namespace Host {
namespace {

namespace Reference = Shader;

constexpr uint32_t kRawView = D3D11_DDI_BUFFEREX_SRV_FLAG_RAW;

class Compute : public testing::TestWithParam<const char*> {
protected:
    // A raw buffer that the compute stage reads and writes as view `slot`.
    CResource BindRawBuffer(uint32_t slot, const std::vector<uint32_t>& words)
    {
        SResourceDescription description =
            BufferDescription(words.size() * 4, D3D11_DDI_BIND_UNORDERED_ACCESS | D3D10_DDI_BIND_SHADER_RESOURCE);
        description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        CResource buffer = m_Device.CreateResource(description, std::as_bytes(std::span(words)));
        const CUnorderedAccessView view =
            m_Device.CreateUnorderedAccessView(buffer, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = kRawView});
        m_Device.SetUnorderedAccessView(Stage::Compute, slot, view);
        m_Views.push_back(view);
        return buffer;
    }

    // Dispatches the shader through the driver and the reference alike, and compares view 0.
    void ExpectSameAsReference(const std::string& text, std::array<uint32_t, 3> groups, uint32_t words)
    {
        const Reference::SShader shader = Reference::Assemble(text);
        const CResource buffer = BindRawBuffer(0, std::vector<uint32_t>(words, 0));
        m_Device.SetShader(m_Device.CreateShader(shader));
        m_Device.Dispatch(groups[0], groups[1], groups[2]);

        Reference::SResources resources;
        resources.UnorderedBuffers[0].Words.resize(words);
        Reference::CInterpreter(shader, resources).Dispatch(groups[0], groups[1], groups[2]);
        const std::vector<uint32_t> got = m_Device.Read<uint32_t>(buffer);
        EXPECT_THAT(got, testing::ElementsAreArray(resources.UnorderedBuffers[0].Words));
    }

    CSystem m_System{GetParam()};
    CDevice m_Device{m_System};
    std::vector<CUnorderedAccessView> m_Views;
};

TEST_P(Compute, EachThreadWritesItsIdentifiers)
{
    ExpectSameAsReference("cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.xy; dcl_input vThreadGroupID.x; dcl_temps 1;"
                          "dcl_thread_group 4, 2, 1;"
                          "imad r0.x, vThreadID.y, l(12), vThreadID.x; ishl r0.x, r0.x, l(2);"
                          "iadd r0.y, vThreadGroupID.x, l(100); store_raw u0.x, r0.x, r0.y; ret",
                          {3, 2, 1}, 12 * 4);
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, Compute, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Host
