// title_ledger.h: whose each title property of a window is.
//
// A window that carries our line has one or more title properties (X11:
// _NET_WM_NAME and WM_NAME; Win32: the window text). For each of them we keep
// every value we wrote there and what the window's own program last put there,
// so that giving the title back restores exactly the program's newest value
// and never overwrites a value the program wrote after us.
//
// The rules are plain functions; a backend applies them at the moments it can
// make exact (X11: under a server grab, with the server's change notices).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace towari {

// One title property exactly as the window system holds it.
struct TitleProperty {
  bool exists = false;
  std::string type;          // the backend's name of its type ("UTF8_STRING"); may be empty
  std::uint8_t format = 8;   // bits per unit
  std::string bytes;
  friend bool operator==(const TitleProperty&, const TitleProperty&) = default;
};

// Every distinct value we wrote into one property since the window became
// the carrier, however many of those writes failed or came late: a window
// that does not answer in time may take any of them later, and one it took
// long ago may still be what it shows. The newest is kept exactly (the
// guardian is told it); the others by a 64-bit digest of type, format and
// bytes, so a line costs a few dozen bytes, not its copy.
//
// The values are the lines of the loaded text, so there are never more of
// them than the lines shown while one window carries. Past kKept distinct
// values (about 3 MiB) the ones longest neither written nor seen in the
// window are forgotten, a quarter at a time: a window would have to leave
// that many lines unanswered in a row, while showing none of them, for a
// line it might still take to be forgotten.
class OurWrites {
 public:
  static constexpr std::size_t kKept = std::size_t{1} << 16;

  bool empty() const { return !newest_; }
  std::size_t size() const { return ages_.size(); }
  // Our newest write; only when not empty().
  const TitleProperty& newest() const { return *newest_; }

  bool Holds(const TitleProperty& value) const {
    if (!newest_) return false;
    return value == *newest_ || ages_.contains(Digest(value));
  }
  void Record(const TitleProperty& value) {
    newest_ = value;
    ages_[Digest(value)] = ++clock_;
    if (ages_.size() > kKept) ForgetOldest();
  }
  // The window shows this value of ours: it is kept as if written now.
  void Seen(const TitleProperty& value) {
    if (auto it = ages_.find(Digest(value)); it != ages_.end()) it->second = ++clock_;
  }

  friend bool operator==(const OurWrites& a, const OurWrites& b) {
    if (a.newest_ != b.newest_ || a.ages_.size() != b.ages_.size()) return false;
    for (const auto& [digest, age] : a.ages_) {
      if (!b.ages_.contains(digest)) return false;
    }
    return true;
  }

 private:
  static std::uint64_t Digest(const TitleProperty& v) {
    std::string key;
    key.reserve(v.type.size() + v.bytes.size() + 8);
    key.push_back(v.exists ? '1' : '0');
    key.push_back(static_cast<char>(v.format));
    key.append(std::to_string(v.type.size())).push_back(':');
    key.append(v.type).append(v.bytes);
    return std::hash<std::string_view>{}(key);
  }
  void ForgetOldest() {
    std::vector<std::uint64_t> ages;
    ages.reserve(ages_.size());
    for (const auto& [digest, age] : ages_) ages.push_back(age);
    const std::size_t drop = ages_.size() - kKept * 3 / 4;
    std::nth_element(ages.begin(), ages.begin() + static_cast<std::ptrdiff_t>(drop), ages.end());
    const std::uint64_t kept_from = ages[drop];  // ages are distinct
    std::erase_if(ages_, [&](const auto& entry) { return entry.second < kept_from; });
  }

  std::optional<TitleProperty> newest_;
  std::unordered_map<std::uint64_t, std::uint64_t> ages_;  // digest -> when last written or seen
  std::uint64_t clock_ = 0;
};

struct PropertyLedger {
  std::string name;     // the backend's name of the property ("WM_NAME")
  TitleProperty own;    // the program's newest value (exists = false: none)
  OurWrites ours;       // every value we wrote there
  friend bool operator==(const PropertyLedger&, const PropertyLedger&) = default;
};

struct TitleLedger {
  std::vector<PropertyLedger> properties;
  bool empty() const { return properties.empty(); }
  friend bool operator==(const TitleLedger&, const TitleLedger&) = default;
};

// `changed` is true when the window system reported a change of the property
// that was not one of our writes, since our last write. Without such reports
// (changed always false) a value equal to any of our writes is taken for
// ours: a crash may fall between telling the guardian of a write and making
// it, and a write that timed out may still arrive later.
inline bool HoldsOurs(const PropertyLedger& p, const TitleProperty& now, bool changed) {
  if (changed) return false;
  return p.ours.Holds(now);
}

// The property as read just before we overwrite it, with nothing able to
// change it in between: unless it shows one of our latest writes, it is the
// program's. Such a value is never taken for the program's, whoever wrote
// it: it may be a write of ours that arrived late.
inline void TakeBeforeWrite(PropertyLedger& p, const TitleProperty& now) {
  if (HoldsOurs(p, now, false)) {
    p.ours.Seen(now);
  } else {
    p.own = now;
  }
}

inline void RecordWrite(PropertyLedger& p, const TitleProperty& written) { p.ours.Record(written); }

// The entry for `name`; a new one has nothing of ours yet.
inline PropertyLedger& Entry(TitleLedger& ledger, const std::string& name) {
  for (auto& p : ledger.properties) {
    if (p.name == name) return p;
  }
  ledger.properties.push_back(PropertyLedger{name, {}, {}});
  return ledger.properties.back();
}

// What giving back does to one property: leave it (the program has written
// since) or put the program's value back (which may mean deleting it).
inline bool ShouldGiveBack(const PropertyLedger& p, const TitleProperty& now, bool changed) {
  return HoldsOurs(p, now, changed) && now != p.own;
}

}  // namespace towari
