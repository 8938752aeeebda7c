// recent_menu.h: the context menu's books: the files read last, and the
// file shown read again as an encoding the user names.
#pragma once

#include <QObject>
#include <QString>

#include "towari/reader.h"
#include "towari/resume.h"
#include "towari/text_store.h"

class QMenu;

namespace towari::shell {

class RecentMenu final : public QObject {
 public:
  static constexpr std::size_t kFiles = 10;

  // Adds both submenus to `menu`. Encodings chosen in earlier runs go to
  // the store at once, before any load.
  RecentMenu(QMenu* menu, Resume& resume, Reader& reader, TextStore& store);

  QMenu* recent() const { return recent_; }
  QMenu* encodings() const { return encodings_; }

  // What an entry of the list says: the file's name and how far it was read.
  static QString EntryText(const ProgressEntry& entry, bool exists);

 private:
  void FillRecent();
  void FillEncodings();
  void ChooseEncoding(const std::string& encoding);

  Resume& resume_;
  Reader& reader_;
  TextStore& store_;
  QMenu* recent_ = nullptr;
  QMenu* encodings_ = nullptr;
};

// The name an encoding goes by in the menu.
QString EncodingLabel(const std::string& name);

}  // namespace towari::shell
