#include "mirex/iclass.h"

#include <array>

namespace {

constexpr std::array<std::string_view, kMirexIclassCount> kIclassNames = {"INVALID",
#define MIREX_ICLASS_NAME(name) #name,
                                                                          MIREX_ICLASS_LIST(MIREX_ICLASS_NAME)
#undef MIREX_ICLASS_NAME
};

} // namespace

std::string_view mirex_iclass_name(MIREX_ICLASS_ENUM_T iclass)
{
    const auto value = static_cast<uint32_t>(iclass);
    return value < kIclassNames.size() ? kIclassNames[value] : kIclassNames[0];
}
