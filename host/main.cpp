// zoq-host: loads the driver and plays the Direct3D runtime and the kernel-mode driver around it.

#include "host/options.h"
#include "host/runtime/adapter.h"

#include <cstdio>

namespace {

using namespace Host;

// Prints the names of the bits that are set, from bit 0 up.
void PrintBits(const char* title, uint32_t bits, std::initializer_list<const char*> names)
{
    std::printf("  %-16s%s", title, bits ? "" : "none");
    const char* separator = "";
    for (const char* name : names) {
        if (bits & 1) {
            std::printf("%s%s", separator, name);
            separator = ", ";
        }
        bits >>= 1;
    }
    std::printf("\n");
}

void PrintAdapter(std::string_view name, const CAdapter& adapter)
{
    std::printf("%s\n  interfaces     ", std::string(name).c_str());
    for (const SInterfaceVersion& version : adapter.SupportedVersions()) {
        std::printf(" 0x%X", version.Interface);
    }
    std::printf("\n");
    PrintBits("feature levels", adapter.Caps(D3D11DDICAPS_3DPIPELINESUPPORT), {"10.0", "10.1", "11.0"});
    PrintBits("shaders", adapter.Caps(D3D11DDICAPS_SHADER), {"doubles", "compute in shader model 4"});
    PrintBits("threading", adapter.Caps(D3D11DDICAPS_THREADING), {"free-threaded"});
}

} // namespace

int main(int argumentCount, char** arguments)
try {
    const SOptions options = ParseOptions(argumentCount, arguments);
    const CDriver driver(options.Driver);
    for (const std::string& name : options.Adapters) {
        CKernel kernel(name);
        PrintAdapter(name, CAdapter(driver, kernel));
    }
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "zoq-host: %s\n", error.what());
    return 1;
}
