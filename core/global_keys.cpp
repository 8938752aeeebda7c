// global_keys.cpp: key chords as Qt's portable text, the default keys, and which can be global.
#include "towari/global_keys.h"

#include <algorithm>
#include <cctype>

namespace towari {
namespace {

// Qt's portable names of the modifiers, in the order it writes them.
struct ModifierName {
  unsigned bit;
  std::string_view name;
};
// ToText writes modifiers in this table's order, so reordering the rows changes the text it gives;
// ChordFromText takes them in any order.
constexpr ModifierName kModifierNames[] = {
    {kModSuper, "Meta"}, {kModControl, "Ctrl"}, {kModAlt, "Alt"}, {kModShift, "Shift"}};

constexpr std::string_view kNamedKeys[] = {"Up",  "Down", "Left", "Right", "PgUp",  "PgDown",
                                           "Home", "End", "Ins",  "Del",   "Space", "Pause"};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for a negative char, which a UTF-8 byte may be, hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The key's name in the portable set, spelt as the set spells it.
std::optional<std::string> PortableKey(std::string_view word) {
  if (word.empty()) return std::nullopt;
  if (word.size() == 1) {
    const auto c = static_cast<unsigned char>(word[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(c)) return std::string(word);
    return std::nullopt;
  }
  for (std::string_view k : kNamedKeys) {
    if (EqualsIgnoringCase(word, k)) return std::string(k);
  }
  // A lone "F" has already returned as a letter, so word[1] exists here. Three characters at most
  // leave two digits, so n stays below 100.
  if ((word[0] == 'F' || word[0] == 'f') && word.size() <= 3) {
    int n = 0;
    for (char c : word.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // A leading zero is refused: "f5" gives "F5", but "F05" and "F25" both fall through to
    // nullopt.
    if (n >= 1 && n <= 24 && word[1] != '0') return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

const char* ActionName(KeyAction action) {
  switch (action) {
    case KeyAction::kNextLine: return "次の行";
    case KeyAction::kPreviousLine: return "前の行";
    case KeyAction::kHideShow: return "隠す／戻す";
    case KeyAction::kPauseResume: return "自動スクロールの一時停止／再開";
    case KeyAction::kNextChapter: return "次の章";
    case KeyAction::kPreviousChapter: return "前の章";
  }
  return "";
}

std::string ToText(const KeyChord& chord) {
  // Without a key the modifiers are dropped too, so a chord of modifiers alone reads back as the
  // empty chord.
  if (chord.empty()) return {};
  std::string text;
  for (const auto& m : kModifierNames) {
    if (chord.modifiers & m.bit) {
      text += m.name;
      text += '+';
    }
  }
  return text + chord.key;
}

// Cuts one word at a time off the front: each word before a '+' must be a modifier, and the last
// must be a key. "ctrl+alt+pgdown" sets two bits, then PortableKey spells the key "PgDown".
// "Ctrl+" leaves an empty last word and gives nullopt.
std::optional<KeyChord> ChordFromText(std::string_view text) {
  KeyChord chord;
  if (text.empty()) return chord;
  while (true) {
    const auto plus = text.find('+', 1);  // a lone "+" key is not ours anyway
    const std::string_view word = text.substr(0, plus);
    if (plus == std::string_view::npos) {
      auto key = PortableKey(word);
      if (!key) return std::nullopt;
      chord.key = *key;
      return chord;
    }
    bool known = false;
    for (const auto& m : kModifierNames) {
      if (EqualsIgnoringCase(word, m.name)) {
        // OR makes a repeated modifier harmless: "Ctrl+Ctrl+H" equals "Ctrl+H".
        chord.modifiers |= m.bit;
        known = true;
      }
    }
    if (!known) return std::nullopt;
    text.remove_prefix(plus + 1);
  }
}

KeyChord DefaultChord(KeyAction action) {
  switch (action) {
    case KeyAction::kNextLine: return {kModControl | kModAlt, "PgDown"};
    case KeyAction::kPreviousLine: return {kModControl | kModAlt, "PgUp"};
    case KeyAction::kHideShow: return {kModControl | kModAlt | kModShift, "H"};
    case KeyAction::kPauseResume: return {kModControl | kModAlt | kModShift, "P"};
    case KeyAction::kNextChapter:
    case KeyAction::kPreviousChapter: return {};
  }
  return {};
}

bool UsableAsGlobal(const KeyChord& chord) {
  if (chord.empty()) return false;
  // Shift is left out of the mask, so Shift+H is refused.
  if (chord.modifiers & (kModControl | kModAlt | kModSuper)) return true;
  // The size test tells "F5" from the letter "F"; no name in kNamedKeys begins with 'F', so a new
  // one that did would pass here.
  return chord.key == "Pause" || (chord.key.size() > 1 && chord.key[0] == 'F');
}

std::vector<KeyBinding> UniqueBindings(const std::vector<KeyBinding>& wanted,
                                       std::vector<KeyOutcome>* clashes) {
  std::vector<KeyBinding> unique;
  for (const KeyBinding& b : wanted) {
    if (b.chord.empty()) continue;
    const bool taken = std::any_of(unique.begin(), unique.end(),
                                   [&](const KeyBinding& u) { return u.chord == b.chord; });
    if (taken) {
      // `clashes` may be null, and is appended to without being cleared. Empty chords were skipped
      // above and are not reported.
      if (clashes) clashes->push_back({b.action, b.chord, KeyStatus::kSameAsAnother, {}});
    } else {
      unique.push_back(b);
    }
  }
  return unique;
}

}  // namespace towari
