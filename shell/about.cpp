// about.cpp: the About box, and its button that starts the system-information tool.
// SPDX-License-Identifier: MIT
#include "about.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "layout.h"

namespace towari::shell {
namespace {

// The same words as LICENSE and the package's copyright file.
constexpr char kAboutLicence[] = "Licence: MIT\nCopyright (c) 2026 The トワリ developers";

}  // namespace

frmAbout::frmAbout(Registry& registry, SysInfoHost& host, QWidget* parent)
    : QDialog(parent), registry_(registry), host_(host) {
  setObjectName("frmAbout");
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QCoreApplication::translate("frmAbout", "ﾊﾞｰｼﾞｮﾝ情報"));
  setFixedSize(Px(kAboutClientWidth), Px(kAboutClientHeight));
  move(Px(kAboutLeft), Px(kAboutTop));

  constexpr auto& t = kAboutControls;
  Image1 = MakeControl<QLabel>(this, ControlRow(t, "Image1"));
  Label1 = MakeControl<QLabel>(this, ControlRow(t, "Label1"));
  cmdSysInfo = MakeControl<QPushButton>(this, ControlRow(t, "cmdSysInfo"));
  cmdOK = MakeControl<QPushButton>(this, ControlRow(t, "cmdOK"));
  CheckControls(this, kAboutControls);
  Image1->setPixmap(QPixmap(QStringLiteral(":/banner.png")));
  // On the dialog, so that every control without a tooltip of its own shows it;
  // a tooltip leaves the fixed layout as it was.
  setToolTip(QString::fromUtf8(kAboutLicence));
  // Enter presses OK as the default button; Escape rejects, which closes too.
  cmdOK->setDefault(true);
  cmdOK->setAutoDefault(true);
  connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
  connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
  Form_Load();
}

void frmAbout::Form_Load() { setWindowTitle(QCoreApplication::translate("frmAbout", "トワリ")); }

void frmAbout::cmdOK_Click() { accept(); }

void frmAbout::cmdSysInfo_Click() { StartSysInfo(); }

void frmAbout::StartSysInfo() {
  if (towari::StartSysInfo(registry_, host_)) return;
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::translate("frmAbout", "トワリ"),
                  QCoreApplication::translate("frmAbout", "現時点ではｼｽﾃﾑ情報を使用できません"),
                  QMessageBox::Ok, this);
  box.setObjectName("SysInfoMessage");
  box.exec();
}

bool DesktopSysInfoHost::FileExists(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).isFile();
}

std::string DesktopSysInfoHost::FindProgram(const std::string& name) {
  return QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString();
}

bool DesktopSysInfoHost::Start(const std::string& program) {
  return QProcess::startDetached(QString::fromStdString(program), {});
}

}  // namespace towari::shell
