// registry_test.cpp: registry reads through GetKeyValue, of values that
// reg.exe (or, where it cannot, RegSetValueExW) wrote.
#include "towari/win32_registry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "helper_process.h"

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
        // reg.exe stores these as given, the variable names unexpanded.
        {L"Expand", L"REG_EXPAND_SZ", L"%TOWARI_TEST_TOOLS%\\msinfo32.exe"},
        {L"ExpandUnknown", L"REG_EXPAND_SZ", L"%TOWARI_NO_SUCH_VARIABLE%\\x"},
        {L"ExpandPlain", L"REG_EXPAND_SZ", L"C:\\Tools"},
    };
    for (const Add& a : adds) {
      const std::wstring line = L"reg add \"" + kWideKey + L"\" /v \"" + a.name + L"\" /t " +
                                a.type + L" /d \"" + a.data + L"\" /f";
      if (!added_) break;
      const auto code = test::RunCommand(line);
      added_ = code == 0ul;
      if (!added_) {
        const std::wstring name = a.name;
        why_ = "reg add of " + std::string(name.begin(), name.end()) + ": " +
               (code ? "exit code " + std::to_string(*code) : std::string("did not start or end"));
      }
    }
    // Strings whose stored size counts more than one terminating NUL, as
    // some installers write them; reg.exe cannot.
    HKEY key = nullptr;
    const std::wstring subkey(kKey.begin(), kKey.end());
    added_ = added_ && RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_SET_VALUE, &key) ==
                           ERROR_SUCCESS;
    const struct {
      const wchar_t* name;
      DWORD type;
      std::wstring data;
    } raw[] = {
        {L"ManyNuls", REG_SZ, std::wstring(L"C:\\Tools") + std::wstring(3, L'\0')},
        {L"ExpandManyNuls", REG_EXPAND_SZ,
         std::wstring(L"%TOWARI_TEST_TOOLS%") + std::wstring(2, L'\0')},
    };
    for (const auto& r : raw) {
      added_ = added_ && key &&
               RegSetValueExW(key, r.name, 0, r.type, reinterpret_cast<const BYTE*>(r.data.data()),
                              static_cast<DWORD>(r.data.size() * sizeof(wchar_t))) ==
                   ERROR_SUCCESS;
    }
    if (key) RegCloseKey(key);
    // The variable the expandable values name, in this process only.
    added_ = added_ && SetEnvironmentVariableW(L"TOWARI_TEST_TOOLS", L"C:\\ツール") != 0;
  }
  static void TearDownTestSuite() { test::RunCommand(L"reg delete \"" + kWideKey + L"\" /f"); }

  void SetUp() override { ASSERT_TRUE(added_) << "writing the test values failed: " << why_; }

  static inline bool added_ = true;
  static inline std::string why_;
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
                      ReadCase{"OtherTypeLeavesTheValue", "Binary", "before"},
                      ReadCase{"StringWithSeveralNuls", "ManyNuls", "C:\\Tools"},
                      ReadCase{"ExpandableString", "Expand", "C:\\ツール\\msinfo32.exe"},
                      // What names no variable stays as it is.
                      ReadCase{"ExpandableUnknownVariable", "ExpandUnknown",
                               "%TOWARI_NO_SUCH_VARIABLE%\\x"},
                      ReadCase{"ExpandableWithoutVariables", "ExpandPlain", "C:\\Tools"},
                      ReadCase{"ExpandableWithSeveralNuls", "ExpandManyNuls", "C:\\ツール"}),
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
