#include "orrin3d/context/query/kernel_capture.h"

#include <algorithm>

namespace Orrin3D {

Status CaptureKernels(const CStateProcessorCache& kernels, SKernelCapture& capture)
{
    using enum ShaderStage;
    constexpr std::pair<ShaderStage, uint32_t> kSources[] = {{Vertex, 0},  {Hull, 0},   {Domain, 0}, {Geometry, 0},
                                                             {Pixel, 0},   {Pixel, 1},  {Pixel, 2},  {Compute, 0},
                                                             {Compute, 1}, {Compute, 2}};
    capture = {};
    for (size_t index = 0; index < capture.size(); ++index) {
        const SKernelCode kernel = kernels.GetKernelCode(kSources[index].first, kSources[index].second);
        // A program compiled in fewer widths than the entries hold leaves the others without code; they stay empty
        // rather than failing the capture of the kernels that are there.
        if (kernel.Code.empty()) {
            continue;
        }
        Plinth::CStorage<std::byte> copy = Plinth::AllocateStorage<std::byte>(kernel.Code.size());
        if (!copy) {
            return Status::Failed | Status::OutOfMemory;
        }
        std::ranges::copy(kernel.Code, copy.get());
        capture[index] = {std::move(copy), kernel.HeapOffset, static_cast<uint32_t>(kernel.Code.size())};
    }
    return Status::Success;
}

} // namespace Orrin3D
