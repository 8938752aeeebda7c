// break_iterators_icu.cpp: ICU's Japanese line rules and its grapheme
// clusters, over a UText on the caller's UTF-8. The character iterator is
// set on the text only when it is first asked.
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "break_iterators.h"

namespace towari {

// Finds boundaries with two ICU iterators, one for lines and one for characters, that read the
// caller's bytes through one shared UText. SetText moves the UText and the line iterator to the
// new bytes and only marks the character iterator stale; LastCharBoundary attaches it when first
// asked. LineBreakIn and LineBreaksIn put the line iterator on their own UTF-16 text, so SetText
// has to be called again before the next LastLineBreak. The iterators are closed before the UText
// they read.
struct BreakIterators::State {
  UBreakIterator* line = nullptr;
  UBreakIterator* chars = nullptr;
  UText* text = nullptr;
  bool chars_ready = false;
  ~State() {
    if (chars) ubrk_close(chars);
    if (line) ubrk_close(line);
    if (text) utext_close(text);
  }
};

BreakIterators::BreakIterators() : state_(std::make_unique<State>()) {
  UErrorCode st = U_ZERO_ERROR;
  state_->line = ubrk_open(UBRK_LINE, "ja", nullptr, 0, &st);
  state_->chars = ubrk_open(UBRK_CHARACTER, "ja", nullptr, 0, &st);
  // One status serves both opens, and one failure drops both iterators, so ok() sees a pair or
  // nothing.
  if (U_FAILURE(st)) {
    if (state_->line) ubrk_close(state_->line);
    if (state_->chars) ubrk_close(state_->chars);
    state_->line = state_->chars = nullptr;
  }
}

BreakIterators::~BreakIterators() = default;

bool BreakIterators::ok() const { return state_->line && state_->chars; }

bool BreakIterators::SetText(const char* text, std::size_t n) {
  if (!ok()) return false;
  UErrorCode st = U_ZERO_ERROR;
  // Passing the previous UText lets ICU reuse it; null, the first time, allocates one.
  state_->text = utext_openUTF8(state_->text, text, static_cast<int64_t>(n), &st);
  ubrk_setUText(state_->line, state_->text, &st);
  state_->chars_ready = false;
  return U_SUCCESS(st);
}

std::int32_t BreakIterators::LastLineBreak(std::int32_t at) {
  // ubrk_preceding looks strictly before its offset, so `at` itself is tested first.
  const std::int32_t b = ubrk_isBoundary(state_->line, at) ? at : ubrk_preceding(state_->line, at);
  return b == UBRK_DONE ? -1 : b;
}

std::int32_t BreakIterators::LastCharBoundary(std::int32_t at) {
  if (!state_->chars_ready) {
    UErrorCode st = U_ZERO_ERROR;
    ubrk_setUText(state_->chars, state_->text, &st);
    if (U_FAILURE(st)) return -1;
    state_->chars_ready = true;
  }
  const std::int32_t b =
      ubrk_isBoundary(state_->chars, at) ? at : ubrk_preceding(state_->chars, at);
  return b == UBRK_DONE ? -1 : b;
}

bool BreakIterators::LineBreakIn(const char16_t* text, std::int32_t n, std::int32_t at) {
  if (!ok()) return false;
  UErrorCode e = U_ZERO_ERROR;
  ubrk_setText(state_->line, reinterpret_cast<const UChar*>(text), n, &e);
  return U_SUCCESS(e) && ubrk_isBoundary(state_->line, at);
}

bool BreakIterators::LineBreaksIn(const char16_t* text, std::int32_t n,
                                  std::vector<bool>& boundary) {
  if (!ok()) return false;
  UErrorCode e = U_ZERO_ERROR;
  ubrk_setText(state_->line, reinterpret_cast<const UChar*>(text), n, &e);
  if (U_FAILURE(e)) return false;
  boundary.assign(static_cast<std::size_t>(n) + 1, false);
  // The walk yields 0 first and n last, hence n + 1 slots.
  for (std::int32_t b = ubrk_first(state_->line); b != UBRK_DONE; b = ubrk_next(state_->line))
    boundary[static_cast<std::size_t>(b)] = true;
  return true;
}

}  // namespace towari
