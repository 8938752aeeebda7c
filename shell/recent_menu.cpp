// recent_menu.cpp: the submenus of recent books and of encodings.
#include "recent_menu.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

namespace towari::shell {
namespace {

// Two submenus for a context menu: the files read last, and the file now shown, read again in a
// named encoding. Both are rebuilt from Resume, Reader and TextStore as they open, so no list is
// kept here. Picking a recent file goes to the Reader; picking an encoding goes to the TextStore,
// then to Resume, then to a reload by the Reader. The three are held by reference and must outlive
// the menu, which owns this object.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

QString EncodingLabel(const std::string& name) {
  if (name == "windows-31j") return QStringLiteral("Shift_JIS (CP932)");
  if (name == "windows-1252") return QStringLiteral("Windows-1252");
  return Q(name);
}

RecentMenu::RecentMenu(QMenu* menu, Resume& resume, Reader& reader, TextStore& store)
    : QObject(menu), resume_(resume), reader_(reader), store_(store) {
  recent_ = menu->addMenu(QCoreApplication::translate("RecentMenu", "最近開いたファイル"));
  recent_->setObjectName("mnuRecent");
  encodings_ =
      menu->addMenu(QCoreApplication::translate("RecentMenu", "文字コードを指定して開き直す"));
  encodings_->setObjectName("mnuEncoding");
  // Filled as they open: the list follows every file read.
  connect(recent_, &QMenu::aboutToShow, this, &RecentMenu::FillRecent);
  connect(encodings_, &QMenu::aboutToShow, this, &RecentMenu::FillEncodings);
  // Filled once now as well, so neither submenu is empty before its first aboutToShow.
  FillRecent();
  FillEncodings();
  for (const auto& [path, encoding] : resume_.ChosenEncodings())
    store_.SetEncodingFor(path, encoding);
}

QString RecentMenu::EntryText(const ProgressEntry& entry, bool exists) {
  const QString name = QFileInfo(Q(entry.file.path)).fileName();
  if (!exists) return QCoreApplication::translate("RecentMenu", "%1（見つかりません）").arg(name);
  // Length 0 is an entry saved without one; it would divide by zero below, so the name stands
  // alone.
  if (entry.length == 0) return name;
  // Offset 500 of length 2000 gives 25; an offset past the length is held at 100.
  const auto percent =
      static_cast<int>(std::min<std::uint64_t>(100, entry.offset * 100 / entry.length));
  return QCoreApplication::translate("RecentMenu", "%1　%2%").arg(name).arg(percent);
}

void RecentMenu::FillRecent() {
  recent_->clear();
  const std::vector<ProgressEntry> files = resume_.RecentFiles(kFiles);
  // The tenth entry gets key 0, as 10 % 10 is 0; an & inside a file name is doubled so that it
  // shows and makes no key.
  int n = 0;
  for (const ProgressEntry& e : files) {
    // Copied, as the handlers below run after `files` is gone.
    const std::string path = e.file.path;
    const bool exists = QFileInfo(Q(path)).isFile();
    // &1 … &9, &0: a key for each, as menus of recent files have.
    const QString text =
        QStringLiteral("&%1 ").arg(++n % 10) + EntryText(e, exists).replace('&', "&&");
    if (exists) {
      QAction* a = recent_->addAction(text);
      a->setToolTip(Q(path));
      connect(a, &QAction::triggered, this, [this, path] { reader_.OpenFile(path, std::nullopt); });
      continue;
    }
    // A file that is gone can only be taken off the list.
    QMenu* gone = recent_->addMenu(text);
    gone->setToolTip(Q(path));
    QAction* remove = gone->addAction(QCoreApplication::translate("RecentMenu", "一覧から削除"));
    connect(remove, &QAction::triggered, this, [this, path] { resume_.Forget(path); });
  }
  if (files.empty()) {
    QAction* none =
        recent_->addAction(QCoreApplication::translate("RecentMenu", "（まだありません）"));
    none->setEnabled(false);
  }
  // QMenu shows no tooltips unless told to, and the full paths are in them.
  recent_->setToolTipsVisible(true);
}

void RecentMenu::FillEncodings() {
  encodings_->clear();
  const std::string path = reader_.state().path_text;
  const bool file = !path.empty() && path != "-";
  // Without a file to reopen this is empty, so the automatic entry is the checked one, and all are
  // greyed out.
  const std::string chosen = file ? store_.EncodingFor(path) : std::string();
  auto* group = new QActionGroup(encodings_);
  auto add = [&](const QString& text, const std::string& encoding) {
    QAction* a = encodings_->addAction(text);
    a->setCheckable(true);
    a->setChecked(encoding == chosen);
    a->setEnabled(file);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, encoding] { ChooseEncoding(encoding); });
  };
  add(QCoreApplication::translate("RecentMenu", "自動判別"), {});
  encodings_->addSeparator();
  for (const std::string& e : store_.Encodings()) add(EncodingLabel(e), e);
}

void RecentMenu::ChooseEncoding(const std::string& encoding) {
  const std::string path = reader_.state().path_text;
  if (path.empty() || path == "-") return;
  // The store must have the encoding before the reload; Resume keeps it for the constructor to
  // hand back in a later run.
  store_.SetEncodingFor(path, encoding);
  resume_.ChooseEncoding(path, encoding);
  reader_.ReloadKeepingPlace();
}

}  // namespace towari::shell
