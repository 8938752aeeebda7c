// registry_test.cpp: registry reads through GetKeyValue, of values written
// with RegSetValueExW as another program would leave them.
#include "towari/win32_registry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <windows.h>

namespace towari {
namespace {

// A key of this run alone, under HKEY_CURRENT_USER.
const std::string kKey = "Software\\TowariTest\\run" + std::to_string(GetCurrentProcessId());

// The stored bytes of a value, as any writer leaves them: strings with one
// terminating NUL, DWORDs little-endian.
struct StoredValue {
  const wchar_t* name;
  DWORD type;
  std::string bytes;
};

std::string Utf16Bytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()),
                     (text.size() + 1) * sizeof(wchar_t));
}

std::string DwordBytes(DWORD value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

class Win32RegistryTest : public ::testing::Test {
 protected:
  // Written in this process: a reg.exe per value, side by side with other
  // test processes under one Wine server, was seen to fail now and then.
  static void SetUpTestSuite() {
    const StoredValue values[] = {
        {L"Path", REG_SZ, Utf16Bytes(L"C:\\Program Files\\Tools")},
        {L"Japanese", REG_SZ, Utf16Bytes(L"C:\\ツール\\ｼｽﾃﾑ情報")},
        {L"Empty", REG_SZ, Utf16Bytes(L"")},
        {L"名前", REG_SZ, Utf16Bytes(L"値")},
        {L"Small", REG_DWORD, DwordBytes(42)},
        {L"Big", REG_DWORD, DwordBytes(0xDEADBEEF)},
        {L"Top", REG_DWORD, DwordBytes(0xFFFFFFFF)},
        {L"Binary", REG_BINARY, std::string("\x01\x02", 2)},
        // Stored as given, the variable names unexpanded.
        {L"Expand", REG_EXPAND_SZ, Utf16Bytes(L"%TOWARI_TEST_TOOLS%\\msinfo32.exe")},
        {L"ExpandUnknown", REG_EXPAND_SZ, Utf16Bytes(L"%TOWARI_NO_SUCH_VARIABLE%\\x")},
        {L"ExpandPlain", REG_EXPAND_SZ, Utf16Bytes(L"C:\\Tools")},
        // Strings whose stored size counts more than one terminating NUL, as
        // some installers write them.
        {L"ManyNuls", REG_SZ, Utf16Bytes(std::wstring(L"C:\\Tools") + std::wstring(2, L'\0'))},
        {L"ExpandManyNuls", REG_EXPAND_SZ,
         Utf16Bytes(std::wstring(L"%TOWARI_TEST_TOOLS%") + std::wstring(1, L'\0'))},
    };
    HKEY key = nullptr;
    const std::wstring subkey(kKey.begin(), kKey.end());
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
      added_ = false;
      why_ = "creating the key: error " + std::to_string(status);
      return;
    }
    for (const StoredValue& v : values) {
      status = RegSetValueExW(key, v.name, 0, v.type, reinterpret_cast<const BYTE*>(v.bytes.data()),
                              static_cast<DWORD>(v.bytes.size()));
      if (status != ERROR_SUCCESS) {
        const std::wstring name = v.name;
        added_ = false;
        why_ = "writing " + std::string(name.begin(), name.end()) + ": error " +
               std::to_string(status);
        break;
      }
    }
    RegCloseKey(key);
    // The variable the expandable values name, in this process only.
    if (added_ && SetEnvironmentVariableW(L"TOWARI_TEST_TOOLS", L"C:\\ツール") == 0) {
      added_ = false;
      why_ = "setting TOWARI_TEST_TOOLS";
    }
  }
  static void TearDownTestSuite() {
    const std::wstring subkey(kKey.begin(), kKey.end());
    RegDeleteKeyW(HKEY_CURRENT_USER, subkey.c_str());
  }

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

// The starting text "before" tells two outcomes apart: the Empty value must overwrite it with "",
// while the Binary value must leave it alone. Both still count as found, so the call returns true
// in every row.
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

// Unlike a value of another type, a missing value or key gives false and clears the output. The
// text is set to "before" again so that the second call has to do its own clearing.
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

// Goes below GetKeyValue to what Query returns: the type number and the data before any conversion
// to display text.
TEST_F(Win32RegistryTest, StoredBytesAndTheSignExtendedRoot) {
  // <windows.h> gives the predefined key sign-extended; both forms name it.
  const auto extended = reinterpret_cast<std::uintptr_t>(HKEY_CURRENT_USER);
  for (std::uintptr_t root : {kHkeyCurrentUser, extended}) {
    const auto big = registry.Query(root, kKey, "Big");
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->type, 4u);
    // A DWORD is stored low byte first, so 0xDEADBEEF comes back as EF BE AD DE.
    EXPECT_EQ(big->data, "\xEF\xBE\xAD\xDE");
    const auto path = registry.Query(root, kKey, "Japanese");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->type, 1u);
    EXPECT_EQ(path->data, std::string("C:\\ツール\\ｼｽﾃﾑ情報") + '\0') << "UTF-8, NUL kept";
  }
}

}  // namespace
}  // namespace towari
