// convert_icu.cpp: the converters of convert.h over ICU.
#include "convert.h"

#include <unicode/localpointer.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <iterator>

namespace towari::convert {
namespace {

// Writes U+FFFD for every sequence that does not decode and counts it: ICU's
// own substitute for some converters is U+001A, an invisible control.
void ReplaceAndCount(const void* context, UConverterToUnicodeArgs* args, const char*,
                     int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  auto* count = static_cast<ReplaceCount*>(const_cast<void*>(context));
  ++count->sequences;
  count->bytes += static_cast<std::size_t>(length);
  static const UChar kReplacement = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

icu::LocalUConverterPointer OpenCounting(Encoding e, ReplaceCount* count) {
  UErrorCode st = U_ZERO_ERROR;
  icu::LocalUConverterPointer cnv(ucnv_open(EncodingName(e), &st));
  if (U_FAILURE(st)) return icu::LocalUConverterPointer(nullptr);
  ucnv_setToUCallBack(cnv.getAlias(), ReplaceAndCount, count, nullptr, nullptr, &st);
  if (U_FAILURE(st)) return icu::LocalUConverterPointer(nullptr);
  return cnv;
}

// ICU's windows-31j carries IBM's control-code layout (0x1A -> U+001C,
// 0x1C -> U+007F, 0x7F -> U+001A); Windows maps them to themselves. Those
// bytes are always single characters, so swapping them back is exact.
inline UChar FixIbmControl(UChar c) {
  switch (c) {
    case 0x1C:
      return 0x1A;
    case 0x7F:
      return 0x1C;
    case 0x1A:
      return 0x7F;
    default:
      return c;
  }
}

void FixIbmControls(char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == 0x1C || c == 0x7F || c == 0x1A) p[i] = static_cast<char>(FixIbmControl(c));
  }
}

// Converts [s, s_end) to UTF-8 at t, from the converters' initial state to
// their end. ICU refuses spans beyond int32_t: it is fed in slices.
DecodeStatus IcuConvert(UConverter* src, UConverter* dst, const char* s, const char* s_end,
                        char*& t, char* t_end) {
  constexpr std::ptrdiff_t kSourceSlice = 64 << 20;
  constexpr std::ptrdiff_t kTargetSlice = 1 << 30;
  UChar pivot[4096];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  bool reset = true;
  for (;;) {
    const char* s_limit = s_end - s > kSourceSlice ? s + kSourceSlice : s_end;
    char* t_limit = t_end - t > kTargetSlice ? t + kTargetSlice : t_end;
    bool flush = s_limit == s_end;
    UErrorCode st = U_ZERO_ERROR;
    ucnv_convertEx(dst, src, &t, t_limit, &s, s_limit, pivot, &pivot_source, &pivot_target,
                   pivot + std::size(pivot), reset, flush, &st);
    reset = false;
    if (st == U_BUFFER_OVERFLOW_ERROR) {
      if (t == t_end) return DecodeStatus::TooLarge;  // cannot happen with the caller's bound
      continue;
    }
    if (U_FAILURE(st)) return DecodeStatus::NotText;
    if (flush) return DecodeStatus::Ok;
  }
}

}  // namespace

// The two converters of one decoding, the first counting what it replaces.
struct Converter::State {
  Encoding encoding;
  icu::LocalUConverterPointer src, dst;
};

Converter::Converter(Encoding e) : state_(std::make_unique<State>()) {
  state_->encoding = e;
  state_->src = OpenCounting(e, &count);
  UErrorCode st = U_ZERO_ERROR;
  state_->dst.adoptInstead(ucnv_open("UTF-8", &st));
  if (U_FAILURE(st)) state_->dst.adoptInstead(nullptr);
}

Converter::~Converter() = default;

bool Converter::ok() const { return state_->src.isValid() && state_->dst.isValid(); }

DecodeStatus Converter::Convert(const char* s, const char* s_end, char*& t, char* t_end) {
  char* const begin = t;
  const DecodeStatus status =
      IcuConvert(state_->src.getAlias(), state_->dst.getAlias(), s, s_end, t, t_end);
  if (status == DecodeStatus::Ok && state_->encoding == Encoding::Cp932)
    FixIbmControls(begin, static_cast<std::size_t>(t - begin));
  return status;
}

bool Converter::ToUnits(std::string_view sample, bool at_end, std::vector<char16_t>& units) {
  if (!state_->src.isValid()) return false;
  UConverter* cnv = state_->src.getAlias();
  ucnv_reset(cnv);
  const std::size_t first = units.size();
  units.resize(first + sample.size() + 8);
  UChar* t = units.data() + first;
  const char* s = sample.data();
  UErrorCode st = U_ZERO_ERROR;
  // Without flush a character cut by the sample's end is not an error.
  ucnv_toUnicode(cnv, &t, units.data() + units.size(), &s, sample.data() + sample.size(), nullptr,
                 at_end, &st);
  units.resize(static_cast<std::size_t>(t - units.data()));
  if (U_FAILURE(st)) return false;
  if (state_->encoding == Encoding::Cp932)
    for (std::size_t i = first; i < units.size(); ++i) units[i] = FixIbmControl(units[i]);
  return true;
}

struct CharReader::State {
  Encoding encoding;
  icu::LocalUConverterPointer cnv;
};

CharReader::CharReader(Encoding e) : state_(std::make_unique<State>()) {
  state_->encoding = e;
  UErrorCode st = U_ZERO_ERROR;
  state_->cnv.adoptInstead(ucnv_open(EncodingName(e), &st));
  if (U_FAILURE(st)) {
    state_->cnv.adoptInstead(nullptr);
    return;
  }
  ucnv_setToUCallBack(state_->cnv.getAlias(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &st);
  if (U_FAILURE(st)) state_->cnv.adoptInstead(nullptr);
}

CharReader::~CharReader() = default;

bool CharReader::ok() const { return state_->cnv.isValid(); }

int CharReader::Read(const char* bytes, int n, bool* truncated) {
  UChar out[4];
  UErrorCode e = U_ZERO_ERROR;
  ucnv_reset(state_->cnv.getAlias());
  const int32_t got = ucnv_toUChars(state_->cnv.getAlias(), out, 4, bytes, n, &e);
  if (truncated) *truncated = e == U_TRUNCATED_CHAR_FOUND;
  if (U_FAILURE(e) || got != 1 || U16_IS_SURROGATE(out[0])) return -1;
  return state_->encoding == Encoding::Cp932 ? FixIbmControl(out[0]) : out[0];
}

}  // namespace towari::convert
