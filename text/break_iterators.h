// break_iterators.h: where a line may break, and where characters as the
// reader sees them (grapheme clusters) end, in a stretch of UTF-8 text. ICU's
// Japanese line rules where the build has ICU (break_iterators_icu.cpp);
// unicode_table.h's where it has not (break_iterators_table.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace towari {

class BreakIterators {
 public:
  BreakIterators();
  ~BreakIterators();
  BreakIterators(const BreakIterators&) = delete;
  BreakIterators& operator=(const BreakIterators&) = delete;

  // False when there are no break rules to be had (ICU without its data).
  bool ok() const;
  // The well-formed UTF-8 text the questions below are about, less than
  // 2 GiB; it must stay in place while it is asked about. Its start and end
  // are boundaries.
  bool SetText(const char* text, std::size_t n);
  // The last line-break opportunity at or before the offset `at`, which may
  // be 0; -1 when there is none.
  std::int32_t LastLineBreak(std::int32_t at);
  // The last grapheme cluster boundary at or before `at`; -1 when none.
  std::int32_t LastCharBoundary(std::int32_t at);
  // Whether a line may break at the UTF-16 offset `at` of a short text of
  // its own (the pair rules' samples).
  bool LineBreakIn(const char16_t* text, std::int32_t n, std::int32_t at);
  // Every line-break opportunity of a UTF-16 text of its own, its start and
  // end among them: boundary[i] for 0 <= i <= n. Many short questions asked
  // in one text (each piece ended by a line feed) take one pass.
  bool LineBreaksIn(const char16_t* text, std::int32_t n, std::vector<bool>& boundary);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace towari
