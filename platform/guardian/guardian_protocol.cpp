// guardian_protocol.cpp: the messages between the program and its guardian,
// and the guardian's record of them.
#include "guardian_protocol.h"

#include <sstream>
#include <utility>

namespace towari {
namespace guardian {
namespace {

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

bool Unhex(const std::string& word, std::string& out) {
  if (word.empty() || word[0] != 'x' || word.size() % 2 == 0) return false;
  auto value = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  out.clear();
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

bool FromWord(const std::string& word, TitleProperty& p) {
  p = TitleProperty{};
  if (word == "-") return true;
  const auto first = word.find(',');
  const auto second = first == std::string::npos ? first : word.find(',', first + 1);
  if (second == std::string::npos) return false;
  const std::string format = word.substr(first + 1, second - first - 1);
  if (format != "8" && format != "16" && format != "32") return false;
  p.exists = true;
  p.format = static_cast<std::uint8_t>(std::stoi(format));
  return Unhex(word.substr(0, first), p.type) && Unhex(word.substr(second + 1), p.bytes);
}

}  // namespace

std::string CarryingMessage(WindowHandle window, const TitleLedger& ledger, TitleLedger& told) {
  std::string message;
  for (const PropertyLedger& p : ledger.properties) {
    PropertyLedger& t = Entry(told, p.name);
    const std::string head = " " + std::to_string(window) + " " + Hex(p.name) + " ";
    if (t.ours.empty() || p.own != t.own) message += "O" + head + Word(p.own) + "\n";
    if (!p.ours.empty() && (t.ours.empty() || p.ours.newest() != t.ours.newest()))
      message += "W" + head + Word(p.ours.newest()) + "\n";
    // The guardian keeps every write it is told of; here the newest is enough.
    t.own = p.own;
    t.ours = {};
    if (!p.ours.empty()) t.ours.Record(p.ours.newest());
  }
  return message;
}

std::string ReleasedMessage(WindowHandle window) { return "R " + std::to_string(window) + "\n"; }

void Watch::Take(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t start = 0;
  for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1)
    Apply(pending_.substr(start, nl - start));
  pending_.erase(0, start);
}

void Watch::Apply(const std::string& message) {
  std::istringstream in(message);
  std::string kind, name_word, value_word, name;
  WindowHandle window = 0;
  in >> kind;
  if (kind == "Q") {
    clean_ = true;
    return;
  }
  if (!(in >> window)) return;
  if (kind == "R") {
    watched_.erase(window);
    return;
  }
  TitleProperty value;
  if (!(in >> name_word >> value_word) || !Unhex(name_word, name) || !FromWord(value_word, value))
    return;
  if (kind == "O") {
    Entry(watched_[window], name).own = std::move(value);
  } else if (kind == "W") {
    RecordWrite(Entry(watched_[window], name), value);
  }
}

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
  told_.erase(window);
  Send(guardian::ReleasedMessage(window));
}

void Guardian::CleanExit() { Send(std::string(guardian::kCleanExitMessage)); }

}  // namespace towari
