// background_load.h: loads that run beside the event loop, with their
// progress shown over the path box and Esc to stop them.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "towari/reader.h"
#include "towari/text_store.h"

class QProgressBar;
class QShortcut;
class QTimer;
class QWidget;

namespace towari::shell {

// The store's text changes only on the window's thread, when a load is
// done: the display step and the reader never see a text half loaded, and
// until then the old text stays shown. A load begun while another runs
// stops that one; only the newest is taken. A store whose loads do not
// split loads in place, as before.
//
// The chapters come with the text: the store finds them while it numbers
// the lines on the load's threads, so the chapter keys and the table of
// contents work as soon as the text shows.
class BackgroundLoad final : public QObject, public TextLoader {
 public:
  // How long a load runs unseen before its bar is shown.
  static constexpr int kShowAfterMs = 500;

  // `over`: the control the bar covers while it is shown; its window takes
  // Esc as the stop.
  BackgroundLoad(TextStore& store, Reader& reader, QWidget* over);
  ~BackgroundLoad() override;  // stops and waits for what still runs

  void Load(const std::string& path, std::optional<int> line) override;
  void Cancel();
  bool Running() const { return current_ != nullptr; }
  // Told of each load taken to its end (stopped ones too), after the reader.
  using Done = std::function<void(const std::string& path, const LoadResult& result)>;
  void OnDone(Done done) { done_ = std::move(done); }
  QProgressBar* bar() const { return bar_; }

 private:
  struct Job;
  void Finished(const std::shared_ptr<Job>& job);
  // After a load that took: the chapters of the store's new text.
  void FindChapters();
  void ShowProgress();

  TextStore& store_;
  Reader& reader_;
  QProgressBar* bar_ = nullptr;
  QShortcut* stop_ = nullptr;
  QTimer* show_timer_ = nullptr;  // the bar's delay, then its updates
  Done done_;
  std::shared_ptr<Job> current_;
  std::vector<std::shared_ptr<Job>> jobs_;  // every thread not yet joined
};

}  // namespace towari::shell
