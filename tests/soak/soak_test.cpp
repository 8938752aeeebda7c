// soak_test.cpp: thousands of display steps at the fastest auto-advance pace
// against a real desktop, while other programs' windows come, go, retitle
// themselves and take the line over from one another.
//
// The real reader, X11 window services and file text store run in this
// process. Checked as it runs: every window but the one carrying the line
// shows its own title, and the carrier shows the line. At the end: every
// window has its own title back byte for byte, our connection holds no more
// X resources than after the warm-up, and the heap has not grown.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "towari/file_text_store.h"
#include "towari/numbers.h"
#include "towari/reader.h"
#include "towari/testdesk.h"
#include "towari/x11_window_services.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOWARI_SOAK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TOWARI_SOAK_ASAN 1
#endif
#ifdef TOWARI_SOAK_ASAN
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

namespace towari {
namespace {

using testdesk::Desktop;
using testdesk::RawProperty;
using testdesk::TitleClient;
using testdesk::Window;

// Steps after the warm-up; TOWARI_SOAK_STEPS makes a longer or shorter run.
int MeasuredSteps() {
  const char* v = std::getenv("TOWARI_SOAK_STEPS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 40000;
}
// TOWARI_SOAK_SEED plays another run; a failure replays with the same seed.
std::uint32_t Seed() {
  const char* v = std::getenv("TOWARI_SOAK_SEED");
  return v && *v ? static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10)) : 932;
}
constexpr int kWarmUpSteps = 1500;
constexpr int kChurnEvery = 40;  // steps between two bursts of desktop changes
// A leak of 4 bytes a step, or half a kilobyte per window that came and went,
// exceeds this over the measured run.
constexpr std::size_t kHeapTolerance = 160 * 1024;
constexpr std::size_t kMinWindows = 4, kMaxWindows = 12;
constexpr const char* kGroups[] = {"Soak-A ", "Soak-B ", "Soak-C ", "Soak-D "};  // 7 characters

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Bytes the program holds on the heap (the sanitizer's allocator counts them
// when it replaces malloc).
std::size_t HeapInUse() {
#ifdef TOWARI_SOAK_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// VmRSS and VmHWM in kB, for the record.
std::pair<long, long> ResidentKb() {
  std::ifstream status("/proc/self/status");
  long rss = 0, hwm = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) rss = std::atol(line.c_str() + 6);
    if (line.starts_with("VmHWM:")) hwm = std::atol(line.c_str() + 6);
  }
  return {rss, hwm};
}

// A connection of our own that asks the server's X-Resource extension what
// each client holds, and reads windows' properties from outside.
class XResources {
 public:
  explicit XResources(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    // Client ids (by PID) need version 1.2.
    Reply<xcb_res_query_version_reply_t> v(
        xcb_res_query_version_reply(c_, xcb_res_query_version(c_, 1, 2), nullptr));
    ok_ = v && (v->server_major > 1 || (v->server_major == 1 && v->server_minor >= 2));
  }
  ~XResources() { xcb_disconnect(c_); }
  XResources(const XResources&) = delete;
  XResources& operator=(const XResources&) = delete;

  bool ok() const { return ok_ && !xcb_connection_has_error(c_); }

  // Resource bases of the clients that process `pid` has connected.
  std::set<std::uint32_t> ClientsOf(pid_t pid) {
    std::set<std::uint32_t> out;
    const xcb_res_client_id_spec_t asked{0 /* every client */,
                                         XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> r(
        xcb_res_query_client_ids_reply(c_, xcb_res_query_client_ids(c_, 1, &asked), nullptr));
    if (!r) return out;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
      if (xcb_res_client_id_value_value_length(it.data) == 1 &&
          *xcb_res_client_id_value_value(it.data) == static_cast<std::uint32_t>(pid)) {
        const auto& [id, length] = *it.data;  // the client's id, and its value's length
        out.insert(id.client);
      }
    }
    return out;
  }

  // A property read raw, as the desktop's probe reads it. Ours, because the
  // probe listens to the root's changes and would queue events all run long.
  RawProperty Read(Window w, xcb_atom_t property) {
    RawProperty p;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16), nullptr));
    if (!r || r->type == XCB_ATOM_NONE) return p;
    p.exists = true;
    p.type = AtomName(r->type);
    p.format = r->format;
    p.bytes.assign(static_cast<const char*>(xcb_get_property_value(r.get())),
                   static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
    return p;
  }

  xcb_atom_t Intern(std::string_view name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // Resources the client holds, by type: "WINDOW", "PIXMAP", "OTHER CLIENT"
  // (its event selections on other clients' windows)...
  std::optional<std::map<std::string, std::uint32_t>> Count(std::uint32_t client) {
    Reply<xcb_res_query_client_resources_reply_t> r(xcb_res_query_client_resources_reply(
        c_, xcb_res_query_client_resources(c_, client), nullptr));
    if (!r) return std::nullopt;
    std::map<std::string, std::uint32_t> counts;
    for (auto it = xcb_res_query_client_resources_types_iterator(r.get()); it.rem;
         xcb_res_type_next(&it))
      counts[AtomName(it.data->resource_type)] += it.data->count;
    return counts;
  }

 private:
  const std::string& AtomName(xcb_atom_t atom) {
    auto [it, added] = names_.try_emplace(atom);
    if (!added) return it->second;
    Reply<xcb_get_atom_name_reply_t> r(
        xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr));
    it->second = r ? std::string(xcb_get_atom_name_name(r.get()),
                                 static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())))
                   : "?";
    return it->second;
  }

  xcb_connection_t* c_;
  bool ok_ = false;
  std::map<xcb_atom_t, std::string> names_;
};

// Japanese prose of short and long paragraphs (the long ones wrap), with
// both kinds of line end, and a few control characters from the file: each
// piece as it is in the file, and as a title shows it (a control character
// as a space).
struct Piece {
  const char* in_file;
  const char* shown;
};
const Piece kPieces[] = {
    {"吾輩は猫である。", "吾輩は猫である。"},
    {"名前はまだ無い。", "名前はまだ無い。"},
    {"どこで生れたかとんと見当がつかぬ。", "どこで生れたかとんと見当がつかぬ。"},
    {"「ねえ、散歩に行こうか」", "「ねえ、散歩に行こうか」"},
    {"ASCII words, 12345 and more. ", "ASCII words, 12345 and more. "},
    {"ｶﾀｶﾅも少し。", "ｶﾀｶﾅも少し。"},
    {"①②③と記号～。", "①②③と記号～。"},
    {"e\u0301 combining. ", "e\u0301 combining. "},
    {"表\tの\x1b制御\x7f文字。", "表 の 制御 文字。"},
};

struct Paragraph {
  std::string in_file, shown;  // without the line end
};

std::vector<Paragraph> MakeParagraphs() {
  std::vector<Paragraph> out;
  for (int p = 0; p < 320; ++p) {
    const int pieces = p % 11 == 0 ? 40 : 1 + p % 5;
    Paragraph para;
    for (int k = 0; k < pieces; ++k) {
      const Piece& piece = kPieces[(p + k) % std::size(kPieces)];
      para.in_file += piece.in_file;
      para.shown += piece.shown;
    }
    out.push_back(std::move(para));
  }
  return out;
}

std::string MakeText(const std::vector<Paragraph>& paragraphs) {
  std::string text;
  for (std::size_t p = 0; p < paragraphs.size(); ++p)
    text += paragraphs[p].in_file + (p % 3 == 0 ? "\n" : "\r\n");
  return text;
}

struct OwnTitle {
  RawProperty net_wm_name, wm_name;
  friend bool operator==(const OwnTitle&, const OwnTitle&) = default;
};

std::string Show(const RawProperty& p) {
  if (!p.exists) return "(none)";
  return p.type + "/" + std::to_string(p.format) + " \"" + p.bytes + "\"";
}

std::string Show(const OwnTitle& t) {
  return "_NET_WM_NAME " + Show(t.net_wm_name) + ", WM_NAME " + Show(t.wm_name);
}
void PrintTo(const OwnTitle& t, std::ostream* os) { *os << Show(t); }

// A window of one of our title clients, and the title its program gave it.
struct Tracked {
  std::size_t client;
  std::size_t index;  // in its client's creation order
  Window window;
  OwnTitle own;
};

class SoakTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    desk_ = Desktop::Start({}, &error);
    ASSERT_NE(desk_, nullptr) << error;  // fail, not skip: CI installs Xvfb
    res_ = std::make_unique<XResources>(desk_->display());
    ASSERT_TRUE(res_->ok()) << "the X server has no X-Resource 1.2";
    net_wm_name_ = res_->Intern("_NET_WM_NAME");

    // Our connections before and after: the new one is the window services'.
    const auto before = res_->ClientsOf(getpid());
    wm_ = std::make_unique<X11WindowServices>(desk_->display());
    ASSERT_TRUE(wm_->connected());
    const auto after = res_->ClientsOf(getpid());
    std::vector<std::uint32_t> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    wm_client_ = added[0];

    dir_ = std::filesystem::temp_directory_path() /
           ("towari-soak-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const std::string path = (dir_ / "novel.txt").string();
    const std::vector<Paragraph> paragraphs = MakeParagraphs();
    std::ofstream(path, std::ios::binary) << MakeText(paragraphs);
    reader_ = std::make_unique<Reader>(*wm_, store_, view_);
    ASSERT_TRUE(reader_->Text3_OLEDragDrop({path}).ok());
    ASSERT_GT(store_.GetLineCount(), 400);
    ASSERT_NO_FATAL_FAILURE(ExpectLines(paragraphs));

    // Four programs, one of each way of naming a window.
    const std::vector<std::vector<std::string>> starts = {
        {"--net-name", "Soak-A 0 エディタ", "--wm-name", "Soak-A 0 editor"},
        {"--wm-name", "Soak-B 0 Café"},
        {"--prop", "WM_NAME", "COMPOUND_TEXT", "8", testdesk::Hex("Soak-C 0 term")},
        {"--net-name", "Soak-D 0 only the EWMH name"}};
    for (const auto& args : starts) {
      clients_.push_back(desk_->StartTitleClient(args));
      ASSERT_TRUE(clients_.back()) << clients_.back().error;
      Track(clients_.size() - 1, 0, clients_.back().windows.at(0));
    }
    while (live_.size() < kMinWindows + 2) ASSERT_TRUE(CreateWindow());
    ChooseTarget();
  }

  void TearDown() override {
    reader_.reset();
    wm_.reset();
    res_.reset();
    desk_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  OwnTitle Outside(Window w) {
    return {res_->Read(w, net_wm_name_), res_->Read(w, XCB_ATOM_WM_NAME)};
  }

  void Track(std::size_t client, std::size_t index, Window w) {
    live_.push_back({client, index, w, Outside(w)});
  }

  // A round trip on the window services' connection: the server has done
  // everything it sent before we look from outside. (Requests of two
  // connections that arrive together may be served in either order.)
  void Sync() {
    const auto flushes = wm_->flush_count();
    wm_->IsWindowVisible(desk_->root());
    ASSERT_GT(wm_->flush_count(), flushes) << "IsWindowVisible no longer asks the server";
  }

  std::string NextTitle(const char* group, const char* what) {
    return std::string(group) + std::to_string(++serial_) + " " + what;
  }

  bool CreateWindow() {
    const std::size_t client = rng_() % clients_.size();
    const char* group = kGroups[rng_() % std::size(kGroups)];
    std::vector<std::string> options;
    switch (rng_() % 4) {
      case 0:
        options = {"--net-name", NextTitle(group, "新しい窓"), "--wm-name",
                   NextTitle(group, "new window")};
        break;
      case 1:
        options = {"--wm-name", NextTitle(group, "Latin-1 only, naïve")};
        break;
      case 2:
        options = {"--prop", "WM_NAME", "COMPOUND_TEXT", "8", testdesk::Hex(NextTitle(group, "ct"))};
        break;
      default:
        options = {"--net-name", NextTitle(group, "EWMH only")};
    }
    const auto w = clients_[client].Create(options);
    if (!w) return false;
    Track(client, clients_[client].windows.size() - 1, *w);
    return true;
  }

  // `pick`: the carrier if there is one and `carrier` asks for it.
  std::size_t Pick(bool carrier) {
    if (carrier) {
      for (std::size_t i = 0; i < live_.size(); ++i)
        if (live_[i].window == reader_->Carrier()) return i;
    }
    return rng_() % live_.size();
  }

  bool Destroy(bool carrier) {
    const std::size_t i = Pick(carrier);
    const Tracked t = live_[i];
    live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
    return clients_[t.client].Ok("destroy " + std::to_string(t.index));
  }

  // Its own program retitles it, the way applications do (both names).
  bool Retitle(bool carrier) {
    Tracked& t = live_[Pick(carrier)];
    const char* group = kGroups[rng_() % std::size(kGroups)];
    const std::string title = NextTitle(group, rng_() % 2 ? "改題" : "retitled");
    if (!clients_[t.client].Ok("title " + std::to_string(t.index) + " " + title)) return false;
    // What the client wrote, not what a look from outside happens to see:
    // our own write may still be on its way.
    const bool ascii = std::all_of(title.begin(), title.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    t.own = {testdesk::Utf8Property(title),
             ascii ? testdesk::StringProperty(title) : testdesk::Utf8Property(title)};
    return true;
  }

  // The user refreshes the list and clicks an entry of another group.
  void ChooseTarget() {
    reader_->Command6_Click();
    const std::string current = reader_->state().target_title.substr(0, 7);
    std::vector<int> choices;
    const auto& list = reader_->List1();
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].starts_with("Soak-") && (current.empty() || !list[i].starts_with(current)))
        choices.push_back(static_cast<int>(i));
    if (!choices.empty()) reader_->List1_Click(choices[rng_() % choices.size()]);
    ++target_changes_;
  }

  // One burst of changes on the desktop, some of them back to back with no
  // display step between.
  void Churn() {
    const int actions = 1 + static_cast<int>(rng_() % 3);
    for (int a = 0; a < actions; ++a) {
      const unsigned roll = rng_() % 14;
      bool ok = true;
      if (live_.size() < kMinWindows || (roll < 3 && live_.size() < kMaxWindows)) {
        ok = CreateWindow();
        ++created_;
      } else if (live_.size() > kMaxWindows || roll < 5) {
        ok = Destroy(roll == 4);
        ++destroyed_;
      } else if (roll < 10) {
        ok = Retitle(roll >= 8);
        ++retitled_;
      } else if (roll < 12) {
        ChooseTarget();
      } else {
        static const char* const kTexts[] = {"abc", "2.5", "３", "0", "-1", "1e9", " 7 "};
        reader_->Text4_Change(kTexts[rng_() % std::size(kTexts)]);
      }
      ASSERT_TRUE(ok) << "a title client did not answer\n" << desk_->Log();
    }
  }

  // The title each line shows, from the paragraphs as written: where the
  // store wraps is its own business, so its lines are followed through the
  // paragraphs, and each takes the shown form of the same characters.
  void ExpectLines(const std::vector<Paragraph>& paragraphs) {
    std::size_t para = 0, at = 0;
    char buffer[TextStore::kLineBufferSize];
    for (int i = 0; i < store_.GetLineCount(); ++i) {
      const int n = store_.GetLine(i, buffer, TextStore::kLineBufferSize);
      if (para == paragraphs.size()) {
        // The empty line after the last line end holds nothing to show.
        ASSERT_EQ(n, 0) << "line " << i + 1;
        expected_lines_.emplace_back(TextStore::kLineBufferSize, ' ');
        continue;
      }
      std::string slice(buffer, static_cast<std::size_t>(n));
      bool ends = false;
      for (const char* end : {"\r\n", "\n"}) {
        if (!ends && slice.ends_with(end)) {
          slice.resize(slice.size() - std::strlen(end));
          ends = true;
        }
      }
      const Paragraph& p = paragraphs[para];
      ASSERT_EQ(p.in_file.substr(at, slice.size()), slice) << "line " << i + 1;
      expected_lines_.push_back(p.shown.substr(at, slice.size()));
      at += slice.size();
      if (ends) {
        ASSERT_EQ(at, p.in_file.size()) << "line " << i + 1;
        ++para;
        at = 0;
      }
    }
    ASSERT_EQ(para, paragraphs.size());
  }

  // What the carrier shows at the current position: its line, or a buffer
  // of spaces where there is none.
  std::string ExpectedLine() {
    const auto p = ReadInt32(reader_->state().position_text);
    if (p && *p >= 1 && *p <= static_cast<int>(expected_lines_.size()))
      return expected_lines_[static_cast<std::size_t>(*p - 1)];
    return std::string(TextStore::kLineBufferSize, ' ');
  }

  // Every window shows its own title, but the carrier, which shows the line.
  void CheckTitles(const char* when) {
    Sync();
    for (const Tracked& t : live_) {
      if (t.window == reader_->Carrier()) {
        EXPECT_EQ(res_->Read(t.window, net_wm_name_).bytes, ExpectedLine())
            << when << ": carrier " << t.window << " at position "
            << reader_->state().position_text;
      } else {
        const OwnTitle now = Outside(t.window);
        EXPECT_EQ(now, t.own) << when << ": window " << t.window;
      }
    }
  }

  // Auto-advance at its fastest, back to the top after the end of the text.
  void Step() {
    const auto p = ReadNumber(reader_->state().position_text);
    if (!p || *p > store_.GetLineCount() + 2) {
      reader_->VScroll1_Change(1 + static_cast<int>(rng_() % 50));
    } else {
      reader_->Timer2_Timer();
    }
  }

  void Run(int steps) {
    for (int i = 1; i <= steps; ++i) {
      Step();
      if (i % kChurnEvery == 0) {
        CheckTitles("between steps");
        Churn();
        if (HasFailure()) return;
      }
    }
  }

  struct Snapshot {
    std::size_t heap = 0;
    std::optional<std::map<std::string, std::uint32_t>> x_resources;
    std::size_t x_clients = 0;
  };
  Snapshot Measure() {
    Sync();
    Snapshot s;
    s.heap = HeapInUse();
    s.x_resources = res_->Count(wm_client_);
    s.x_clients = res_->ClientsOf(getpid()).size();
    return s;
  }

  std::unique_ptr<Desktop> desk_;
  std::unique_ptr<XResources> res_;
  std::unique_ptr<X11WindowServices> wm_;
  std::uint32_t wm_client_ = 0;
  xcb_atom_t net_wm_name_ = XCB_ATOM_NONE;
  FileTextStore store_;
  std::vector<std::string> expected_lines_;  // the title each line shows
  ReaderView view_;
  std::unique_ptr<Reader> reader_;
  std::filesystem::path dir_;
  std::vector<TitleClient> clients_;
  std::vector<Tracked> live_;
  const std::uint32_t seed_ = Seed();
  std::mt19937 rng_{seed_};
  int serial_ = 0;
  int created_ = 0, destroyed_ = 0, retitled_ = 0, target_changes_ = 0;
};

std::string Show(const std::map<std::string, std::uint32_t>& counts) {
  std::string out;
  for (const auto& [type, n] : counts) out += (out.empty() ? "" : ", ") + type + " " + std::to_string(n);
  return "{" + out + "}";
}

TEST_F(SoakTest, TitlesComeBackAndNothingGrows) {
  Run(kWarmUpSteps);
  ASSERT_FALSE(HasFailure());
  const Snapshot before = Measure();
  ASSERT_TRUE(before.x_resources) << "X-Resource gave no count";
  const auto [rss_before, hwm_before] = ResidentKb();
  const auto start = std::chrono::steady_clock::now();

  const int steps = MeasuredSteps();
  Run(steps);
  ASSERT_FALSE(HasFailure());

  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const Snapshot after = Measure();
  ASSERT_TRUE(after.x_resources);
  const auto [rss_after, hwm_after] = ResidentKb();
  std::ostringstream figures;
  figures << "seed " << seed_ << ": " << steps << " steps in " << seconds << " s; " << created_
          << " windows created, " << destroyed_ << " destroyed, " << retitled_ << " retitled, " << target_changes_
          << " target choices; heap in use " << before.heap << " -> " << after.heap
          << " bytes; VmRSS " << rss_before << " -> " << rss_after << " kB, VmHWM " << hwm_before
          << " -> " << hwm_after << " kB; X resources of our connection "
          << Show(*before.x_resources) << " -> " << Show(*after.x_resources)
          << "; our X connections " << before.x_clients << " -> " << after.x_clients;
  std::cout << figures.str() << "\n";
  RecordProperty("figures", figures.str());

  EXPECT_GT(destroyed_, 0);
  EXPECT_GT(retitled_, 0);
  EXPECT_GT(target_changes_, 0);
  // Event selections on other programs' windows go with those windows; what
  // the connection owns itself must not grow at all.
  auto own = [](std::map<std::string, std::uint32_t> counts) {
    counts.erase("OTHER CLIENT");
    return counts;
  };
  EXPECT_EQ(own(*after.x_resources), own(*before.x_resources));
  const auto selections = after.x_resources->find("OTHER CLIENT");
  if (selections != after.x_resources->end()) {
    EXPECT_LE(selections->second, live_.size() + 8) << "event selections on gone windows?";
  }
  EXPECT_EQ(after.x_clients, before.x_clients);
  EXPECT_LE(after.heap, before.heap + kHeapTolerance);

  // The program ends: the carrier gets its own title back as well.
  reader_->RestoreOnExit();
  EXPECT_EQ(reader_->Carrier(), 0u);
  CheckTitles("after the end");
}

}  // namespace
}  // namespace towari
