// title_record.h: the two title properties of a window as plain text.
//
// The marks a copy of the program leaves on a window it writes (title_marks.h)
// are such records, so that any copy, with its own connection to the same
// server, reads them byte for byte. Types are kept by atom name, which
// survives reconnecting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "towari/title_ledger.h"

namespace towari::x11 {

// A property as the ledger keeps it: its type by atom name, e.g. "COMPOUND_TEXT".
using PropertyRecord = TitleProperty;

struct TitleRecord {
  PropertyRecord net_wm_name;
  PropertyRecord wm_name;
  friend bool operator==(const TitleRecord&, const TitleRecord&) = default;
};

// Three lines, e.g.
//   towari-x11-title 1
//   _NET_WM_NAME UTF8_STRING 8 e697a5e69cac
//   WM_NAME -
std::string FormatTitleRecord(const TitleRecord& record);

// nullopt for anything FormatTitleRecord would not have written.
std::optional<TitleRecord> ParseTitleRecord(std::string_view text);

}  // namespace towari::x11
