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
// These take no value, so they are declared without a value name: in "-reverse notes.txt" the
// second word stays FILE, while in "-style fusion" the parser takes "fusion" as the option's
// value.
constexpr const char* kQtFlags[] = {"widgetcount", "reverse", "sync", "nograb", "dograb"};

QString ProgramName() { return QStringLiteral("towari"); }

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
  // With single-dash words read as long options, "-l 12" and "--line=12" work, but "-l12" is
  // looked up as an option named "l12" and ends as a parse error.
  const QCommandLineOption line(
      {QStringLiteral("l"), QStringLiteral("line")},
      QStringLiteral("FILE をこの行から表示します / start FILE at line N"), QStringLiteral("N"));
  parser.addOption(line);
  // Declared apart from the list of Qt options because its value is read back into the result
  // below.
  QCommandLineOption platform(QStringLiteral("platform"), QString(), QStringLiteral("name"));
  platform.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(platform);
  // Each Qt option must be known here, or parse() would fail on it as unknown. The value name
  // makes the parser take the next word too, which would otherwise be counted as FILE.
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
  parser.addPositionalArgument(
      QStringLiteral("FILE"),
      QStringLiteral("始めに読み込むテキストファイル / a text file to load at start"),
      QStringLiteral("[FILE]"));

  CommandLine result;
  // parse() only reports success or failure. process() would print and exit by itself, and it
  // needs an application object.
  if (!parser.parse(arguments)) {
    result.action = CommandLine::Action::Error;
    result.text = QStringLiteral("%1: %2（%1 --help で使い方を表示します / see %1 --help）")
                      .arg(ProgramName(), parser.errorText());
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
    // The literals are joined at compile time, so TOWARI_VERSION has to be a macro that expands to
    // a string literal.
    result.text = ProgramName() + QStringLiteral(" " TOWARI_VERSION "\n");
    return result;
  }
  if (parser.isSet(line)) {
    bool ok = false;
    // toInt() clears ok for "", "3x" or a number too large for int. "0" and "-4" convert well and
    // are caught by the range test instead.
    const int n = parser.value(line).toInt(&ok);
    if (!ok || n < 1) {
      result.action = CommandLine::Action::Error;
      result.text = QStringLiteral(
                        "%1: --line には 1 以上の整数を指定してください: %2 / --line needs a whole "
                        "number of 1 or more（%1 --help で使い方を表示します / see %1 --help）")
                        .arg(ProgramName(), parser.value(line));
      return result;
    }
    result.line = n;
  }
  // Every positional argument is kept, though the help text shows a single FILE.
  result.files = parser.positionalArguments();
  result.display = parser.value(display);
  result.platform = parser.value(platform);
  return result;
}

// Each language's half is built first, then both go in with one arg() call, which does not expand
// placeholders inside the inserted text: a display name containing "%3" comes out as typed.
QString NoDisplayMessage(const QString& display) {
  const QString ja = display.isEmpty()
                         ? QStringLiteral("X ディスプレイを開けません")
                         : QStringLiteral("X ディスプレイ %1 を開けません").arg(display);
  const QString en = display.isEmpty()
                         ? QStringLiteral("cannot open an X display")
                         : QStringLiteral("cannot open X display %1").arg(display);
  return QStringLiteral("%1: %2。DISPLAY=:0 または --display :0 で指定してください / %3: "
                        "name one with DISPLAY=:0 or --display :0")
      .arg(ProgramName(), ja, en);
}

}  // namespace towari::shell
