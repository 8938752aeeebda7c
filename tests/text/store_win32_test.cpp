// store_win32_test.cpp: the file text store on Windows: what only Windows has
// in the way of a file (devices, files another program holds shut, paths
// beyond MAX_PATH, names the system code page cannot spell).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "towari/file_text_store.h"

namespace towari {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

class WindowsFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("store_win32_test." + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir_);
    ASSERT_TRUE(store.LoadFile(Write(L"kept.txt", "残る行\n")).ok());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Write(const std::wstring& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return Utf8(p);
  }
  // The text loaded in SetUp is still there.
  bool Kept() {
    char line[64];
    const int n = store.GetLine(0, line, sizeof line);
    return std::string(line, static_cast<std::size_t>(n)) == "残る行\r\n";
  }

  fs::path dir_;
  FileTextStore store;
};

TEST_F(WindowsFiles, ADeviceIsNoFileToLoad) {
  EXPECT_EQ(store.LoadFile("NUL").error, LoadError::ReadFailed);
  EXPECT_EQ(store.LoadFile("\\\\.\\NUL").error, LoadError::ReadFailed);
  EXPECT_TRUE(Kept());
}

// An editor that has the file open for writing, and shares it for reading,
// does not stand in the way; one that shares nothing does, and the load
// fails without waiting.
TEST_F(WindowsFiles, AFileOpenElsewhereLoadsUnlessItIsHeldShut) {
  const std::string path = Write(L"書きかけ.txt", "一行目\n二行目\n");
  const std::wstring wide = (dir_ / L"書きかけ.txt").wstring();
  HANDLE shared = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(store.LoadFile(path).ok());
  EXPECT_EQ(store.GetLineCount(), 3);
  CloseHandle(shared);

  ASSERT_TRUE(store.LoadFile(Write(L"kept.txt", "残る行\n")).ok());
  HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(store.LoadFile(path).error, LoadError::ReadFailed);
  EXPECT_TRUE(Kept());
  CloseHandle(held);
}

TEST_F(WindowsFiles, APathLongerThanMaxPathLoads) {
  fs::path deep = dir_;
  while (deep.wstring().size() < MAX_PATH + 40) deep /= L"とても長いフォルダーの名前";
  fs::create_directories(deep);
  std::ofstream(deep / L"本文.txt", std::ios::binary) << "奥の行\n";
  ASSERT_TRUE(store.LoadFile(Utf8(deep / L"本文.txt")).ok());
  char line[64];
  const int n = store.GetLine(0, line, sizeof line);
  EXPECT_EQ(std::string(line, static_cast<std::size_t>(n)), "奥の行\r\n");
}

// Names with characters no ANSI code page has, and bytes that are not UTF-8.
TEST_F(WindowsFiles, NamesAreUtf8WhateverTheCodePage) {
  const std::string path = Write(L"\U0001F338 한국어 ελληνικά.txt", "花\n");
  EXPECT_TRUE(store.LoadFile(path).ok());
  EXPECT_EQ(store.LoadFile(Utf8(dir_) + "\\\xFF\xFE.txt").error, LoadError::NotFound);
}

}  // namespace
}  // namespace towari
