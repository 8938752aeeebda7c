// guardian_protocol.cpp: the messages between the program and its guardian,
// and the guardian's record of them.
#include "guardian_protocol.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace towari {
namespace guardian {
namespace {

// Turns title changes into text lines on the program's side and rebuilds them as ledgers on the
// guardian's. CarryingMessage writes what differs from the ledger already told; Watch::Take cuts
// the received bytes into lines and Apply updates watched_ from them. GiveBack is for the end of
// the input and does nothing after a clean exit. Writer and reader have to change together.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2 + 1);
  out.push_back('x');  // keeps an empty string a word of its own
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

bool Unhex(std::string_view word, std::string& out) {
  if (word.empty() || word[0] != 'x' || word.size() % 2 == 0) return false;
  auto value = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  out.clear();
  out.reserve(word.size() / 2);
  for (std::size_t i = 1; i + 1 < word.size(); i += 2) {
    int hi = value(word[i]), lo = value(word[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// A title property as one word: "-" when absent, else type,format,bytes.
std::string Word(const TitleProperty& p) {
  if (!p.exists) return "-";
  return Hex(p.type) + "," + std::to_string(p.format) + "," + Hex(p.bytes);
}

bool FromWord(std::string_view word, TitleProperty& p) {
  p = TitleProperty{};
  if (word == "-") return true;
  const auto first = word.find(',');
  const auto second = first == std::string_view::npos ? first : word.find(',', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view format = word.substr(first + 1, second - first - 1);
  if (format != "8" && format != "16" && format != "32") return false;
  p.exists = true;
  p.format = static_cast<std::uint8_t>(format == "8" ? 8 : format == "16" ? 16 : 32);
  return Unhex(word.substr(0, first), p.type) && Unhex(word.substr(second + 1), p.bytes);
}

}  // namespace

std::string CarryingMessage(WindowHandle window, const TitleLedger& ledger, TitleLedger& told) {
  std::string message;
  for (const PropertyLedger& p : ledger.properties) {
    PropertyLedger& t = Entry(told, p.name);
    const std::string head = " " + std::to_string(window) + " " + Hex(p.name) + " ";
    // The program's own value is copied only when it changed: it may be
    // tens of MiB, and this runs at every step.
    const bool own_changed = p.own != t.own;
    if (t.ours.empty() || own_changed) message += "O" + head + Word(p.own) + "\n";
    if (!p.ours.empty() && (t.ours.empty() || p.ours.newest() != t.ours.newest()))
      message += "W" + head + Word(p.ours.newest()) + "\n";
    // The guardian keeps every write it is told of; here the newest is enough.
    if (own_changed) t.own = p.own;
    t.ours = {};
    if (!p.ours.empty()) t.ours.Record(p.ours.newest());
  }
  return message;
}

std::string ReleasedMessage(WindowHandle window) { return "R " + std::to_string(window) + "\n"; }

void Watch::Take(std::string_view bytes) {
  // Only the new bytes are searched for the end of a line: a title of tens
  // of MiB comes in thousands of reads, and searching the whole message
  // again at each would take longer than the program waits for us.
  std::size_t start = 0;
  for (std::size_t nl; (nl = bytes.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    if (pending_.empty()) {
      Apply(bytes.substr(start, nl - start));
    } else {
      pending_.append(bytes.substr(start, nl - start));
      Apply(pending_);
      pending_.clear();
      pending_.shrink_to_fit();  // a long title's buffer is not kept for ever
    }
  }
  pending_.append(bytes.substr(start));
}

void Watch::Apply(std::string_view message) {
  // Words between spaces, read in place: a value may be tens of MiB.
  auto word = [&message]() {
    const std::size_t begin = std::min(message.find_first_not_of(' '), message.size());
    const std::size_t end = std::min(message.find(' ', begin), message.size());
    const std::string_view w = message.substr(begin, end - begin);
    message.remove_prefix(end);
    return w;
  };
  const std::string_view kind = word();
  if (kind == "Q") {
    clean_ = true;
    return;
  }
  const std::string_view window_word = word();
  WindowHandle window = 0;
  const auto [end, error] =
      std::from_chars(window_word.data(), window_word.data() + window_word.size(), window);
  if (error != std::errc() || end != window_word.data() + window_word.size() || window_word.empty())
    return;
  if (kind == "R") {
    watched_.erase(window);
    return;
  }
  const std::string_view name_word = word(), value_word = word();
  std::string name;
  TitleProperty value;
  if (!Unhex(name_word, name) || !FromWord(value_word, value)) return;
  if (kind == "O") {
    Entry(watched_[window], name).own = std::move(value);
  } else if (kind == "W") {
    RecordWrite(Entry(watched_[window], name), value);
  }
}

// Connects only when there is something to give back. The result counts the windows tried, not
// those that changed.
int Watch::GiveBack(const Guardian::Connect& connect) const {
  if (clean_ || watched_.empty()) return 0;
  auto wm = connect();
  if (!wm) return 0;
  for (const auto& [window, ledger] : watched_) wm->GiveBackTitle(window, ledger);
  return static_cast<int>(watched_.size());
}

}  // namespace guardian

// The program's side, the same everywhere but for how a message travels.

void Guardian::Carrying(WindowHandle window, const TitleLedger& ledger) {
  Send(guardian::CarryingMessage(window, ledger, told_[window]));
}

void Guardian::Released(WindowHandle window) {
  // The guardian forgets the window on this message too, so a later Carrying must start from an
  // empty ledger and send the own value again.
  told_.erase(window);
  Send(guardian::ReleasedMessage(window));
}

void Guardian::CleanExit() { Send(std::string(guardian::kCleanExitMessage)); }

}  // namespace towari
