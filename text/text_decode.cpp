// text_decode.cpp: a file's bytes to UTF-8: UTF-8 checked or repaired, the others by table.
#include "towari/text_decode.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "legacy_decode.h"
#include "parallel.h"
#include "utf8_scan.h"

namespace towari {

// ---------------------------------------------------------------------------
// Names

const char* EncodingName(Encoding e) {
  switch (e) {
    case Encoding::Utf8:
      return "UTF-8";
    case Encoding::Utf16LE:
      return "UTF-16LE";
    case Encoding::Utf16BE:
      return "UTF-16BE";
    case Encoding::Cp932:
      return "windows-31j";
    case Encoding::EucJp:
      return "EUC-JP";
    case Encoding::Windows1252:
      return "windows-1252";
    case Encoding::NotText:
      break;
  }
  return "";
}

namespace {

// ---------------------------------------------------------------------------
// UTF-8

// Whether [p, p + n) is well-formed UTF-8, a large text in parts side by
// side: each part starts at a character's first byte, so the whole is
// well-formed exactly when every part is.
bool ValidInParts(const char* p, std::size_t n) {
  const std::size_t parts = PartsFor(n, std::size_t{4} << 20);
  if (parts == 1) return utf8::IsValid(p, n);
  std::vector<std::size_t> bounds = {0};
  for (std::size_t k = 1; k < parts; ++k) {
    std::size_t at = std::max(n * k / parts, bounds.back());
    for (int i = 0; i < 3 && at < n && (static_cast<unsigned char>(p[at]) & 0xC0) == 0x80; ++i) ++at;
    bounds.push_back(at);
  }
  bounds.push_back(n);
  std::vector<char> valid(parts, 0);  // not vector<bool>: parts write at once
  RunParts(parts, [&](std::size_t k) {
    valid[k] = utf8::IsValid(p + bounds[k], bounds[k + 1] - bounds[k]);
  });
  return std::find(valid.begin(), valid.end(), 0) == valid.end();
}

// Copies `in` with every ill-formed subsequence replaced by U+FFFD.
DecodedText RepairUtf8(std::string_view in) {
  DecodedText out;
  ByteBuffer buf = ByteBuffer::Allocate(in.size() * 3 + 16);
  if (!buf.ok()) {
    out.status = DecodeStatus::TooLarge;
    return out;
  }
  const char* p = in.data();
  const char* const end = in.data() + in.size();
  char* t = buf.data();
  while (p < end) {
    std::size_t good = utf8::ValidPrefix(p, static_cast<std::size_t>(end - p));
    std::memcpy(t, p, good);
    t += good;
    p += good;
    if (p == end) break;
    int n = utf8::NextChar(reinterpret_cast<const unsigned char*>(p),
                           reinterpret_cast<const unsigned char*>(end));
    // n < 0 here: skip the maximal ill-formed subpart.
    p += -n;
    out.replaced_bytes += static_cast<std::size_t>(-n);
    std::memcpy(t, "\xEF\xBF\xBD", 3);
    t += 3;
  }
  buf.set_size(static_cast<std::size_t>(t - buf.data()));
  buf.ShrinkToFit();
  out.text = std::move(buf);
  return out;
}

}  // namespace

DecodedText DecodeAs(Encoding encoding, std::string_view bytes) {
  if (encoding == Encoding::NotText) {
    DecodedText out;
    out.status = DecodeStatus::NotText;
    out.encoding = Encoding::NotText;
    return out;
  }
  if (encoding == Encoding::Utf8) {
    if (ValidInParts(bytes.data(), bytes.size())) {
      DecodedText out;
      out.text = ByteBuffer::Copy(bytes);
      if (!out.text.ok()) out.status = DecodeStatus::TooLarge;
      return out;
    }
    return RepairUtf8(bytes);
  }
  return DecodeLegacy(encoding, bytes, false);
}

DecodedText DecodeText(ByteBuffer bytes) {
  Detection d = DetectEncoding(bytes.view());
  if (d.encoding == Encoding::Utf8) {
    bytes.DropFront(d.bom_size);
    if (ValidInParts(bytes.data(), bytes.size())) {
      DecodedText out;
      bytes.ShrinkToFit();
      out.text = std::move(bytes);
      return out;
    }
    return RepairUtf8(bytes.view());
  }
  if (d.encoding == Encoding::NotText) return DecodeAs(d.encoding, {});
  // The file's bytes are ours: their pages go back as they are decoded.
  return DecodeLegacy(d.encoding, bytes.view().substr(d.bom_size), true);
}

DecodedText DecodeText(std::string_view bytes) {
  Detection d = DetectEncoding(bytes);
  return DecodeAs(d.encoding, bytes.substr(d.bom_size));
}

}  // namespace towari
