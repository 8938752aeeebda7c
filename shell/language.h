// language.h: the interface's language. Japanese is the program's own, and
// the default under every locale; English comes from Qt's translation files.
#pragma once

#include <QString>

#include "settings_file.h"

class QFileDialog;

namespace towari::shell {

// The settings file's words for them: "ja", "en". Anything else is Japanese.
Language LanguageFromKey(const QString& key);
QString LanguageKey(Language language);

// Installs the translations of `language` for our texts and for Qt's own
// (its dialogs' buttons and labels), and makes its locale the default, so
// that dates and numbers follow the interface rather than the environment.
// Called again, it replaces what the last call installed.
void UseLanguage(Language language);
Language LanguageInUse();

// Qt's file dialog writes its dates in the environment's locale: this makes
// its date column follow the interface's language as its words do.
void DatesInInterfaceLanguage(QFileDialog& dialog);

// A text the core or a backend hands over in Japanese, in the interface's
// language (the key actions' names, why there are no global keys).
QString TranslateCoreText(const char* japanese);

}  // namespace towari::shell
