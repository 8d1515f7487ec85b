<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>CMainFrame</name>
    <message>
        <source>Ctrl+O で画像を開く・右クリックでメニュー・F1 でキー一覧</source>
        <translation>Ctrl+O opens a picture · right-click for the menu · F1 lists the keys</translation>
    </message>
    <message>
        <source>追跡: 正確</source>
        <translation>Tracking: exact</translation>
    </message>
    <message>
        <source>追跡: 追従</source>
        <translation>Tracking: follow</translation>
    </message>
    <message>
        <source>追跡: 追従・見失いました</source>
        <translation>Tracking: follow, paper lost</translation>
    </message>
    <message>
        <source>ロック中</source>
        <translation>Locked</translation>
    </message>
    <message>
        <source>録画中</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>仮想カメラの出力先(&amp;O)</source>
        <translation>Virtual camera &amp;target</translation>
    </message>
    <message>
        <source>録画を保存しました: %1</source>
        <translation>Recording saved: %1</translation>
    </message>
    <message>
        <source>保存しました: %1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>一時停止</source>
        <translation>Frozen</translation>
    </message>
    <message>
        <source>カメラが止まりました</source>
        <translation>The camera stopped</translation>
    </message>
    <message>
        <source>フレームを復号できません</source>
        <translation>Its frames cannot be decoded</translation>
    </message>
    <message>
        <source>処理中…</source>
        <translation>Working…</translation>
    </message>
    <message>
        <source>設定を保存できませんでした: %1</source>
        <translation>The settings could not be saved: %1</translation>
    </message>
    <message>
        <source>正確な追跡はこの映像に追いつけません。追従 (Ctrl+Shift+F) なら追いつけます</source>
        <translation>Exact tracking cannot keep pace with this picture; follow (Ctrl+Shift+F) can.</translation>
    </message>
    <message>
        <source>前回の画像を開けません: %1</source>
        <translation>Cannot open the last picture again: %1</translation>
    </message>
</context>
<context>
    <name>CChildView</name>
    <message>
        <source>この形は折り返しになります</source>
        <translation>This shape would fold over</translation>
    </message>
    <message>
        <source>カメラ</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>画像</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>重ね画像表示・非表示</source>
        <translation>Show/Hide Overlay</translation>
    </message>
    <message>
        <source>パラメータ　リセット</source>
        <translation>Reset Parameters</translation>
    </message>
    <message>
        <source>追跡</source>
        <translation>Tracking</translation>
    </message>
    <message>
        <source>画像保存</source>
        <translation>Save Picture</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>表示されない</source>
        <translation>(not shown)</translation>
    </message>
    <message>
        <source>不透明度 %1%  倍率 %2  角度 %3°</source>
        <translation>Opacity %1%  Zoom %2  Angle %3°</translation>
    </message>
    <message>
        <source>ロック中</source>
        <translation>Locked</translation>
    </message>
</context>
<context>
    <name>CaptureMenus</name>
    <message>
        <source>動画ファイルを開く…</source>
        <translation>Open Video File…</translation>
    </message>
    <message>
        <source>カメラ選択(&amp;D)</source>
        <translation>Camera &amp;Device</translation>
    </message>
    <message>
        <source>形式(&amp;F)</source>
        <translation>&amp;Format</translation>
    </message>
    <message>
        <source> (既定)</source>
        <translation> (default)</translation>
    </message>
    <message>
        <source>なし</source>
        <translation>None</translation>
    </message>
    <message>
        <source>テストパターン</source>
        <translation>Test Pattern</translation>
    </message>
</context>
<context>
    <name>CAboutDlg</name>
    <message>
        <source>バージョン情報</source>
        <translation>About Mirasoku</translation>
    </message>
</context>
<context>
    <name>QtDialogs</name>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>
このファイルは存在しません。
作成しますか?</source>
        <translation>
This file does not exist.
Create it?</translation>
    </message>
    <message>
        <source>%1 は %2 へのリンクです。</source>
        <translation>%1 is a link to %2.</translation>
    </message>
    <message>
        <source>%1 は既に存在します。
置き換えますか?</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
</context>
<context>
    <name>FrameOutputs</name>
    <message>
        <source>録画するカメラ映像がありません</source>
        <translation>There is no camera picture to record</translation>
    </message>
    <message>
        <source>録画を始められません</source>
        <translation>The recording cannot start</translation>
    </message>
    <message>
        <source>仮想カメラを始められません</source>
        <translation>The virtual camera cannot start</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>録画の保存先 %s に書き込めません。</source>
        <translation>Cannot write to the recording folder %s.</translation>
    </message>
    <message>
        <source>録画に必要な GStreamer の要素 %s がありません。パッケージ %s を入れてください。</source>
        <translation>The GStreamer element %s needed for recording is missing. Install the package %s.</translation>
    </message>
    <message>
        <source>ディスクがいっぱいになったため録画を止めました。%s は止めたところまで再生できます。</source>
        <translation>The disk is full, so the recording stopped. %s plays up to where it stopped.</translation>
    </message>
    <message>
        <source>録画を続けられなくなりました: %s
%s は止めたところまで再生できます。</source>
        <translation>The recording could not go on: %s
%s plays up to where it stopped.</translation>
    </message>
    <message>
        <source>仮想カメラに必要な GStreamer の要素 %s がありません。パッケージ %s を入れてください。</source>
        <translation>The GStreamer element %s needed for the virtual camera is missing. Install the package %s.</translation>
    </message>
    <message>
        <source>仮想カメラを使えません: %s</source>
        <translation>The virtual camera cannot be used: %s</translation>
    </message>
    <message>
        <source>動画として再生できません</source>
        <translation>Cannot be played as a video</translation>
    </message>
    <message>
        <source>そのファイルまたはデバイスはありません</source>
        <translation>No such file or device</translation>
    </message>
    <message>
        <source>フォルダはカメラとして使えません</source>
        <translation>A folder cannot be used as the camera</translation>
    </message>
    <message>
        <source>デバイス番号でもファイルでもありません</source>
        <translation>Neither a device index nor a file</translation>
    </message>
    <message>
        <source>DVデコーダの設定失敗</source>
        <translation>Setting up the DV decoder failed</translation>
    </message>
    <message>
        <source>カメラデバイスが設定できません</source>
        <translation>The camera device cannot be set up</translation>
    </message>
    <message>
        <source>カメラ映像がありません</source>
        <translation>No camera picture</translation>
    </message>
    <message>
        <source>画面に合わせるには F キー</source>
        <translation>Press F to fit the picture to the view</translation>
    </message>
    <message>
        <source>キャプチャグラフの接続失敗</source>
        <translation>Connecting the capture graph failed</translation>
    </message>
    <message>
        <source>キャプチャフィルタの作成失敗</source>
        <translation>Creating the capture filter failed</translation>
    </message>
    <message>
        <source>キャプチャフィルタの追加失敗</source>
        <translation>Adding the capture filter failed</translation>
    </message>
    <message>
        <source>グラバIFの取得失敗</source>
        <translation>Getting the grabber interface failed</translation>
    </message>
    <message>
        <source>グラバフィルタの作成失敗</source>
        <translation>Creating the grabber filter failed</translation>
    </message>
    <message>
        <source>グラバフィルタの設定失敗</source>
        <translation>Setting up the grabber filter failed</translation>
    </message>
    <message>
        <source>デバイス列挙子の作成失敗</source>
        <translation>Creating the device enumerator failed</translation>
    </message>
    <message>
        <source>ビデオキャプチャデバイスが存在しません</source>
        <translation>No video capture device exists</translation>
    </message>
    <message>
        <source>フィルタグラフの作成失敗</source>
        <translation>Creating the filter graph failed</translation>
    </message>
    <message>
        <source>フィルタグラフの構築失敗</source>
        <translation>Building the filter graph failed</translation>
    </message>
    <message>
        <source>フィルタグラフ実行失敗</source>
        <translation>Running the filter graph failed</translation>
    </message>
    <message>
        <source>メディアコントロールIFの取得失敗</source>
        <translation>Getting the media control interface failed</translation>
    </message>
    <message>
        <source>レンダリングフィルタの接続失敗</source>
        <translation>Connecting the rendering filter failed</translation>
    </message>
    <message>
        <source>作業領域の確保に失敗しました</source>
        <translation>Reserving the work area failed</translation>
    </message>
    <message>
        <source>保存しました</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>保存失敗</source>
        <translation>Saving failed</translation>
    </message>
    <message>
        <source>拡張子から画像の種類が分からないため保存できません</source>
        <translation>Cannot save: the picture type of this extension is unknown</translation>
    </message>
    <message>
        <source>リンク先が他のユーザーのファイルのため保存できません</source>
        <translation>Cannot save: the link leads to a file of another user</translation>
    </message>
    <message>
        <source>リンク先がシステムのフォルダにあるため保存できません</source>
        <translation>Cannot save: the link leads into a system folder</translation>
    </message>
    <message>
        <source>実行失敗</source>
        <translation>Running failed</translation>
    </message>
    <message>
        <source>構築失敗</source>
        <translation>Building failed</translation>
    </message>
    <message>
        <source>画像領域の確保に失敗</source>
        <translation>Reserving the image area failed</translation>
    </message>
    <message>
        <source>映像が終わりました</source>
        <translation>The stream ended</translation>
    </message>
    <message>
        <source>映像の新しい形式に合わせられません</source>
        <translation>The stream's new format cannot be taken</translation>
    </message>
    <message>
        <source>動画を最初から再生できません</source>
        <translation>The video cannot be played from its start again</translation>
    </message>
    <message>
        <source>動画から映像が来ません</source>
        <translation>The video gives no pictures</translation>
    </message>
    <message>
        <source>追跡画像用領域の確保に失敗しました</source>
        <translation>Reserving the area for the tracking picture failed</translation>
    </message>
    <message>
        <source>重ねる画像がありません</source>
        <translation>No picture to lay over</translation>
    </message>
    <message>
        <source>重ね画像の作成失敗</source>
        <translation>Creating the overlay picture failed</translation>
    </message>
    <message>
        <source>クリップボードに画像がありません</source>
        <translation>The clipboard holds no picture</translation>
    </message>
    <message>
        <source>重ね画像の更新に失敗しました</source>
        <translation>Updating the overlay picture failed</translation>
    </message>
    <message>
        <source>すべての画像</source>
        <translation>All Pictures</translation>
    </message>
    <message>
        <source>その他</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>アイコンの形式は 256×256 ピクセルまでのため保存できません</source>
        <translation>Cannot save: icon files hold at most 256×256 pixels</translation>
    </message>
    <message>
        <source>WBMP の形式ではこの大きさを正しく書けないため保存できません</source>
        <translation>Cannot save: WBMP files of this size would be written wrongly</translation>
    </message>
    <message>
        <source>ICNS の形式は 16〜1024 ピクセルの 2 のべき乗の正方形のみのため保存できません</source>
        <translation>Cannot save: ICNS files hold only squares of 16 to 1024 pixels whose side is a power of two</translation>
    </message>
    <message>
        <source>次回の起動時に、前回の続きから始めますか?
(画像とその位置・倍率・角度・不透明度・見え方、カメラを開き直します。オプションメニューでいつでも変えられます)</source>
        <translation>Start where you left off next time?
(The picture with its place, zoom, angle, opacity and looks, and the camera, are opened again. The Options menu changes this at any time.)</translation>
    </message>
    <message>
        <source>カメラが見つかりません。
カメラをつないで F5 で開き直すか、テストパターンか動画ファイルを選んでください。</source>
        <translation>No camera was found.
Connect a camera and press F5 to try again, or choose the test pattern or a video file.</translation>
    </message>
    <message>
        <source>テストパターン</source>
        <translation>Test Pattern</translation>
    </message>
    <message>
        <source>動画ファイルを開く…</source>
        <translation>Open Video File…</translation>
    </message>
    <message>
        <source>動画ファイル</source>
        <translation>Video Files</translation>
    </message>
    <message>
        <source>すべてのファイル</source>
        <translation>All Files</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>使い方: %1 [オプション]</source>
        <translation>Usage: %1 [options]</translation>
    </message>
    <message>
        <source>ライブのカメラ映像に画像を重ねて表示します。</source>
        <translation>Lays a picture over a live camera view.</translation>
    </message>
    <message>
        <source>オプション:</source>
        <translation>Options:</translation>
    </message>
    <message>
        <source>このヘルプを表示します。</source>
        <translation>Displays this help.</translation>
    </message>
    <message>
        <source>バージョンを表示します。</source>
        <translation>Displays the version.</translation>
    </message>
    <message>
        <source>SOURCE からすぐにカメラを始めます: デバイス番号、デバイスのパス、'test' または動画ファイル。</source>
        <translation>Start the camera at once from SOURCE: a device index, a device path, 'test' or a video file.</translation>
    </message>
    <message>
        <source>FILE を重ねる画像として開きます。</source>
        <translation>Open FILE as the overlay picture.</translation>
    </message>
    <message>
        <source>フレームの統計を毎秒、標準エラーに書きます。</source>
        <translation>Print frame statistics on standard error once a second.</translation>
    </message>
    <message>
        <source>METHOD で追跡します: 'exact' (既定) または 'follow'。次回からも使います。</source>
        <translation>Track the overlay by METHOD: 'exact' (the default) or 'follow'. Remembered for the next runs.</translation>
    </message>
</context>
</TS>
