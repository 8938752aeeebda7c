// desktop_fixture.h: one private desktop per test suite, and a fresh
// X11WindowServices connection per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "towari/testdesk.h"
#include "towari/x11_window_services.h"

namespace towari {

using testdesk::Desktop;
using testdesk::RawProperty;
using testdesk::TitleClient;
using testdesk::Window;

class DesktopFixture : public ::testing::Test {
 protected:
  static void StartDesktop(const testdesk::Options& options) {
    std::string error;
    desk_ = Desktop::Start(options, &error);
    start_error_ = error;
  }
  static void SetUpTestSuite() { StartDesktop({}); }
  static void TearDownTestSuite() { desk_.reset(); }

  void SetUp() override {
    // Fail, not skip: a machine without Xvfb cannot run these tests.
    ASSERT_NE(desk_, nullptr) << start_error_;
    x_ = std::make_unique<X11WindowServices>(desk_->display());
    ASSERT_TRUE(x_->connected());
  }

  // Tests of a suite share the desktop, not their windows.
  void TearDown() override {
    for (testdesk::Process* p : clients_) p->Stop();
  }

  // Our helper with the given windows; fails the test if it did not start.
  TitleClient Client(const std::vector<std::string>& args) {
    TitleClient client = desk_->StartTitleClient(args);
    EXPECT_TRUE(client) << client.error;
    if (client.process) clients_.push_back(client.process);
    return client;
  }

  // The enumeration, restricted to the given windows, in its order.
  std::vector<Window> EnumeratedAmong(const std::vector<Window>& ours) {
    std::vector<Window> seen;
    x_->EnumWindows([&](WindowHandle w) {
      if (std::find(ours.begin(), ours.end(), w) != ours.end()) seen.push_back(w);
      return true;
    });
    return seen;
  }

  std::string Text(WindowHandle w, int count = 255) {
    std::vector<char> buffer(static_cast<std::size_t>(std::max(count, 1)), '\x7f');
    const int n = x_->GetWindowTextA(w, buffer.data(), count);
    return std::string(buffer.data(), static_cast<std::size_t>(std::max(n, 0)));
  }

  static inline std::unique_ptr<Desktop> desk_;
  static inline std::string start_error_;
  std::unique_ptr<X11WindowServices> x_;
  std::vector<testdesk::Process*> clients_;
};

}  // namespace towari
