// command_line.cpp: the program's options parsed beside Qt's own, and its help text.
#include "command_line.h"

#include <QCommandLineParser>

namespace towari::shell {
namespace {

// The options QGuiApplication and QApplication take for themselves; they stay
// in argv for Qt and out of the help text.
constexpr const char* kQtOptionsWithValue[] = {
    "style", "stylesheet", "qmljsdebugger", "platformpluginpath", "platformtheme",
    "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
    "geometry", "title", "icon", "name", "dialogs", "fontengine",
};
// Declared without a value name below, so the parser takes nothing after them. A name moved here
// from the list above would leave its value behind as a FILE, and one moved the other way would
// swallow the next argument.
constexpr const char* kQtFlags[] = {"widgetcount", "reverse", "sync", "nograb", "dograb"};

// A fixed word rather than Qt's application name, since the messages here can be built before an
// application object exists.
QString ProgramName() { return QStringLiteral("towari"); }

// Appended straight after an error sentence; the opening full-width bracket serves as the
// separator. One arg() fills both places of %1.
QString SeeHelp() {
  return QStringLiteral("（%1 --help で使い方を表示します / see %1 --help）").arg(ProgramName());
}

// An option as it is written: -l, --line.
QString Written(const QString& name) {
  // The length of the name decides: "l" becomes -l, "line" becomes --line. An option typed as -foo
  // is therefore reported as --foo, which the parser treats as the same.
  return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Why parse() failed, in our own words: Qt's are English only.
QString ParseError(const QCommandLineParser& parser, const QStringList& arguments,
                   const QStringList& with_value) {
  // Unknown names are looked for first, so they win when a value is missing as well. Only the
  // first one is reported.
  if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
    const QString name = Written(unknown.front());
    return QStringLiteral("%1: %2 というオプションはありません / unknown option %2").arg(ProgramName(), name);
  }
  // The other failure: an option that takes a value ends the command line.
  QString last = arguments.size() > 1 ? arguments.back() : QString();
  while (last.startsWith(QLatin1Char('-'))) last.remove(0, 1);
  // The dashes are gone by now, so -l, -line and --line all match the bare names in the list.
  // Anything else, an empty string included, falls through to the general message.
  if (with_value.contains(last)) {
    const QString name = Written(last);
    return QStringLiteral("%1: %2 には値を続けてください / %2 needs a value").arg(ProgramName(), name);
  }
  return QStringLiteral("%1: コマンドラインを読めません / cannot read the command line").arg(ProgramName());
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // Qt's own options are single-dash words (-platform xcb), and so are ours.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QStringLiteral(
      "テキストファイルを一行ずつ、ほかのプログラムのウィンドウのタイトルに表示します。\n"
      "Shows a text file one line at a time in another program's window title."));
  const QCommandLineOption help(
#ifdef _WIN32
      {QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help")},
#else
      {QStringLiteral("h"), QStringLiteral("help")},
#endif
      QStringLiteral("この説明を表示します / show this help"));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("版を表示します / show the version"));
  parser.addOption(help);
  parser.addOption(version);
  const QCommandLineOption display(
      QStringLiteral("display"),
      QStringLiteral("使う X ディスプレイ（例 :0）/ the X display to use, e.g. :0"),
      QStringLiteral("name"));
  parser.addOption(display);
  const QCommandLineOption line(
      {QStringLiteral("l"), QStringLiteral("line")},
      QStringLiteral("FILE をこの行から表示します / start FILE at line N"), QStringLiteral("N"));
  parser.addOption(line);
  // Qt's option too, but kept out of the table because its value is read back at the end.
  QCommandLineOption platform(QStringLiteral("platform"), QString(), QStringLiteral("name"));
  platform.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(platform);
  // An option not declared makes parse() fail, so Qt's must be known here too. The value name
  // makes the parser take the next argument: in "-style fusion a.txt" the file is a.txt, not
  // fusion.
  for (const char* name : kQtOptionsWithValue) {
    QCommandLineOption o(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }
  for (const char* name : kQtFlags) {
    QCommandLineOption o(QString::fromLatin1(name));
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(o);
  }
  // This only feeds the help text; the parser accepts any number of files, and the extra ones are
  // dealt with below.
  parser.addPositionalArgument(
      QStringLiteral("FILE"),
      QStringLiteral("始めに読み込むテキストファイル / a text file to load at start"),
      QStringLiteral("[FILE]"));

  CommandLine result;
  if (!parser.parse(arguments)) {
    // Each option that takes a value has to be in this list. One left out still fails to parse
    // without its value, but gets only the general message.
    QStringList with_value = display.names() + line.names() + platform.names();
    for (const char* name : kQtOptionsWithValue) with_value << QString::fromLatin1(name);
    result.action = CommandLine::Action::Error;
    result.text = ParseError(parser, arguments, with_value) + SeeHelp();
    return result;
  }
  if (parser.isSet(help)) {
    result.action = CommandLine::Action::Help;
    result.text = parser.helpText();
    // Without an application object Qt cannot name the program.
    result.text.replace(QStringLiteral("<executable_name>"), ProgramName());
    return result;
  }
  if (parser.isSet(version)) {
    result.action = CommandLine::Action::Version;
    // TOWARI_VERSION has to be a string literal, as it is joined to its neighbours at compile
    // time.
    result.text = ProgramName() + QStringLiteral(" " TOWARI_VERSION "\n");
    return result;
  }
  if (parser.isSet(line)) {
    bool ok = false;
    const int n = parser.value(line).toInt(&ok);
    // toInt() clears ok for "abc", "3.5" and numbers too big for an int; 0 and -5 convert and are
    // caught by the second test. If the option is repeated, value() gives the last one.
    if (!ok || n < 1) {
      result.action = CommandLine::Action::Error;
      result.text = QStringLiteral(
                        "%1: --line には 1 以上の整数を指定してください: %2 / --line needs a whole "
                        "number of 1 or more")
                        .arg(ProgramName(), parser.value(line)) + SeeHelp();
      return result;
    }
    result.line = n;
  }
  result.files = parser.positionalArguments();
  // Starts at the second file: "a.txt b.txt c.txt" gives two notes, and with one file or none the
  // loop does not run. The notes leave the action as it is.
  for (qsizetype i = 1; i < result.files.size(); ++i) {
    result.notes << QStringLiteral("%1: 読み込むのは一つ目のファイルだけです。「%2」は読み込みません / "
                                   "only the first FILE is read; %2 is left out")
                        .arg(ProgramName(), result.files[i]);
  }
  // Both are empty when the option was not given.
  result.display = parser.value(display);
  result.platform = parser.value(platform);
  return result;
}

// A named display comes first, even in a Wayland session; the flag matters only when the name is
// empty.
QString NoDisplayMessage(const QString& display, bool wayland) {
  if (!display.isEmpty()) {
    // A display was named: the name, or that display, is what to look at.
    return QStringLiteral("%1: X ディスプレイ %2 を開けません。そこに X サーバーがないか、接続を断られました。"
                          "DISPLAY か --display の名前を確かめてください / cannot open X display %2: no X "
                          "server answers there, or it refused the connection; check the name in "
                          "DISPLAY or --display")
        .arg(ProgramName(), display);
  }
  if (wayland) {
    return QStringLiteral("%1: この Wayland のセッションには X ディスプレイ（Xwayland）がありません。"
                          "トワリは Xwayland の上で X11 のプログラムのウィンドウを扱います: デスクトップの "
                          "Xwayland を有効にするか、その名前を DISPLAY か --display で指定してください / "
                          "this Wayland session has no X display (Xwayland); towari works on Xwayland, "
                          "with the windows of X11 programs: turn Xwayland on in the desktop, or name "
                          "its display with DISPLAY or --display")
        .arg(ProgramName());
  }
  return QStringLiteral("%1: X ディスプレイを開けません。DISPLAY=:0 または --display :0 で指定してください / "
                        "cannot open an X display: name one with DISPLAY=:0 or --display :0")
      .arg(ProgramName());
}

// Returns an empty string for None, so there is nothing to print after a load that worked. An
// error without a case here would leave the reason blank in both languages.
QString LoadFailureMessage(const QString& path, LoadError error) {
  QString ja, en;
  switch (error) {
    case LoadError::None: return {};
    case LoadError::NotFound: ja = QStringLiteral("ファイルが見つかりません"); en = QStringLiteral("no such file"); break;
    case LoadError::AccessDenied: ja = QStringLiteral("ファイルを読む権限がありません"); en = QStringLiteral("permission denied"); break;
    case LoadError::IsDirectory: ja = QStringLiteral("フォルダーは読み込めません"); en = QStringLiteral("it is a folder"); break;
    case LoadError::NotText: ja = QStringLiteral("テキストファイルではありません"); en = QStringLiteral("not a text file"); break;
    case LoadError::TooLarge: ja = QStringLiteral("ファイルが大きすぎます"); en = QStringLiteral("too large"); break;
    case LoadError::ReadFailed: ja = QStringLiteral("ファイルを読み取れませんでした"); en = QStringLiteral("it could not be read"); break;
    case LoadError::Cancelled: ja = QStringLiteral("読み込みを中止しました"); en = QStringLiteral("the load was stopped"); break;
    case LoadError::NotABook: ja = QStringLiteral("EPUB の本として読めません（中身が欠けているか壊れています）"); en = QStringLiteral("not a readable EPUB book (its contents are missing or broken)"); break;
    case LoadError::Protected: ja = QStringLiteral("DRM で保護された本は読めません"); en = QStringLiteral("the book is protected by DRM"); break;
    case LoadError::TooLargeUnpacked: ja = QStringLiteral("展開すると大きすぎます（合計 1 GiB、圧縮の 100 倍まで）"); en = QStringLiteral("it unpacks to too much (over 1 GiB in all, or 100 times its packed size)"); break;
    case LoadError::NoBookReader: ja = QStringLiteral("EPUB の本を読む部品がインストールされていません"); en = QStringLiteral("EPUB support is not installed"); break;
  }
  // Standard input arrives as a marker in place of a path, and each half of the message needs its
  // own word for it.
  const QString name = path == QLatin1String(kStandardInput) ? QStringLiteral("標準入力") : path;
  const QString name_en = path == QLatin1String(kStandardInput) ? QStringLiteral("standard input") : path;
  // All five are filled in one pass, so a path containing "%3" is shown as it is; chained arg()
  // calls would replace it.
  return QStringLiteral("%1: 「%2」を読み込めませんでした: %3 / cannot read %4: %5")
      .arg(ProgramName(), name, ja, name_en, en);
}

QString LineUnusedMessage(int line) {
  // Chained because the number needs its own overload of arg(). That is harmless here, as the
  // program's name holds no percent sign.
  return QStringLiteral("%1: --line %2 を使うファイルがありません（FILE を続けてください） / --line %2: "
                        "there is no FILE to start at that line")
      .arg(ProgramName())
      .arg(line);
}

QString WriteFailureMessage(const QString& why) {
  // One call for both texts, so a percent sign in the reason is left alone.
  return QStringLiteral("%1: 書き出せません: %2 / write error: %2").arg(ProgramName(), why);
}

}  // namespace towari::shell
