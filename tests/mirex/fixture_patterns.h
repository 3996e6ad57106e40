#pragma once

#include "mirex/pattern_table.h"

#include <vector>

// A few instruction forms written against the core's binders and emitters, so that the core can be judged on its
// own: register, memory, immediate, +r, moffs, branch, legacy-SIMD and VEX forms. Installing them replaces the
// table records of their classes for the fixture's lifetime.
class CFixturePatterns {
public:
    CFixturePatterns();
    ~CFixturePatterns();
    CFixturePatterns(const CFixturePatterns&) = delete;
    CFixturePatterns& operator=(const CFixturePatterns&) = delete;

private:
    struct SSaved {
        MIREX_ICLASS_ENUM_T iclass;
        mirex_pattern_functions_t record;
    };
    std::vector<SSaved> m_Saved;
};
