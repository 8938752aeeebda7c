// title_ledger.h: whose each title property of a window is.
//
// A window that carries our line has one or more title properties (X11:
// _NET_WM_NAME and WM_NAME; Win32: the window text). For each of them we keep
// what we wrote there last and what the window's own program last put there,
// so that giving the title back restores exactly the program's newest value
// and never overwrites a value the program wrote after us.
//
// The rules are plain functions; a backend applies them at the moments it can
// make exact (X11: under a server grab, with the server's change notices).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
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

struct PropertyLedger {
  std::string name;               // the backend's name of the property ("WM_NAME")
  TitleProperty own;              // the program's newest value (exists = false: none)
  std::vector<TitleProperty> ours;  // our latest writes, newest first
  friend bool operator==(const PropertyLedger&, const PropertyLedger&) = default;
};

struct TitleLedger {
  std::vector<PropertyLedger> properties;
  bool empty() const { return properties.empty(); }
  friend bool operator==(const TitleLedger&, const TitleLedger&) = default;
};

// Our latest writes are remembered, not just the last: a crash may fall
// between telling the guardian of a write and making it, and on some systems
// a write that timed out may still arrive later.
inline constexpr std::size_t kOursKept = 4;

// `changed` is true when the window system reported a change of the property
// that was not one of our writes, since our last write. Without such reports
// (changed always false) a value equal to one of our latest writes is taken
// for ours.
inline bool HoldsOurs(const PropertyLedger& p, const TitleProperty& now, bool changed) {
  if (changed) return false;
  return std::find(p.ours.begin(), p.ours.end(), now) != p.ours.end();
}

// The property as read just before we overwrite it, with nothing able to
// change it in between: unless it shows one of our latest writes, it is the
// program's. Such a value is never taken for the program's, whoever wrote
// it: it may be a write of ours that arrived late.
inline void TakeBeforeWrite(PropertyLedger& p, const TitleProperty& now) {
  if (!HoldsOurs(p, now, false)) p.own = now;
}

inline void RecordWrite(PropertyLedger& p, const TitleProperty& written) {
  std::erase(p.ours, written);
  p.ours.insert(p.ours.begin(), written);
  if (p.ours.size() > kOursKept) p.ours.resize(kOursKept);
}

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
