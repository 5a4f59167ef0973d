/*
 * Looks up the Japanese wording of an English command-line text, with the English text itself as
 * the key. The table pairs each known English text with its translation, and CommandLineText scans
 * it only when the interface is Japanese. The exit code meanings are written out a second time in
 * text/exit_codes.cpp, and the two copies must agree character for character. When they differ,
 * nothing fails: the lookup misses and that line appears in English among Japanese ones.
 */
#include "text/command_line_texts.h"

#include "text/ui_language.h"

#include <cstring>

namespace {

// Both pointers refer to string literals, which last as long as the process, so a row owns
// nothing. The Japanese side is UTF-16 and the English side is read as UTF-8, hence the two
// conversions in CommandLineText.
struct Twin {
    const char* english;
    const char16_t* japanese;
};

// Adjacent literals are joined before the program runs, so where a text is broken across source
// lines does not affect the match, but each space, line feed and punctuation mark does. The
// wordings for Ctrl+C and termination are here for Windows and for other systems alike;
// exit_codes.cpp picks by platform, and a row that is not asked for has no effect. The order of
// rows does not matter while their English texts differ.
constexpr Twin kTwins[] = {
    {"Usage: qtr5800.exe --cli [options]\n"
     "Brings the card up to date without a window and ends with an exit code.\n"
     "The password comes from pass.ini, from QTR5800_PASSWORD in the environment,\n"
     "or is asked for when standard input is a terminal; never from an argument.\n",
     u"使い方: qtr5800.exe --cli [オプション]\n"
     u"ウィンドウを開かずにSDカードを最新の状態にし、終了コードで結果を返します。\n"
     u"パスワードは pass.ini、環境変数 QTR5800_PASSWORD、または標準入力が端末のときは\n"
     u"入力プロンプトから取得します。引数では受け付けません。\n"},
    {"Options:", u"オプション:"},
    {"Exit codes:", u"終了コード:"},
    {"the card's folder (default: the program's folder when started from the card)",
     u"SDカードのフォルダー（既定: SDカードから起動したときはプログラムのフォルダー）"},
    {"the update server's base URL for this run", u"この実行で使うアップデートサーバーのベースURL"},
    {"the device's serial number (default: from pass.ini)", u"本体のシリアル番号（既定: pass.ini の値）"},
    {"download the user manual to FILE instead of updating",
     u"アップデートの代わりに取扱説明書を FILE にダウンロードする"},
    {"the folder is a new, empty card: update it although it holds no card files yet",
     u"フォルダーは新しい空のSDカード: カードのファイルがまだなくてもアップデートする"},
    {"machine-readable events, one JSON object a line, on standard output",
     u"機械処理用のイベントを1行に1つのJSONオブジェクトとして標準出力に出力する"},
    {"print errors only", u"エラーだけを表示する"},
    {"show this text and exit", u"この説明を表示して終了する"},
    {"show the program's version and exit", u"プログラムのバージョンを表示して終了する"},
    {"the card is current (files updated, or nothing needed); for --manual: the manual was saved",
     u"SDカードは最新（ファイルを更新した、または更新不要）。--manual: 取扱説明書を保存した"},
    {"usage error: unknown option, missing value, no such card folder, a folder that is not a card (without "
     "--new-card), no credentials",
     u"使い方の誤り: 不明なオプション、値がない、SDカードのフォルダーがない、SDカードではないフォルダー"
     u"（--new-card なし）、認証情報がない"},
    {"the server could not be reached (the check failed in transfer)",
     u"サーバーに接続できなかった（チェックの通信に失敗した）"},
    {"the server did not accept the serial number and password",
     u"サーバーがシリアル番号とパスワードを受け付けなかった"},
    {"the device needs registration, or its registration is pending: start the window",
     u"ユーザー登録が必要、または登録の確認待ち: ウィンドウを起動してください"},
    {"a download failed (transfer, short answer, no file marker, a file that does not match the server's list, the "
     "new updater's transfer, memory); earlier files kept; for --manual: the transfer failed or the server answered "
     "an error",
     u"ダウンロードに失敗した（通信、短い応答、ファイルの目印がない、サーバーのリストと一致しないファイル、"
     u"新しいアップデートツールの通信、メモリー）。それまでのファイルは保持。--manual: 通信に失敗した、"
     u"またはサーバーがエラーを返した"},
    {"the card could not be written (folder or file cannot be created, not enough space, unsafe name, ver.dat or "
     "pass.ini not written at the end, the card did not keep the data or could not be read back, write-protected); "
     "for --manual: the file cannot be written",
     u"SDカードに書き込めなかった（フォルダーやファイルを作成できない、空き容量不足、安全でない名前、"
     u"最後に ver.dat や pass.ini を書き込めない、データが保存されない、読み戻せない、書き込み禁止）。"
     u"--manual: ファイルを書き込めない"},
    {"the new updater could not be verified and was not installed, or it did not start as a newer version",
     u"新しいアップデートツールを確認できずインストールしなかった、または新しいバージョンとして起動しなかった"},
    {"the server's answer was not understood; for --manual: not a manual",
     u"サーバーの応答を解釈できなかった。--manual: 取扱説明書ではない"},
    {"an installed program: the server names a newer version; update it with the package manager or start the "
     "updater on the card",
     u"インストールされたプログラム: サーバーが新しいバージョンを示した。パッケージマネージャーで更新するか、"
     u"SDカード上のアップデートツールを起動してください"},
    {"another update of this card is running; nothing was changed",
     u"このSDカードでは別のアップデートを実行中。何も変更していない"},
    {"the maker's signature refused the server's software list (not signed with the catalogue key or missing, "
     "expired, older than the card's, a listed file not in it; nothing was changed) or a received file (its SHA-256 "
     "is not the signed one; earlier files kept); the reason is in the status log and --json",
     u"メーカーの署名によりサーバーのソフトウェア一覧（カタログの鍵で署名されていない、または無い、期限切れ、"
     u"SDカードのものより古い、一覧のファイルが含まれていない。何も変更していない）または受信したファイル"
     u"（SHA-256 が署名と異なる。それまでのファイルは保持）を拒否した。理由はステータスログと --json に出力"},
    {"interrupted by Ctrl+C (SIGINT)", u"Ctrl+C（SIGINT）で中断した"},
    {"ended by SIGTERM", u"SIGTERM で終了した"},
    {"interrupted by Ctrl+C or Ctrl+Break", u"Ctrl+C または Ctrl+Break で中断した"},
    {"ended by closing the console, logoff or shutdown", u"コンソールを閉じた、ログオフ、またはシャットダウンで終了した"},
};

} // namespace

// The text must be non-null and null-terminated, because strcmp reads it in a Japanese interface.
// There "Options:" gives its twin, while "Options" without the colon matches no row and comes back
// unchanged.
QString CommandLineText(const char* english)
{
    if (IsJapaneseInterface()) {
        for (const Twin& twin : kTwins) {
            // Compares contents, not addresses, because equal literals in different source files
            // need not share one address.
            if (std::strcmp(twin.english, english) == 0)
                return QString::fromUtf16(twin.japanese);
        }
    }
    // Reached in an English interface and also after a missed lookup, so an untranslated text is
    // still shown.
    return QString::fromUtf8(english);
}
