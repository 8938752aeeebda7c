// Registry reads through GetKeyValue, of values that reg.exe wrote.
#include "towari/win32_registry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "helper_process.h"

// After our headers: <windows.h> defines REG_SZ and the HKEY_ names as macros.
#include <windows.h>

namespace towari {
namespace {

// A key of this run alone, under HKEY_CURRENT_USER.
const std::string kKey = "Software\\TowariTest\\run" + std::to_string(GetCurrentProcessId());
const std::wstring kWideKey =
    L"HKCU\\Software\\TowariTest\\run" + std::to_wstring(GetCurrentProcessId());

class Win32RegistryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    struct Add {
      const wchar_t* name;
      const wchar_t* type;
      const wchar_t* data;
    };
    const Add adds[] = {
        {L"Path", L"REG_SZ", L"C:\\Program Files\\Tools"},
        {L"Japanese", L"REG_SZ", L"C:\\ツール\\ｼｽﾃﾑ情報"},
        {L"Empty", L"REG_SZ", L""},
        {L"名前", L"REG_SZ", L"値"},
        {L"Small", L"REG_DWORD", L"42"},
        {L"Big", L"REG_DWORD", L"0xDEADBEEF"},
        {L"Top", L"REG_DWORD", L"0xFFFFFFFF"},
        {L"Binary", L"REG_BINARY", L"0102"},
    };
    for (const Add& a : adds) {
      const std::wstring line = L"reg add \"" + kWideKey + L"\" /v \"" + a.name + L"\" /t " +
                                a.type + L" /d \"" + a.data + L"\" /f";
      added_ = added_ && test::RunCommand(line) == 0ul;
    }
  }
  static void TearDownTestSuite() { test::RunCommand(L"reg delete \"" + kWideKey + L"\" /f"); }

  void SetUp() override { ASSERT_TRUE(added_) << "reg add failed"; }

  static inline bool added_ = true;
  Win32Registry registry;
};

struct ReadCase {
  const char* name;
  const char* value_name;
  std::string expected;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class Win32RegistryRead : public Win32RegistryTest,
                          public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Win32RegistryRead, GetKeyValueGivesTheText) {
  std::string value = "before";
  EXPECT_TRUE(GetKeyValue(registry, kHkeyCurrentUser, kKey, GetParam().value_name, value));
  EXPECT_EQ(value, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Win32RegistryRead,
    ::testing::Values(ReadCase{"String", "Path", "C:\\Program Files\\Tools"},
                      ReadCase{"JapaneseString", "Japanese", "C:\\ツール\\ｼｽﾃﾑ情報"},
                      ReadCase{"EmptyString", "Empty", ""}, ReadCase{"JapaneseName", "名前", "値"},
                      ReadCase{"Dword", "Small", "42"},
                      // Above 0x7FFFFFFF: unsigned, never negative.
                      ReadCase{"DwordHighBit", "Big", "3735928559"},
                      ReadCase{"DwordAllBits", "Top", "4294967295"},
                      ReadCase{"OtherTypeLeavesTheValue", "Binary", "before"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32RegistryTest, MissingKeysAndValuesReadAsNothing) {
  std::string value = "before";
  EXPECT_FALSE(GetKeyValue(registry, kHkeyCurrentUser, kKey, "Absent", value));
  EXPECT_EQ(value, "");
  value = "before";
  EXPECT_FALSE(GetKeyValue(registry, kHkeyCurrentUser, kKey + "\\Absent", "Path", value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(registry.KeyExists(kHkeyCurrentUser, kKey));
  EXPECT_FALSE(registry.KeyExists(kHkeyCurrentUser, kKey + "\\Absent"));
}

TEST_F(Win32RegistryTest, StoredBytesAndTheSignExtendedRoot) {
  // <windows.h> gives the predefined key sign-extended; both forms name it.
  const auto extended = reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER);
  for (std::uintptr_t root : {kHkeyCurrentUser, extended}) {
    const auto big = registry.Query(root, kKey, "Big");
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->type, 4u);
    EXPECT_EQ(big->data, "\xEF\xBE\xAD\xDE");
    const auto path = registry.Query(root, kKey, "Japanese");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->type, 1u);
    EXPECT_EQ(path->data, std::string("C:\\ツール\\ｼｽﾃﾑ情報") + '\0') << "UTF-8, NUL kept";
  }
}

}  // namespace
}  // namespace towari
