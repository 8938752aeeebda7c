// language_test.cpp: the interface's language as the settings choose it, under
// an English locale (this program runs with LANG=en_US.UTF-8): Japanese as it
// always was with no setting, English throughout with English chosen, and Qt's
// file dialog following the interface, not the environment.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QXmlStreamReader>

#include <ostream>

#include "about.h"
#include "find_box.h"
#include "form1.h"
#include "language.h"
#include "layout.h"
#include "settings_dialog.h"
#include "settings_file.h"
#include "shell_fakes.h"
#include "towari/fake_text_store.h"
#include "towari/fake_window_services.h"

namespace towari::shell {
namespace {

// Kana, kanji, the ideographic space and punctuation, full- and half-width forms.
bool HasJapanese(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
  }
  return false;
}

// Every text a reader meets in `window`, named after where it stands.
std::vector<std::pair<QString, QString>> Texts(QWidget* window) {
  std::vector<std::pair<QString, QString>> out;
  auto add = [&out](const QObject* o, const char* what, const QString& text) {
    if (!text.isEmpty()) out.emplace_back(o->objectName() + QLatin1Char('.') + QLatin1String(what), text);
  };
  auto actions = [&add](const QWidget* w) {
    for (const QAction* a : w->actions()) {
      add(a, "text", a->text());
      add(a, "toolTip", a->text() == a->toolTip() ? QString() : a->toolTip());
    }
  };
  add(window, "windowTitle", window->windowTitle());
  add(window, "toolTip", window->toolTip());
  actions(window);
  for (QWidget* w : window->findChildren<QWidget*>()) {
    add(w, "toolTip", w->toolTip());
    // What a screen reader says of it.
    add(w, "accessibleName", w->accessibleName());
    add(w, "accessibleDescription", w->accessibleDescription() == w->toolTip() ? QString() : w->accessibleDescription());
    actions(w);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(w, "text", b->text());
    if (auto* l = qobject_cast<QLabel*>(w)) add(w, "text", l->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) add(w, "title", g->title());
    if (auto* m = qobject_cast<QMenu*>(w)) add(w, "title", m->title());
    if (auto* s = qobject_cast<QSpinBox*>(w)) add(w, "suffix", s->suffix());
    if (auto* p = qobject_cast<QProgressBar*>(w)) add(w, "format", p->format());
  }
  return out;
}

// What a file dialog shows: its buttons and labels, and the date of `file`.
struct DialogSeen {
  QStringList words;
  QString date;
  QStringList filters;
  QString filter;  // the one chosen as the dialog opens
};

class LanguageTest : public testing::Test {
 protected:
  FakeWindowServices wm;
  FakeTextStore store;
  EmptyRegistry registry;
  NoTools tools;
  QTemporaryDir folder;
  std::unique_ptr<SettingsFile> settings;
  std::unique_ptr<Form1> form;

  void SetUp() override {
    wm.Add("Editor - notes.txt");
    UseInterfaceFont();
  }
  void TearDown() override {
    form.reset();
    UseLanguage(Language::kJapanese);
  }
  // A start of the program: its settings read, its language taken, its window made.
  void Start(FileChooser* chooser = nullptr) {
    form.reset();
    settings = std::make_unique<SettingsFile>(folder.path());
    UseLanguage(settings->settings().language);
    form = std::make_unique<Form1>(Form1Services{&wm, &store, &registry, &tools, chooser, nullptr, settings.get()});
  }
  void ChooseInTheSettingsBox(const QString& shown) {
    form->OpenSettings();
    auto* combo = form->settingsDialog()->findChild<QComboBox*>("Language");
    ASSERT_TRUE(combo);
    const int row = combo->findText(shown);
    ASSERT_GE(row, 0) << shown.toStdString();
    combo->setCurrentIndex(row);
  }
  // Every window of ours that has texts, each as a user opens it.
  std::vector<std::pair<QString, QString>> EveryText() {
    auto all = Texts(form.get());
    all.emplace_back("TrayIcon.toolTip", form->trayIcon()->toolTip());
    form->OpenFindBox();
    form->OpenSettings();
    for (QWidget* box : {static_cast<QWidget*>(form->findBox()), static_cast<QWidget*>(form->settingsDialog())}) {
      for (auto& t : Texts(box)) all.push_back(std::move(t));
    }
    frmAbout about(registry, tools, form.get());
    for (auto& t : Texts(&about)) all.push_back(std::move(t));
    // The texts that come and go: statuses, refusals, tooltips of failures.
    using Kind = FindOutcome::Kind;
    for (const FindOutcome& o : {FindOutcome{Kind::kFound, false, 3}, FindOutcome{Kind::kFound, true, 3},
                                 FindOutcome{Kind::kNotFound}, FindOutcome{Kind::kEmptyQuery},
                                 FindOutcome{Kind::kUnavailable}}) {
      for (FindDirection d : {FindDirection::kForward, FindDirection::kBackward}) {
        all.emplace_back("FindStatus", FindBox::StatusText(o, d, "abc"));
      }
    }
    for (KeyStatus s : {KeyStatus::kHeld, KeyStatus::kHeldElsewhere, KeyStatus::kNoSuchKey, KeyStatus::kSameAsAnother,
                        KeyStatus::kNotAvailable, KeyStatus::kPending, KeyStatus::kRefused}) {
      all.emplace_back("KeyStatus", SettingsDialog::StatusText({KeyAction::kNextLine, {}, s, ""}));
    }
    for (LoadError e : {LoadError::NotFound, LoadError::AccessDenied, LoadError::IsDirectory, LoadError::NotText,
                        LoadError::TooLarge, LoadError::ReadFailed, LoadError::Cancelled,
                        LoadError::NotABook, LoadError::Protected, LoadError::TooLargeUnpacked,
                        LoadError::NoBookReader}) {
      all.emplace_back("LoadFailure", LoadFailureText("/t/a.txt", e));
    }
    all.emplace_back("WriteFailure", WriteFailureText("abc"));
    all.emplace_back("NoTray", NoTrayText());
    for (KeyAction a : kKeyActions) all.emplace_back("KeyAction", TranslateCoreText(ActionName(a)));
    // Run as a native Wayland window: what the list and 「常に手前に表示する。」 say.
    form->ShowNativeWaylandNote();
    all.emplace_back("NativeWayland.List1", form->findChild<QWidget*>("List1")->toolTip());
    all.emplace_back("NativeWayland.Check1", form->findChild<QWidget*>("Check1")->toolTip());
    return all;
  }

  // The box that says a change of the settings could not be saved: its
  // folder is taken by a lock that is not a file.
  std::vector<std::pair<QString, QString>> SaveFailureTexts() {
    std::vector<std::pair<QString, QString>> all;
    if (!QDir(folder.path()).mkdir("towari.conf.lock")) return all;
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return all;
    Settings changed = form->currentSettings();
    changed.line_columns += 1;
    form->ApplySettings(changed);
    QMessageBox* box = nullptr;
    if (QTest::qWaitFor([&] { return (box = form->findChild<QMessageBox*>("SettingsSaveFailedBox")) != nullptr; },
                        5000)) {
      all.emplace_back("SaveFailure.windowTitle", box->windowTitle());
      all.emplace_back("SaveFailure.text", box->text());
      all.emplace_back("SaveFailure.informativeText", box->informativeText());
      for (auto* b : box->buttons()) all.emplace_back("SaveFailure.button", b->text());
      box->close();
    }
    QDir(folder.path()).rmdir("towari.conf.lock");
    return all;
  }

  // Presses 「参 照」 and reads the file dialog as it shows `file`, then cancels it.
  DialogSeen SeeTheFileDialog(const QString& file) {
    DialogSeen seen;
    QTimer look;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      // A dialog opens where the last one of the process was left.
      if (dialog->directory() != QDir::current()) dialog->setDirectory(QDir::current());
      auto* view = dialog->findChild<QTreeView*>("treeView");
      const QModelIndex root = view ? view->rootIndex() : QModelIndex();
      for (int row = 0; view && row < view->model()->rowCount(root); ++row) {
        if (view->model()->index(row, 0, root).data().toString() == file) {
          seen.date = view->model()->index(row, 3, root).data().toString();
        }
      }
      if (seen.date.isEmpty() && waited.elapsed() < 20000) return;  // still listing the folder
      seen.filters = dialog->nameFilters();
      seen.filter = dialog->selectedNameFilter();
      for (auto* b : dialog->findChildren<QAbstractButton*>()) seen.words << b->text();
      for (auto* l : dialog->findChildren<QLabel*>()) seen.words << l->text();
      seen.words.removeAll(QString());
      look.stop();
      dialog->reject();
    });
    look.start(10);
    form->Command5_Click();
    return seen;
  }
};

TEST_F(LanguageTest, WithNoSettingTheInterfaceIsJapaneseAsItAlwaysWas) {
  // What the program showed before it had a language to choose: our texts
  // as they stand in the source, Qt's own from its Japanese translation.
  QTranslator qt_ja;
  ASSERT_TRUE(qt_ja.load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  QCoreApplication::installTranslator(&qt_ja);
  form = std::make_unique<Form1>(Form1Services{&wm, &store, &registry, &tools});
  const auto before = EveryText();
  form.reset();
  QCoreApplication::removeTranslator(&qt_ja);

  Start();
  EXPECT_EQ(settings->settings().language, Language::kJapanese);
  const auto now = EveryText();
  ASSERT_EQ(now.size(), before.size());
  for (std::size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i].first, before[i].first);
    EXPECT_EQ(now[i].second.toStdString(), before[i].second.toStdString()) << now[i].first.toStdString();
  }
  // And the tables' own words, as written there.
  for (const ControlSpec& row : kForm1Controls) {
    auto* w = form->findChild<QWidget*>(row.name);
    if (row.tooltip) {
      EXPECT_EQ(w->toolTip().toStdString(), row.tooltip) << row.name;
    }
    QString shown;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) shown = g->title();
    if (row.text && !shown.isEmpty()) {
      EXPECT_EQ(shown.toStdString(), row.text) << row.name;
    }
  }
}

TEST_F(LanguageTest, EnglishChosenInTheSettingsBoxIsTheInterfaceFromTheNextStart) {
  Start();
  ChooseInTheSettingsBox("English");
  // Said in the box, in both languages, until the next start.
  EXPECT_TRUE(form->settingsDialog()->findChild<QLabel*>("LanguageNote")->isVisibleTo(form->settingsDialog()));
  EXPECT_EQ(form->findChild<QLabel*>("Label4")->text().toStdString(), "変更するウィンドウの選択");

  Start();
  EXPECT_EQ(settings->settings().language, Language::kEnglish);
  QStringList japanese;
  auto texts = EveryText();
  const auto save_failure = SaveFailureTexts();
  EXPECT_EQ(save_failure.size(), 4u);
  texts.insert(texts.end(), save_failure.begin(), save_failure.end());
  for (const auto& [where, text] : texts) {
    QString rest = text;
    // The program's name, and the language box, which reads in both.
    for (const char* kept : {"トワリ", "表示言語", "日本語", "次の起動から"}) rest.remove(QString::fromUtf8(kept));
    if (HasJapanese(rest)) japanese << where + QStringLiteral(": ") + text;
  }
  EXPECT_TRUE(japanese.isEmpty()) << japanese.join('\n').toStdString();
  EXPECT_EQ(form->findChild<QLabel*>("Label4")->text().toStdString(), "The window to write to");
  EXPECT_FALSE(form->settingsDialog()->findChild<QLabel*>("LanguageNote")->isVisibleTo(form->settingsDialog()));

  // And back: Japanese again at the start after.
  ChooseInTheSettingsBox("日本語");
  Start();
  EXPECT_EQ(form->findChild<QLabel*>("Label4")->text().toStdString(), "変更するウィンドウの選択");
}

// The main window's and the About box's places are fixed: every English text
// fits where the Japanese one stood, before any control that covers it.
TEST_F(LanguageTest, EnglishTextsFitTheFixedLayout) {
  Settings english;
  english.language = Language::kEnglish;
  SettingsFile(folder.path()).Save(english);
  Start();
  frmAbout about(registry, tools, form.get());
  for (QWidget* window : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(&about)}) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
      QString text;
      int room = w->width();
      if (auto* b = qobject_cast<QPushButton*>(w)) {
        text = b->text().remove('&');
        room -= 4;  // the button's frame
      } else if (auto* l = qobject_cast<QLabel*>(w)) {
        text = l->text();
      } else {
        continue;
      }
      if (text.isEmpty() || !w->isVisibleTo(window)) continue;
      // Siblings made later lie above it.
      const QObjectList& siblings = w->parentWidget()->children();
      for (auto i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
        auto* s = qobject_cast<QWidget*>(siblings[i]);
        if (s && s->isVisibleTo(window) && s->geometry().intersects(w->geometry()) && s->x() > w->x()) {
          room = std::min(room, s->x() - w->x());
        }
      }
      EXPECT_LE(w->fontMetrics().horizontalAdvance(text), room)
          << w->objectName().toStdString() << ": " << text.toStdString();
    }
  }
  // The loading bar, over the path box while a load runs, at its widest.
  auto* bar = form->findChild<QProgressBar*>("LoadProgress");
  ASSERT_TRUE(bar);
  const QString loading = bar->format().replace(QLatin1String("%p"), QLatin1String("100"));
  EXPECT_LE(bar->fontMetrics().horizontalAdvance(loading), bar->width() - 8) << loading.toStdString();
}

struct DialogCase {
  const char* name;
  std::optional<Language> chosen;  // nullopt: no setting at all
  const char* open_button;         // the accept button as it reads
  const char* date;                // 2026-12-22 15:48, local time
  const char* book_filter;         // the filter for EPUB books, after the text one
};

std::ostream& operator<<(std::ostream& os, const DialogCase& c) { return os << c.name; }

class FileDialogLanguageTest : public LanguageTest, public testing::WithParamInterface<DialogCase> {};

TEST_P(FileDialogLanguageTest, FollowsTheInterfaceNotTheLocale) {
  const DialogCase& c = GetParam();
  if (c.chosen) {
    Settings s;
    s.language = *c.chosen;
    SettingsFile(folder.path()).Save(s);
  }
  QTemporaryDir texts;
  QFile file(texts.filePath("novel.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("one\n");
  file.flush();
  ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 22), QTime(15, 48)), QFileDevice::FileModificationTime));
  file.close();
  const QString was = QDir::currentPath();
  QDir::setCurrent(texts.path());  // where the dialog opens
  Start();
  const DialogSeen seen = SeeTheFileDialog("novel.txt");
  QDir::setCurrent(was);
  EXPECT_EQ(seen.date.toStdString(), c.date);
  EXPECT_TRUE(seen.words.contains(QString::fromUtf8(c.open_button))) << seen.words.join(" | ").toStdString();
  ASSERT_FALSE(seen.filters.isEmpty());
  EXPECT_EQ(seen.filters.front(), "*.txt");
  EXPECT_EQ(seen.filter, "*.txt");
  EXPECT_EQ(seen.filters.mid(1, 1), QStringList{QString::fromUtf8(c.book_filter)});
}

INSTANTIATE_TEST_SUITE_P(
    Languages, FileDialogLanguageTest,
    testing::Values(DialogCase{"NoSetting", std::nullopt, "開く(&O)", "2026/12/22 15:48", "EPUB の本 (*.epub)"},
                    DialogCase{"Japanese", Language::kJapanese, "開く(&O)", "2026/12/22 15:48", "EPUB の本 (*.epub)"},
                    DialogCase{"English", Language::kEnglish, "&Open", "12/22/26 3:48 PM", "EPUB books (*.epub)"}),
    [](const testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

// Every text of the interface has its English, finished, with the same
// places for what is filled in and the same one mnemonic.
TEST(TranslationsTest, EveryTextHasAFinishedEnglishTranslation) {
  QFile ts(QStringLiteral(TOWARI_ENGLISH_TS));
  ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&ts);
  QString context, source;
  int messages = 0;
  QStringList faults;
  auto marks = [](const QString& s) {
    QStringList found;
    for (int i = 0; i + 1 < s.size(); ++i) {
      if (s[i] == '%' && s[i + 1].isDigit()) found << s.mid(i, 2);
    }
    found.sort();
    found << QString::number(s.count('&'));
    return found;
  };
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("source")) {
      source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      ++messages;
      const QString type = xml.attributes().value("type").toString();
      const QString english = xml.readElementText();
      const QString where = context + QStringLiteral(" 「") + source + QStringLiteral("」");
      if (!type.isEmpty()) faults << where + QStringLiteral(": ") + type;
      if (english.isEmpty()) faults << where + QStringLiteral(": empty");
      if (marks(english) != marks(source)) faults << where + QStringLiteral(": ") + english;
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_GT(messages, 80);
  EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

}  // namespace
}  // namespace towari::shell
