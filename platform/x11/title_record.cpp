// title_record.cpp: writing and reading the saved-title record.
#include "title_record.h"

#include <vector>

namespace towari::x11 {
namespace {

// Writes the two title properties as lines of text and reads them back. Type names are
// percent-escaped and bytes are written in hex, so no space or newline from the data can upset the
// splitting into lines and fields. Reading takes the same steps in reverse and gives up with
// nullopt at the first line, field or digit that does not fit.
constexpr std::string_view kHeader = "towari-x11-title 1";
constexpr char kHex[] = "0123456789abcdef";

// Lowercase only, as kHex writes them; -1 makes FromHex refuse the whole string.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string ToHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// Atom names are Latin-1 and may hold spaces: escape all but printable ASCII.
std::string EscapeName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if (c > 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::optional<std::string> UnescapeName(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie within the text: for "%20" i + 2 is 2, below the size 3, while "%2" is
    // refused.
    auto byte = i + 2 < text.size() ? FromHex(text.substr(i + 1, 2)) : std::nullopt;
    if (!byte) return std::nullopt;
    out += *byte;
    i += 2;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Keeps empty parts and yields at least one, so "a\n" gives "a" and "". The parts are views into
// text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(sep);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string FormatLine(std::string_view name, const PropertyRecord& p) {
  std::string line(name);
  if (!p.exists) return line + " -";
  return line + ' ' + EscapeName(p.type) + ' ' + std::to_string(p.format) + ' ' + ToHex(p.bytes);
}

std::optional<PropertyRecord> ParseLine(std::string_view name, std::string_view line) {
  const auto fields = Split(line, ' ');
  if (fields.empty() || fields[0] != name) return std::nullopt;
  if (fields.size() == 2 && fields[1] == "-") return PropertyRecord{};
  // A property that exists but holds no bytes still has four fields, since the space before the
  // empty hex stays.
  if (fields.size() != 4) return std::nullopt;
  PropertyRecord p;
  p.exists = true;
  auto type = UnescapeName(fields[1]);
  auto bytes = FromHex(fields[3]);
  if (!type || !bytes) return std::nullopt;
  if (fields[2] == "8") {
    p.format = 8;
  } else if (fields[2] == "16") {
    p.format = 16;
  } else if (fields[2] == "32") {
    p.format = 32;
  } else {
    return std::nullopt;
  }
  // Bytes must form whole units: 6 bytes at format 32 leave 6 % 4 = 2 and are refused.
  if (bytes->size() % (p.format / 8)) return std::nullopt;
  p.type = std::move(*type);
  p.bytes = std::move(*bytes);
  return p;
}

}  // namespace

std::string FormatTitleRecord(const TitleRecord& record) {
  return std::string(kHeader) + '\n' + FormatLine("_NET_WM_NAME", record.net_wm_name) + '\n' +
         FormatLine("WM_NAME", record.wm_name) + '\n';
}

std::optional<TitleRecord> ParseTitleRecord(std::string_view text) {
  auto lines = Split(text, '\n');
  // The closing newline leaves one empty part at the end.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 3 || lines[0] != kHeader) return std::nullopt;
  auto net = ParseLine("_NET_WM_NAME", lines[1]);
  auto wm = ParseLine("WM_NAME", lines[2]);
  if (!net || !wm) return std::nullopt;
  return TitleRecord{std::move(*net), std::move(*wm)};
}

}  // namespace towari::x11
