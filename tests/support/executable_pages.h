// What the process has mapped that is both writable and executable and backs no file: the code pages that the driver
// takes for generated code, counted from the system's own list of mappings rather than from the driver's records.
#pragma once

#include <cstddef>

namespace Test {

size_t AnonymousExecutableBytes();

} // namespace Test
