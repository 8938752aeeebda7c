// background_load.cpp: a load on a thread of its own, its text swapped into
// the store on the window's thread.
#include "background_load.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <system_error>
#include <thread>

namespace towari::shell {

struct BackgroundLoad::Job {
  std::string path;
  std::optional<int> line;
  LoadProgress progress;
  std::unique_ptr<PreparedText> prepared;  // the thread's, until it posts
  std::thread thread;
};

BackgroundLoad::BackgroundLoad(TextStore& store, Reader& reader, QWidget* over)
    : store_(store), reader_(reader) {
  // Over the path box, in its place: no control of the window moves.
  bar_ = new QProgressBar(over->parentWidget());
  bar_->setObjectName("LoadProgress");
  bar_->setGeometry(over->geometry());
  bar_->setRange(0, 1000);
  bar_->setTextVisible(true);
  bar_->setFormat(QCoreApplication::translate("BackgroundLoad", "読み込み中… %p%（Esc で中止）"));
  bar_->setToolTip(QCoreApplication::translate(
      "BackgroundLoad", "Esc キーで読み込みを中止します。前のテキストはそのまま残ります。"));
  bar_->hide();
  stop_ = new QShortcut(QKeySequence(Qt::Key_Escape), over->window());
  stop_->setContext(Qt::WindowShortcut);
  stop_->setEnabled(false);
  connect(stop_, &QShortcut::activated, this, &BackgroundLoad::Cancel);
  show_timer_ = new QTimer(this);
  connect(show_timer_, &QTimer::timeout, this, &BackgroundLoad::ShowProgress);
}

BackgroundLoad::~BackgroundLoad() {
  for (const auto& job : jobs_) job->progress.cancel = true;
  for (const auto& job : jobs_) {
    if (job->thread.joinable()) job->thread.join();
  }
}

void BackgroundLoad::Load(const std::string& path, std::optional<int> line) {
  if (!store_.LoadsApart()) {
    const LoadResult result = reader_.ShowLoaded(path, line, store_.LoadFile(path));
    if (result.ok()) FindChapters();
    return;
  }
  if (current_) current_->progress.cancel = true;  // replaced: its text is not wanted
  auto job = std::make_shared<Job>();
  job->path = path;
  job->line = line;
  current_ = job;
  jobs_.push_back(job);
  try {
    job->thread = std::thread([this, job] {
      job->prepared = store_.Prepare(job->path, job->progress);
      // Dropped unrun if this object has gone; the destructor joined us.
      QMetaObject::invokeMethod(this, [this, job] { Finished(job); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {  // no thread to be had: here, then
    job->prepared = store_.Prepare(job->path, job->progress);
    Finished(job);
    return;
  }
  stop_->setEnabled(true);
  if (!bar_->isVisible()) show_timer_->start(kShowAfterMs);
}

void BackgroundLoad::Cancel() {
  if (current_) current_->progress.cancel = true;
}

void BackgroundLoad::Finished(const std::shared_ptr<Job>& job) {
  if (job->thread.joinable()) job->thread.join();
  jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
  if (job != current_) return;  // replaced by a newer load
  current_.reset();
  show_timer_->stop();
  bar_->hide();
  stop_->setEnabled(false);
  LoadResult result =
      job->progress.cancel ? LoadResult{LoadError::Cancelled, {}} : store_.Adopt(std::move(job->prepared));
  reader_.ShowLoaded(job->path, job->line, result);
  if (result.ok()) FindChapters();
  if (done_) done_(job->path, result);
}

void BackgroundLoad::ShowProgress() {
  if (!current_) return;
  const std::uint64_t total = current_->progress.total;
  const std::uint64_t done = std::min<std::uint64_t>(current_->progress.done, total);
  if (total == 0) {
    bar_->setRange(0, 0);  // not known yet: a bar that only moves
  } else {
    bar_->setRange(0, 1000);
    bar_->setValue(static_cast<int>(done * 1000 / total));
  }
  if (!bar_->isVisible()) {
    bar_->show();
    bar_->raise();
    show_timer_->start(100);
  }
}

void BackgroundLoad::FindChapters() {
  // Before any event is handled: no key meets a text whose chapters are
  // not known. The store has them from the load; one that has not finds
  // them here.
  if (TextNavigation* nav = store_.Navigation()) {
    reader_.SetChapters(ChapterMarksOf(*nav, store_.GetLineCount()));
  }
}

}  // namespace towari::shell
