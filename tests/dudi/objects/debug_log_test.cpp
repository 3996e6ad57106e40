#include "dudi/objects/debug_log.h"
#include "host/kernel/posix/machine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace DUDI {
namespace {

constexpr char kIndicatorKey[] = "Software\\Norvane\\VEXA\\DUDI10";

uint32_t ReadIndicator(Host::CMachine& machine)
{
    const auto value = machine.FindRegistryValue(OS::RegistryRoot::CurrentUser, kIndicatorKey, "CloakingIndicator");
    EXPECT_TRUE(value && value->size() == sizeof(uint32_t));
    uint32_t word = 0xDEAD;
    if (value && value->size() == sizeof(uint32_t)) {
        std::memcpy(&word, value->data(), sizeof(word));
    }
    return word;
}

TEST(CloakingIndicator, CreatesTheKeyAndKeepsTheLatestValue)
{
    Host::CMachine machine;
    ASSERT_FALSE(machine.FindRegistryValue(OS::RegistryRoot::CurrentUser, kIndicatorKey, "CloakingIndicator"));
    const uint32_t switching = 1;
    WriteCloakingIndicator(&switching);
    EXPECT_EQ(ReadIndicator(machine), 1u);
    const uint32_t plain = 0;
    WriteCloakingIndicator(&plain);
    EXPECT_EQ(ReadIndicator(machine), 0u);
}

} // namespace
} // namespace DUDI
