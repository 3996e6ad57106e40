// How the stand-ins fail when the driver hands them something wrong or leaks.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace Host {

// Thrown inside a stand-in. It never crosses into the driver: the callback reports it and returns an error.
class CMisuse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline void Require(bool condition, const char* complaint)
{
    if (!condition) {
        throw CMisuse(complaint);
    }
}

// Prints the complaint and aborts, unless a CMisuseLog is alive.
void ReportMisuse(const std::string& complaint);

// Collects the complaints for a test that expects some.
class CMisuseLog {
public:
    CMisuseLog();
    ~CMisuseLog();
    CMisuseLog(const CMisuseLog&) = delete;
    CMisuseLog& operator=(const CMisuseLog&) = delete;

    std::vector<std::string> Complaints;

private:
    CMisuseLog* m_Outer;
};

} // namespace Host
