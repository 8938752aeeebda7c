#include "towari/sysinfo.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace towari {
namespace {

const std::string kMsinfo = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
const std::string kLocation = "SOFTWARE\\Microsoft\\Shared Tools Location";

struct MapRegistry : Registry {
  std::map<std::pair<std::string, std::string>, RegistryValue> values;
  bool KeyExists(std::uintptr_t, std::string_view key) override {
    for (auto& [k, v] : values)
      if (k.first == key) return true;
    return false;
  }
  std::optional<RegistryValue> Query(std::uintptr_t, std::string_view key,
                                     std::string_view name) override {
    auto it = values.find({std::string(key), std::string(name)});
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

struct RecordingHost : SysInfoHost {
  std::set<std::string> files, programs;
  std::vector<std::string> started;
  bool FileExists(const std::string& p) override { return files.count(p) > 0; }
  std::string FindProgram(const std::string& n) override {
    return programs.count(n) ? "/usr/bin/" + n : "";
  }
  bool Start(const std::string& p) override {
    started.push_back(p);
    return true;
  }
};

TEST(GetKeyValue, ReadsStringsAndDwordsAndMisses) {
  MapRegistry reg;
  reg.values[{"K", "s"}] = {REG_SZ, std::string("C:\\tools\0", 9)};
  reg.values[{"K", "d"}] = {REG_DWORD, std::string("\x2a\0\0\0", 4)};
  reg.values[{"K", "big"}] = {REG_DWORD, std::string("\xef\xbe\xad\xde", 4)};
  reg.values[{"K", "bin"}] = {3, "xx"};
  std::string v = "old";
  EXPECT_TRUE(GetKeyValue(reg, HKEY_LOCAL_MACHINE, "K", "s", v));
  EXPECT_EQ(v, "C:\\tools");
  EXPECT_TRUE(GetKeyValue(reg, HKEY_LOCAL_MACHINE, "K", "d", v));
  EXPECT_EQ(v, "42");
  EXPECT_TRUE(GetKeyValue(reg, HKEY_LOCAL_MACHINE, "K", "big", v));
  EXPECT_EQ(v, "3735928559");
  EXPECT_TRUE(GetKeyValue(reg, HKEY_LOCAL_MACHINE, "K", "bin", v));
  EXPECT_EQ(v, "3735928559");  // other types leave the value alone
  EXPECT_FALSE(GetKeyValue(reg, HKEY_LOCAL_MACHINE, "K", "none", v));
  EXPECT_EQ(v, "");
  v = "x";
  EXPECT_FALSE(GetKeyValue(reg, HKEY_LOCAL_MACHINE, "Nokey", "s", v));
  EXPECT_EQ(v, "");
}

TEST(StartSysInfo, RegistryPathComesFirst) {
  MapRegistry reg;
  RecordingHost host;
  reg.values[{kMsinfo, "PATH"}] = {REG_SZ, "C:\\msinfo32.exe"};
  host.programs = {"hardinfo"};
  EXPECT_TRUE(StartSysInfo(reg, host));
  EXPECT_EQ(host.started, std::vector<std::string>{"C:\\msinfo32.exe"});
}

TEST(StartSysInfo, SecondKeyNeedsTheFileInItsFolder) {
  MapRegistry reg;
  RecordingHost host;
  reg.values[{kLocation, "MSINFO"}] = {REG_SZ, "C:\\Tools"};
  EXPECT_FALSE(StartSysInfo(reg, host));  // folder lacks the tool: the message
  host.files = {"C:\\Tools\\MSINFO32.EXE"};
  EXPECT_TRUE(StartSysInfo(reg, host));
  EXPECT_EQ(host.started, std::vector<std::string>{"C:\\Tools\\MSINFO32.EXE"});
}

TEST(StartSysInfo, WithoutRegistryTheFirstToolOnPathIsStarted) {
  EmptyRegistry reg;
  RecordingHost host;
  EXPECT_FALSE(StartSysInfo(reg, host));
  EXPECT_TRUE(host.started.empty());
  host.programs = {"gnome-system-monitor", "kinfocenter"};
  EXPECT_TRUE(StartSysInfo(reg, host));
  EXPECT_EQ(host.started, std::vector<std::string>{"/usr/bin/kinfocenter"});
}

}  // namespace
}  // namespace towari
