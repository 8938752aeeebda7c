// language.cpp: the translators, the default locale and the file dialog's dates.
#include "language.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace towari::shell {
namespace {

// The texts the plain C++ layers hand over, for lupdate to find; they are
// translated where they are shown, through TranslateCoreText.
[[maybe_unused]] constexpr const char* kCoreTexts[] = {
    QT_TRANSLATE_NOOP("core", "次の行"),
    QT_TRANSLATE_NOOP("core", "前の行"),
    QT_TRANSLATE_NOOP("core", "隠す／戻す"),
    QT_TRANSLATE_NOOP("core", "自動スクロールの一時停止／再開"),
    QT_TRANSLATE_NOOP("core", "X サーバーにつながらないため、グローバルキーは使えません。"),
    QT_TRANSLATE_NOOP("core", "ホットキーを受けるウィンドウを作れないため、グローバルキーは使えません。"),
    QT_TRANSLATE_NOOP("core", "この環境ではグローバルキーを使えません。"),
    // The portal's own is marked where it stands, in platform/portal.
};

Language in_use = Language::kJapanese;
std::unique_ptr<QTranslator> ours, qts;

// The file dialog's model answers with QLocale::system(); the date column is
// written again in the default locale, which UseLanguage sets.
class InterfaceDates final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.column() == 3) {
      if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
        return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
      }
    }
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

Language LanguageFromKey(const QString& key) {
  return key == QLatin1String("en") ? Language::kEnglish : Language::kJapanese;
}

QString LanguageKey(Language language) {
  return language == Language::kEnglish ? QStringLiteral("en") : QStringLiteral("ja");
}

void UseLanguage(Language language) {
  for (auto* t : {ours.get(), qts.get()}) {
    if (t) QCoreApplication::removeTranslator(t);
  }
  ours.reset();
  qts.reset();
  in_use = language;
  auto install = [](std::unique_ptr<QTranslator>& slot, const QString& name, const QString& folder) {
    auto t = std::make_unique<QTranslator>();
    if (!t->load(name, folder)) return;
    QCoreApplication::installTranslator(t.get());
    slot = std::move(t);
  };
  if (language == Language::kEnglish) {
    // Our texts are Japanese in the source; Qt's own are English already.
    install(ours, QStringLiteral("towari_en"), QStringLiteral(":/i18n"));
    const QLocale system = QLocale::system();
    QLocale::setDefault(system.language() == QLocale::English ? system
                                                              : QLocale(QLocale::English, QLocale::UnitedStates));
  } else {
    install(qts, QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  }
}

Language LanguageInUse() { return in_use; }

void DatesInInterfaceLanguage(QFileDialog& dialog) { dialog.setProxyModel(new InterfaceDates(&dialog)); }

QString TranslateCoreText(const char* japanese) { return QCoreApplication::translate("core", japanese); }

}  // namespace towari::shell
