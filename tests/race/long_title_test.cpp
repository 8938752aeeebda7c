// long_title_test.cpp: a window whose own title is tens of MiB is borrowed
// and given back whole, byte for byte, by the guardian after kill -9 or by
// the reader's own unload; and all the while the desktop goes on: another
// client's round trips to the server never wait long.
//
// The reader is towari_race_reader (the core, the X11 window services and
// the guardian as the program runs them), stepping at auto-advance's
// fastest; TOWARI_RACE_READER runs another build of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include "round_trip.h"
#include "towari/testdesk.h"

namespace towari {
namespace {

using namespace std::chrono_literals;
using testdesk::Desktop;

// No other client waits longer than this for an answer, however long the
// title: the server is never held for long.
constexpr auto kLongestWait = 200ms;

std::string ReaderPath() {
  const char* v = std::getenv("TOWARI_RACE_READER");
  return v && *v ? v : TOWARI_RACE_READER;
}

bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto paren = line.rfind(')');
  return paren == std::string::npos || line.substr(paren + 2, 1) == "Z";
}

// What the title client's "long" command writes.
std::string LongText(const std::string& text, std::size_t bytes) {
  std::string out = text;
  out.reserve(bytes + 16);
  for (std::size_t i = 0; out.size() < bytes; ++i) out += " " + std::to_string(i);
  out.resize(bytes);
  return out;
}

// A property read whole from outside, in pieces, with its type's name.
struct Whole {
  bool exists = false;
  std::string type;
  int format = 0;
  std::string bytes;
};

class Reader {
 public:
  explicit Reader(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~Reader() { xcb_disconnect(c_); }
  Whole Read(std::uint32_t w, const std::string& name, std::size_t limit = 128u << 20) {
    Whole out;
    const xcb_atom_t atom = Atom(name);
    for (std::uint32_t offset = 0;;) {
      auto* reply = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 18), nullptr);
      if (!reply) return out;
      if (reply->type == XCB_ATOM_NONE) {
        std::free(reply);
        return out;
      }
      out.exists = true;
      out.format = reply->format;
      if (offset == 0) out.type = Name(reply->type);
      out.bytes.append(static_cast<const char*>(xcb_get_property_value(reply)),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply)));
      const std::uint32_t after = reply->bytes_after;
      std::free(reply);
      if (after == 0 || out.bytes.size() >= limit) return out;
      offset = static_cast<std::uint32_t>(out.bytes.size() / 4);
    }
  }

 private:
  xcb_atom_t Atom(const std::string& name) {
    auto* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }
  std::string Name(xcb_atom_t atom) {
    auto* r = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
    std::string name = r ? std::string(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r)) : "";
    std::free(r);
    return name;
  }
  xcb_connection_t* c_;
};

// Long values are told by their type, their length and where they differ.
testing::AssertionResult Same(const Whole& got, const std::string& type, const std::string& want) {
  if (got.exists && got.type == type && got.format == 8 && got.bytes == want)
    return testing::AssertionSuccess();
  if (!got.exists) return testing::AssertionFailure() << "absent";
  std::size_t at = 0;
  while (at < got.bytes.size() && at < want.size() && got.bytes[at] == want[at]) ++at;
  return testing::AssertionFailure() << got.type << "/" << got.format << ", " << got.bytes.size()
                                     << " bytes where " << want.size() << " were due, first unlike at "
                                     << at << ": \"" << got.bytes.substr(at, 40) << "\"";
}

struct Case {
  const char* name;
  std::size_t net_bytes;  // _NET_WM_NAME, UTF8_STRING
  std::size_t wm_bytes;   // WM_NAME, STRING (0: a short one)
  int ending;             // SIGKILL: the guardian gives it back; SIGTERM: the reader's unload
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LongTitleTest : public testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    desk_ = Desktop::Start({}, &error).release();
    ASSERT_NE(desk_, nullptr) << error;
    client_ = new testdesk::TitleClient(desk_->StartTitleClient({"--net-name", "Long helper"}));
    ASSERT_TRUE(*client_) << client_->error;
  }
  static void TearDownTestSuite() {
    delete client_;
    client_ = nullptr;
    delete desk_;
    desk_ = nullptr;
  }
  static Desktop* desk_;
  static testdesk::TitleClient* client_;
};
Desktop* LongTitleTest::desk_ = nullptr;
testdesk::TitleClient* LongTitleTest::client_ = nullptr;

TEST_P(LongTitleTest, ComesBackWholeAndNobodyWaits) {
  const Case& c = GetParam();
  // The start is what the window list shows of it (cut to 254 bytes), and
  // what the reader is told to choose.
  std::string head = std::string("Long title ") + c.name + ":";
  while (head.size() < 300) head += " abcdefghij";
  const std::string net = LongText(head, c.net_bytes);
  const std::string wm = c.wm_bytes ? LongText(head, c.wm_bytes) : head;

  const auto w = client_->Create({"--net-name", "Long title to be", "--geometry", "200x80+40+300"});
  ASSERT_TRUE(w);
  const std::string index = std::to_string(client_->windows.size() - 1);
  ASSERT_EQ(client_->Send("long " + index + " _NET_WM_NAME UTF8_STRING " + std::to_string(net.size()) +
                              " " + head, 30s), "ok");
  ASSERT_EQ(client_->Send("long " + index + " WM_NAME STRING " + std::to_string(wm.size()) + " " + head,
                          30s), "ok");

  testdesk::OtherClient other(desk_->display());
  ASSERT_TRUE(other.ok());
  other.Poll(30s);

  testdesk::Process* reader = desk_->Spawn({ReaderPath(), head, "1000"});
  ASSERT_NE(reader, nullptr);
  const auto ready = reader->ReadLine(15s);
  ASSERT_TRUE(ready && ready->rfind("ready ", 0) == 0) << desk_->Log();
  const pid_t guardian = std::atoi(ready->c_str() + 6);
  // It steps: the window shows one line after another.
  Reader outside(desk_->display());
  std::set<std::string> lines;
  EXPECT_TRUE(desk_->WaitUntil([&] {
    const Whole p = outside.Read(*w, "_NET_WM_NAME", 64);
    if (p.bytes.rfind("行", 0) == 0) lines.insert(p.bytes);
    return lines.size() >= 5;
  }, 20s)) << lines.size() << " lines seen";

  reader->Signal(c.ending);
  reader->Stop();
  EXPECT_TRUE(desk_->WaitUntil([&] { return ProcessGone(guardian); }, 20s)) << "guardian still running";
  EXPECT_TRUE(Same(outside.Read(*w, "_NET_WM_NAME"), "UTF8_STRING", net));
  EXPECT_TRUE(Same(outside.Read(*w, "WM_NAME"), "STRING", wm));
  other.Stop();
  EXPECT_LT(other.longest(), kLongestWait)
      << "another client waited " << other.longest().count() / 1000 << " ms for the server ("
      << other.trips() << " round trips)";
  EXPECT_TRUE(client_->Ok("destroy " + index));
}

// Past the longest title that is given back whole (64 MiB), the window is
// not borrowed at all: its title is never written, so it cannot come back cut.
TEST_F(LongTitleTest, ATitleBeyondWhatIsGivenBackIsNotBorrowed) {
  std::string head = "Too long a title:";
  while (head.size() < 300) head += " abcdefghij";
  const std::string net = LongText(head, 65u << 20);
  const auto w = client_->Create({"--net-name", "Too long to be", "--geometry", "200x80+40+300"});
  ASSERT_TRUE(w);
  const std::string index = std::to_string(client_->windows.size() - 1);
  ASSERT_EQ(client_->Send("long " + index + " _NET_WM_NAME UTF8_STRING " + std::to_string(net.size()) +
                              " " + head, 30s), "ok");
  // Every change of its titles from here on is reported to us.
  xcb_connection_t* c = xcb_connect(desk_->display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, *w, XCB_CW_EVENT_MASK, &mask);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  // "ready" comes after the reader chose the window and ran its first step.
  testdesk::Process* reader = desk_->Spawn({ReaderPath(), head, "1000"});
  ASSERT_NE(reader, nullptr);
  const auto ready = reader->ReadLine(15s);
  ASSERT_TRUE(ready && ready->rfind("ready ", 0) == 0) << desk_->Log();
  const pid_t guardian = std::atoi(ready->c_str() + 6);
  reader->Signal(SIGTERM);
  reader->Stop();
  EXPECT_TRUE(desk_->WaitUntil([&] { return ProcessGone(guardian); }, 20s)) << "guardian still running";

  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  auto* net_name = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_NET_WM_NAME"), nullptr);
  ASSERT_NE(net_name, nullptr);
  int changes = 0;
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
    if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
      const xcb_atom_t atom = reinterpret_cast<xcb_property_notify_event_t*>(e)->atom;
      changes += atom == net_name->atom || atom == XCB_ATOM_WM_NAME;
    }
    std::free(e);
  }
  std::free(net_name);
  xcb_disconnect(c);
  EXPECT_EQ(changes, 0) << "its title was written";
  Reader outside(desk_->display());
  EXPECT_TRUE(Same(outside.Read(*w, "_NET_WM_NAME"), "UTF8_STRING", net));
  EXPECT_TRUE(client_->Ok("destroy " + index));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LongTitleTest,
    testing::Values(Case{"four_MiB_both_kill_9", 4u << 20, 4u << 20, SIGKILL},
                    Case{"four_MiB_both_unload", 4u << 20, 4u << 20, SIGTERM},
                    Case{"forty_MiB_kill_9", 40u << 20, 0, SIGKILL}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace towari
