#include "dudi/objects/debug_log.h"
#include "dudi/objects/settings.h"
#include "host/kernel/posix/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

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

// A log folder of the test's own under the temporary folder, empty at the start, and the log switched on.
class DebugLog : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(m_Folder);
        LogEnabled() = true;
    }
    void TearDown() override
    {
        CloseLogFile();
        LogEnabled() = false;
        std::filesystem::remove_all(m_Folder);
    }

    // The log folder's name in the system's form, as the built-in setting would give it.
    std::string FolderSetting() const
    {
        std::string name = m_Folder.string();
        std::ranges::replace(name, '/', '\\');
        return name;
    }
    std::filesystem::path File(uint32_t number) const
    {
        char name[32];
        std::snprintf(name, sizeof(name), "host.exe.%02u.txt", number);
        return m_Folder / name;
    }
    void Touch(uint32_t number) const { std::ofstream(File(number)) << "earlier"; }
    static std::string Contents(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    Host::CMachine m_Machine; // whose process is "C:\Applications\host.exe"
    // Named for the test and the process, since the tests of a parallel run share the temporary folder.
    std::filesystem::path m_Folder =
        std::filesystem::path(testing::TempDir()) /
        ("dudi_debug_log_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
         std::to_string(getpid()));
};

// The first free number is taken; the file starts with the time, the date and the process, and a message longer than
// the log's buffer arrives as its first 511 characters.
TEST_F(DebugLog, WritesToTheFirstFreeNumberedFileInTheFolder)
{
    std::filesystem::create_directory(m_Folder);
    Touch(0);
    Touch(1);
    OpenLogFileIn(FolderSetting().c_str());
    ASSERT_TRUE(LogEnabled());
    const std::string longMessage(600, 'q');
    LogPrintf("%s", longMessage.c_str());
    LogPrintf("%d and %s\n", 7, "more");
    CloseLogFile();
    EXPECT_EQ(Contents(File(0)), "earlier");
    EXPECT_EQ(Contents(File(1)), "earlier");
    const std::string log = Contents(File(2));
    const size_t header = log.find("\r\nProcess: 'C:\\Applications\\host.exe'\r\n");
    ASSERT_NE(header, std::string::npos) << log;
    EXPECT_EQ(log.rfind("Log started at ", 0), 0u) << log;
    // "hh:mm:ss on mm/dd/yy"
    EXPECT_EQ(log.find(" on ", 0), std::string("Log started at 00:00:00").size()) << log;
    const std::string body = log.substr(header + std::string("\r\nProcess: 'C:\\Applications\\host.exe'\r\n").size());
    EXPECT_EQ(body, std::string(511, 'q') + "7 and more\n");
    EXPECT_FALSE(std::filesystem::exists(File(3)));
}

TEST_F(DebugLog, MakesTheFolderAndWritesOnlyWhileEnabled)
{
    OpenLogFileIn(FolderSetting().c_str());
    ASSERT_TRUE(std::filesystem::is_directory(m_Folder));
    LogPrintf("kept\n");
    LogEnabled() = false;
    LogPrintf("not kept\n");
    CloseLogFile();
    const std::string log = Contents(File(0));
    EXPECT_NE(log.find("kept\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("not kept"), std::string::npos) << log;
}

// Once the numbers up to 999 are taken, or the folder cannot be made, no file is made and the log is switched off;
// messages then go to the debugger's output alone.
TEST_F(DebugLog, GivesUpAfterTheLastNumberAndWhenTheFolderCannotBeMade)
{
    std::filesystem::create_directory(m_Folder);
    for (uint32_t number = 0; number <= 999; ++number) {
        Touch(number);
    }
    OpenLogFileIn(FolderSetting().c_str());
    EXPECT_FALSE(LogEnabled());
    LogPrintf("nowhere\n");
    EXPECT_FALSE(std::filesystem::exists(File(1000)));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Folder), std::filesystem::directory_iterator()),
              1000);

    LogEnabled() = true;
    const std::string underAFile = FolderSetting() + "\\host.exe.00.txt\\inner";
    OpenLogFileIn(underAFile.c_str());
    EXPECT_FALSE(LogEnabled());
    EXPECT_EQ(Contents(File(0)), "earlier");
}

// Without a folder the log makes nothing and stays as it was.
TEST_F(DebugLog, AnEmptyFolderOpensNothing)
{
    OpenLogFileIn("");
    EXPECT_TRUE(LogEnabled());
    LogPrintf("to the debugger only\n");
    EXPECT_FALSE(std::filesystem::exists(m_Folder));
}

} // namespace
} // namespace DUDI
