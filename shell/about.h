// about.h: the About box, with the road to the system-information tool.
#pragma once

#include <QDialog>

#include "towari/sysinfo.h"

class QLabel;
class QPushButton;

namespace towari::shell {

class frmAbout final : public QDialog {
 public:
  frmAbout(Registry& registry, SysInfoHost& host, QWidget* parent = nullptr);

  void Form_Load();
  void cmdOK_Click();
  void cmdSysInfo_Click();
  void StartSysInfo();

 private:
  Registry& registry_;
  SysInfoHost& host_;
  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* cmdSysInfo = nullptr;
  QPushButton* cmdOK = nullptr;
};

// Starts programs found on PATH, directly and with no shell.
class DesktopSysInfoHost final : public SysInfoHost {
 public:
  bool FileExists(const std::string& path) override;
  std::string FindProgram(const std::string& name) override;
  bool Start(const std::string& program) override;
};

}  // namespace towari::shell
