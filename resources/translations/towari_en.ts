<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>BackgroundLoad</name>
    <message>
        <source>読み込み中… %p%（Esc で中止）</source>
        <translation>Loading… %p% (Esc to stop)</translation>
    </message>
    <message>
        <source>Esc キーで読み込みを中止します。前のテキストはそのまま残ります。</source>
        <translation>Esc stops the load. The text shown before stays.</translation>
    </message>
</context>
<context>
    <name>FindBox</name>
    <message>
        <source>検索 - トワリ</source>
        <translation>Find - トワリ</translation>
    </message>
    <message>
        <source>検索する文字列(&amp;N):</source>
        <translation>Fi&amp;nd what:</translation>
    </message>
    <message>
        <source>次を検索(&amp;F)</source>
        <translation>&amp;Find Next</translation>
    </message>
    <message>
        <source>前を検索(&amp;B)</source>
        <translation>Find &amp;Back</translation>
    </message>
    <message>
        <source>大文字と小文字を区別する(&amp;C)</source>
        <translation>Match &amp;case</translation>
    </message>
    <message>
        <source>全角と半角を区別する(&amp;W)</source>
        <translation>Match full and half &amp;width</translation>
    </message>
    <message>
        <source>%1 行目</source>
        <translation>Line %1</translation>
    </message>
    <message>
        <source>末尾まで検索したので、先頭から続けました（%1 行目）</source>
        <translation>Reached the end, went on from the start (line %1)</translation>
    </message>
    <message>
        <source>先頭まで検索したので、末尾から続けました（%1 行目）</source>
        <translation>Reached the start, went on from the end (line %1)</translation>
    </message>
    <message>
        <source>「%1」は見つかりません</source>
        <translation>“%1” was not found</translation>
    </message>
    <message>
        <source>検索する文字列を入力してください</source>
        <translation>Type the text to find</translation>
    </message>
    <message>
        <source>この本文では検索できません</source>
        <translation>This text cannot be searched</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>ファイルが見つかりません。</source>
        <translation>The file is not there.</translation>
    </message>
    <message>
        <source>ファイルを読む権限がありません。</source>
        <translation>No permission to read the file.</translation>
    </message>
    <message>
        <source>フォルダーは読み込めません。</source>
        <translation>A folder cannot be loaded.</translation>
    </message>
    <message>
        <source>テキストファイルではありません。</source>
        <translation>It is not a text file.</translation>
    </message>
    <message>
        <source>ファイルが大きすぎます。</source>
        <translation>The file is too large.</translation>
    </message>
    <message>
        <source>ファイルを読み取れませんでした。</source>
        <translation>The file could not be read.</translation>
    </message>
    <message>
        <source>EPUB の本として読めません（中身が欠けているか壊れています）。</source>
        <translation>It is not a readable EPUB book (its contents are missing or broken).</translation>
    </message>
    <message>
        <source>EPUB の本 (*.epub)</source>
        <translation>EPUB books (*.epub)</translation>
    </message>
    <message>
        <source>すべてのファイル (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>DRM で保護された本は読めません。</source>
        <translation>The book is protected by DRM.</translation>
    </message>
    <message>
        <source>展開すると大きすぎます（合計 1 GiB、圧縮の 100 倍まで）。</source>
        <translation>It unpacks to too much (over 1 GiB in all, or 100 times its packed size).</translation>
    </message>
    <message>
        <source>EPUB の本を読む部品がインストールされていません。</source>
        <translation>EPUB support is not installed.</translation>
    </message>
    <message>
        <source>「%1」を読み込めませんでした: %2</source>
        <translation>Could not load “%1”: %2</translation>
    </message>
    <message>
        <source>「%1」のタイトルを書き換えられませんでした: 応答がないか、より高い権限で動いています。</source>
        <translation>Could not change the title of “%1”: it does not answer, or it runs with higher privileges.</translation>
    </message>
    <message>
        <source>メニュー</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>トワリの設定</source>
        <translation>トワリ</translation>
    </message>
    <message>
        <source>検索...</source>
        <translation>Find...</translation>
    </message>
    <message>
        <source>次を検索</source>
        <translation>Find Next</translation>
    </message>
    <message>
        <source>前を検索</source>
        <translation>Find Back</translation>
    </message>
    <message>
        <source>読み方とキーの設定...</source>
        <translation>Reading and Keys...</translation>
    </message>
    <message>
        <source>「%1」のキー %2: %3</source>
        <translation>Key %2 for “%1”: %3</translation>
    </message>
    <message>
        <source>設定を開く</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>トワリ: キー %1 は使えません</source>
        <translation>トワリ: key %1 cannot be used</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>右クリックメニューの「読み方とキーの設定...」で別のキーを選ぶか、そのキーを使っているプログラムの設定を変えてください。</source>
        <translation>Choose another key with “Reading and Keys...” in the right-click menu, or change the settings of the program that uses the key.</translation>
    </message>
    <message>
        <source>トワリ: 設定ファイル</source>
        <translation>トワリ: settings file</translation>
    </message>
    <message>
        <source>設定ファイルを読み取れなかったため、既定の設定で始めました。</source>
        <translation>The settings file could not be read, so the program started with the default settings.</translation>
    </message>
    <message>
        <source>読み取れなかったファイルは次の名前で残してあります:
%1</source>
        <translation>The file that could not be read was kept under this name:
%1</translation>
    </message>
    <message>
        <source>Wayland では X11 のプログラムのウィンドウだけを選べます</source>
        <translation>Under Wayland only the windows of X11 programs can be chosen</translation>
    </message>
    <message>
        <source>読み込みを中止しました。</source>
        <translation>The load was stopped.</translation>
    </message>
    <message>
        <source>通知領域（タスクトレイ）が見つからないため、ウィンドウを隠せません。</source>
        <translation>The window cannot hide: there is no notification area (system tray).</translation>
    </message>
    <message>
        <source>トワリ: 設定を保存できません</source>
        <translation>トワリ: the settings cannot be saved</translation>
    </message>
    <message>
        <source>変えた設定はこのまま使えますが、次に起動したときには残っていません。</source>
        <translation>The changed settings stay in use now, but will be gone at the next start.</translation>
    </message>
    <message>
        <source>Wayland のウィンドウとして動いているため、選べるのは Xwayland の X11 のプログラムのウィンドウだけで、X ディスプレイがなければ一つもありません。QT_QPA_PLATFORM=xcb で起動してください。</source>
        <translation>Running as a Wayland window, it can choose only the windows of X11 programs under Xwayland, and none without an X display. Start it with QT_QPA_PLATFORM=xcb.</translation>
    </message>
    <message>
        <source>Wayland のウィンドウは自分で手前に出られません。QT_QPA_PLATFORM=xcb で起動すると使えます。</source>
        <translation>A Wayland window cannot put itself on top. Started with QT_QPA_PLATFORM=xcb, it can.</translation>
    </message>
    <message>
        <source>目次...</source>
        <translation>Contents...</translation>
    </message>
    <message>
        <source>次の章</source>
        <translation>Next chapter</translation>
    </message>
    <message>
        <source>前の章</source>
        <translation>Previous chapter</translation>
    </message>
    <message>
        <source>ファイルがなくなりました。読み込んだテキストはそのまま読めます。</source>
        <translation>The file is gone. The text loaded stays, and can still be read.</translation>
    </message>
</context>
<context>
    <name>RecentMenu</name>
    <message>
        <source>最近開いたファイル</source>
        <translation>Recent files</translation>
    </message>
    <message>
        <source>文字コードを指定して開き直す</source>
        <translation>Reopen with encoding</translation>
    </message>
    <message>
        <source>%1（見つかりません）</source>
        <translation>%1 (not found)</translation>
    </message>
    <message>
        <source>%1&#x3000;%2%</source>
        <translation>%1  %2%</translation>
    </message>
    <message>
        <source>一覧から削除</source>
        <translation>Remove from the list</translation>
    </message>
    <message>
        <source>（まだありません）</source>
        <translation>(none yet)</translation>
    </message>
    <message>
        <source>自動判別</source>
        <translation>Detect automatically</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>読み方</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>続きから読む</source>
        <translation>Resume where I left off</translation>
    </message>
    <message>
        <source>前に読んだファイルは、読んでいた行から開きます。起動したときは前のファイルを開き、自動スクロールの秒数・常に手前に表示・ウィンドウの位置も前のとおりにします。</source>
        <translation>A file read before opens at the line you reached. At start the last file opens, with the seconds of the automatic scroll, always on top and the window’s place as they were.</translation>
    </message>
    <message>
        <source>一行の幅(&amp;W):</source>
        <translation>Line &amp;width:</translation>
    </message>
    <message>
        <source> 桁</source>
        <translation> columns</translation>
    </message>
    <message>
        <source>（既定 %1 桁）</source>
        <translation>(default %1)</translation>
    </message>
    <message>
        <source>タイトルバーに入りきる幅にすると、行の終わりまで読めます</source>
        <translation>A width that fits the title bar lets you read each line to its end</translation>
    </message>
    <message>
        <source>グローバルキー（ほかのウィンドウでも効くキー）</source>
        <translation>Global keys (they work in other windows too)</translation>
    </message>
    <message>
        <source>グローバルキーを使う</source>
        <translation>Use global keys</translation>
    </message>
    <message>
        <source>既定のキーに戻す(&amp;D)</source>
        <translation>&amp;Default keys</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Ctrl か Alt と組み合わせてください</source>
        <translation>Add Ctrl or Alt to it</translation>
    </message>
    <message>
        <source>このキーは使えません</source>
        <translation>This key cannot be used</translation>
    </message>
    <message>
        <source>使えます</source>
        <translation>Works</translation>
    </message>
    <message>
        <source>使えます（%1）</source>
        <translation>Works (%1)</translation>
    </message>
    <message>
        <source>ほかのプログラムが使っています</source>
        <translation>Another program holds it</translation>
    </message>
    <message>
        <source>このキーボードにないキーです</source>
        <translation>Not on this keyboard</translation>
    </message>
    <message>
        <source>ほかの操作と同じキーです</source>
        <translation>Same as another action’s</translation>
    </message>
    <message>
        <source>使えません</source>
        <translation>Not available</translation>
    </message>
    <message>
        <source>デスクトップの返事を待っています</source>
        <translation>Waiting for the desktop</translation>
    </message>
    <message>
        <source>デスクトップが受け付けませんでした</source>
        <translation>The desktop refused it</translation>
    </message>
    <message>
        <source>読み方とキーの設定 - トワリ</source>
        <translation>Reading and Keys - トワリ</translation>
    </message>
    <message>
        <source>青空文庫の注記を表示しない</source>
        <translation>Hide Aozora Bunko notation</translation>
    </message>
    <message>
        <source>ルビ・［＃…］の注記・記号の説明・底本の情報を除いて読みます。外字は文字で表示します。</source>
        <translation>Reads without ruby, [#…] notes, the notes on symbols and the source block; gaiji are shown as characters.</translation>
    </message>
</context>
<context>
    <name>SettingsFile</name>
    <message>
        <source>「%1」はシンボリックリンクです。</source>
        <translation>“%1” is a symbolic link.</translation>
    </message>
    <message>
        <source>「%1」は通常のファイルではありません。</source>
        <translation>“%1” is not a regular file.</translation>
    </message>
    <message>
        <source>「%1」は別のユーザーのファイルです。</source>
        <translation>“%1” belongs to another user.</translation>
    </message>
    <message>
        <source>「%1」はリンクです。</source>
        <translation>“%1” is a link.</translation>
    </message>
    <message>
        <source>「%1」に書き込めませんでした: 書き込みが許されていないか、空きがありません。</source>
        <translation>Could not write to “%1”: writing is not allowed, or there is no space left.</translation>
    </message>
    <message>
        <source>%1 設定はこのファイルに書き込みません。</source>
        <translation>%1 The settings are not written to this file.</translation>
    </message>
    <message>
        <source>「%1」を別のプログラムが書き込み中のため、書き込めませんでした。</source>
        <translation>Could not write to “%1”: another program is writing to it.</translation>
    </message>
    <message>
        <source>設定をレジストリに書き込めませんでした。</source>
        <translation>Could not write the settings to the registry.</translation>
    </message>
</context>
<context>
    <name>TocBox</name>
    <message>
        <source>目次 - トワリ</source>
        <translation>Contents - トワリ</translation>
    </message>
    <message>
        <source>目次（%1） - トワリ</source>
        <translation>Contents (%1) - トワリ</translation>
    </message>
    <message>
        <source>見出し</source>
        <translation>Heading</translation>
    </message>
    <message>
        <source>行</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>位置</source>
        <translation>Where</translation>
    </message>
    <message>
        <source>Enter かダブルクリックでその章へ移ります。</source>
        <translation>Enter or a double click goes to that chapter.</translation>
    </message>
    <message>
        <source>見出しはありません ・ %1% まで読みました</source>
        <translation>No headings · %1% read</translation>
    </message>
    <message>
        <source>最初の見出しの前 ・ %1% まで読みました</source>
        <translation>Before the first heading · %1% read</translation>
    </message>
    <message>
        <source>%1 ・ %2% まで読みました</source>
        <translation>%1 · %2% read</translation>
    </message>
</context>
<context>
    <name>accessible</name>
    <message>
        <source>行番号</source>
        <translation>Line number</translation>
    </message>
    <message>
        <source>表示する行の番号。上下の矢印キーとマウスのホイールで一行ずつ進みます。</source>
        <translation>The number of the line to show. The up and down arrow keys and the mouse wheel step one line at a time.</translation>
    </message>
    <message>
        <source>行番号のスクロールバー</source>
        <translation>Line number scroll bar</translation>
    </message>
    <message>
        <source>動かすと、その値の行を表示します。</source>
        <translation>Moved, it shows the line of its value.</translation>
    </message>
    <message>
        <source>元の大きさに戻す</source>
        <translation>Back to full size</translation>
    </message>
    <message>
        <source>縮小表示から元の大きさに戻します。</source>
        <translation>Brings the window back from the compact view to its full size.</translation>
    </message>
    <message>
        <source>タスクトレイ</source>
        <translation>To the tray</translation>
    </message>
    <message>
        <source>ウィンドウを隠して、通知領域のアイコンにします。</source>
        <translation>Hides the window behind an icon in the notification area.</translation>
    </message>
    <message>
        <source>トワリについて</source>
        <translation>About トワリ</translation>
    </message>
    <message>
        <source>読み込んだファイル。ファイルをここにドロップしても読み込めます。</source>
        <translation>The file loaded. A file dropped here is loaded too.</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>読み込むファイルを選びます。</source>
        <translation>Chooses a file to load.</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>下のリストの更新</source>
        <translation>Refresh the list below</translation>
    </message>
    <message>
        <source>選んだウィンドウのタイトルに、ファイルを一行ずつ表示します。</source>
        <translation>The chosen window’s title shows the file one line at a time.</translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>決めた秒数ごとに次の行を表示します。</source>
        <translation>Shows the next line every so many seconds.</translation>
    </message>
    <message>
        <source>自動スクロールの間隔（秒）</source>
        <translation>Auto scroll interval (seconds)</translation>
    </message>
    <message>
        <source>自動スクロール機能で次の行までの秒数。</source>
        <translation>The seconds until the next line in auto scroll.</translation>
    </message>
    <message>
        <source>このウィンドウをいつも他のウィンドウより手前に表示します。</source>
        <translation>Keeps this window above all other windows.</translation>
    </message>
    <message>
        <source>縮小表示</source>
        <translation>Compact view</translation>
    </message>
    <message>
        <source>ウィンドウを行番号の欄だけの大きさにします。</source>
        <translation>Shrinks the window to the line number box.</translation>
    </message>
</context>
<context>
    <name>core</name>
    <message>
        <source>次の行</source>
        <translation>Next line</translation>
    </message>
    <message>
        <source>次の章</source>
        <translation>Next chapter</translation>
    </message>
    <message>
        <source>前の章</source>
        <translation>Previous chapter</translation>
    </message>
    <message>
        <source>前の行</source>
        <translation>Previous line</translation>
    </message>
    <message>
        <source>隠す／戻す</source>
        <translation>Hide / show</translation>
    </message>
    <message>
        <source>自動スクロールの一時停止／再開</source>
        <translation>Pause / resume the automatic scroll</translation>
    </message>
    <message>
        <source>X サーバーにつながらないため、グローバルキーは使えません。</source>
        <translation>There are no global keys: the X server cannot be reached.</translation>
    </message>
    <message>
        <source>ホットキーを受けるウィンドウを作れないため、グローバルキーは使えません。</source>
        <translation>There are no global keys: the window that receives hot keys cannot be made.</translation>
    </message>
    <message>
        <source>このデスクトップ（Wayland）には XDG デスクトップポータルの GlobalShortcuts がないため、グローバルキーは使えません。</source>
        <translation>There are no global keys: this desktop (Wayland) has no GlobalShortcuts in its XDG desktop portal.</translation>
    </message>
    <message>
        <source>この環境ではグローバルキーを使えません。</source>
        <translation>There are no global keys here.</translation>
    </message>
</context>
<context>
    <name>frmAbout</name>
    <message>
        <source>ﾊﾞｰｼﾞｮﾝ情報</source>
        <translation>About</translation>
    </message>
    <message>
        <source>トワリ</source>
        <translation>トワリ</translation>
    </message>
    <message>
        <source>現時点ではｼｽﾃﾑ情報を使用できません</source>
        <translation>System Information is not available now</translation>
    </message>
</context>
<context>
    <name>layout</name>
    <message>
        <source>設</source>
        <translation>R</translation>
    </message>
    <message>
        <source>タスクトレイ</source>
        <translation>To the tray</translation>
    </message>
    <message>
        <source>トワリについて</source>
        <translation>About トワリ</translation>
    </message>
    <message>
        <source>読みたい（txt）ファイルの指定&#x3000;</source>
        <translation>The text (txt) file to read</translation>
    </message>
    <message>
        <source>参 照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>変更するウィンドウの選択</source>
        <translation>The window to write to</translation>
    </message>
    <message>
        <source>更&#x3000;&#x3000;&#x3000;新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>下のリストの更新</source>
        <translation>Refresh the list below</translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>自動スクロール機能</source>
        <translation>Auto scroll</translation>
    </message>
    <message>
        <source>（秒）</source>
        <translation>(s)</translation>
    </message>
    <message>
        <source>常に手前に表示する。</source>
        <translation>Always on top</translation>
    </message>
    <message>
        <source>縮&#x3000;小&#x3000;表&#x3000;示</source>
        <translation>Compact view</translation>
    </message>
    <message>
        <source>縮小表示</source>
        <translation>Compact view</translation>
    </message>
    <message>
        <source>V&#x3000;1.00</source>
        <translation>V 1.00</translation>
    </message>
    <message>
        <source>ｼｽﾃﾑ情報(&amp;S)...</source>
        <translation>&amp;System Info...</translation>
    </message>
</context>
</TS>
