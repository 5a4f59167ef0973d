/*
 * Turns a Notice value into its wording in the interface language. TextsOf picks the pair of texts
 * for the value; NoticeText chooses one side and puts its argument in place of "%s". Texts with
 * numbered marks such as "%1" leave here with those marks still in them, for the caller to fill.
 * Both languages of a notice therefore have to hold the same marks, since the same values go into
 * either one.
 */
#include "text/notices.h"

#include "text/ui_language.h"

namespace {

// Two pointers to string literals, which last as long as the process, so the struct can be
// returned by value without owning or freeing anything.
struct NoticeTexts {
    const char16_t* english;
    const char16_t* japanese;
};

// The switch has no default label, so a compiler that warns about unhandled enum values can name a
// notice that has no texts yet.
NoticeTexts TextsOf(Notice notice)
{
    switch (notice) {
    case Notice::UpdaterNotVerified:
        return {u"The new updater could not be verified and was not installed.",
                u"新しいアップデートツールを確認できなかったため、インストールしませんでした。"};
    // The text supplies the unit, so the argument is a bare number such as 0.1, the form
    // MegabytesNeeded returns.
    case Notice::NotEnoughSpace:
        return {u"Not enough space on the SD card: %s MB more is needed.",
                u"SDカードの空き容量が不足しています（あと %s MB 必要です）。"};
    case Notice::CardWriteProtected:
        return {u"The SD card is write-protected. Slide the lock switch on the side of the card away from LOCK, "
                u"or make sure the card is not mounted read-only, then try again.",
                u"SDカードが書き込み禁止になっています。カード側面のロックスイッチを解除するか、読み取り専用でマウントされていないことを確認してから、もう一度お試しください。"};
    case Notice::NeedsRegistration:
        return {u"This device needs registration. Start the updater without --cli to register.",
                u"この機器はユーザー登録が必要です。--cli を付けずにアップデートツールを起動して登録してください。"};
    case Notice::ManualNotOpened:
        return {u"The manual was saved to %s, but no application could open it.",
                u"取扱説明書を %s に保存しましたが、開くアプリケーションが見つかりませんでした。"};
    case Notice::NewerVersionAvailable:
        return {u"A newer version of this program is available. Update it with your package manager, or start the "
                u"updater on the card.",
                u"このプログラムの新しいバージョンがあります。パッケージマネージャーで更新するか、SDカード上のアップデートツールを起動してください。"};
    // Each language puts the mark where its grammar wants it, here inside parentheses in Japanese.
    // A mark lost from one side would drop the file's name in that language only.
    case Notice::CardDidNotKeepData:
        return {u"The SD card did not keep the data written to %s. The card may be failing.",
                u"SDカードに書き込んだデータが正しく保存されませんでした（%s）。カードが故障している可能性があります。"};
    case Notice::CardNotReadBack:
        return {u"The file %s could not be read back from the SD card to check it. Check the card and the card reader.",
                u"確認のためにSDカードから %s を読み戻せませんでした。カードとカードリーダーを確認してください。"};
    case Notice::CardBusy:
        return {u"Another update of this SD card is running.", u"このSDカードでは別のアップデートを実行中です。"};
    case Notice::FileNotAsListed:
        return {u"The file %s from the server does not match the server's list.",
                u"サーバーから受信したファイル（%s）がサーバーのリストと一致しません。"};
    case Notice::NewUpdaterNotNewer:
        return {u"The new updater did not start as a newer version; the update was stopped.",
                u"新しいアップデートツールが新しいバージョンとして起動しませんでした。アップデートを中止しました。"};
    // This text brings its own line end, unlike most of the others, so whoever prints it must not
    // add a second one.
    case Notice::SpaceCheckSkipped:
        return {u"The SD card does not report its free space; the space check was skipped.\r\n",
                u"SDカードの空き容量を取得できないため、容量の確認を省略しました。\r\n"};
    case Notice::RegistrationPending:
        return {u"This device's registration waits for confirmation. Confirm it from the e-mail the server sent, "
                u"then run again; or start the updater without --cli to register again.",
                u"この機器のユーザー登録は確認待ちです。サーバーから届いたメールで確認してから、もう一度実行してください。"
                u"登録をやり直すには --cli を付けずにアップデートツールを起動してください。"};
    case Notice::ManualSaved:
        return {u"The manual was saved to %s.", u"取扱説明書を %s に保存しました。"};
    case Notice::Interrupted:
        return {u"Interrupted; every file on the card is whole.",
                u"中断しました。SDカードのファイルはすべて完全な状態です。"};
    case Notice::NotACard:
        return {u"This folder is not a QTR5800 SD card. Choose the card's top folder.",
                u"このフォルダーはQTR5800のSDカードではありません。SDカードの一番上のフォルダーを選んでください。"};
    case Notice::ChooseAgain:
        return {u"Choose again", u"選び直す"};
    case Notice::UseThisFolder:
        return {u"Use this folder", u"このフォルダーを使う"};
    case Notice::UseAsNewCard:
        return {u"Use %s as a new, empty SD card? The updater will write the card's software and pass.ini into it.",
                u"%s を新しい空のSDカードとして使いますか？ SDカードのソフトと pass.ini をこのフォルダーに書き込みます。"};
    case Notice::NotACardHint:
        return {u"If it is a new, empty card, give --new-card.",
                u"新しい空のSDカードであれば --new-card を指定してください。"};
    // In the hints the argument is the length limit: 40 gives "Up to 40 characters". The e-mail
    // hint has no mark, so an argument passed with it has no effect.
    case Notice::TextFieldHint:
        return {u"Up to %s characters", u"%s文字まで"};
    case Notice::PostalCodeHint:
        return {u"e.g. 100-0001, up to %s", u"例: 100-0001（%s文字まで）"};
    case Notice::PhoneHint:
        return {u"e.g. 03-1234-5678, up to %s", u"例: 03-1234-5678（%s文字まで）"};
    case Notice::FaxHint:
        return {u"Optional, up to %s", u"任意（%s文字まで）"};
    case Notice::EmailHint:
        return {u"name@example.com", u"name@example.com"};
    case Notice::EmailRefused:
        return {u"Please check the e-mail address: it needs an \"@\" and a domain with a dot, such as "
                u"name@example.com.",
                u"メールアドレスを確認してください。「@」と、ドットを含むドメイン（例: name@example.com）が必要です。"};
    case Notice::StopAndClose:
        return {u"The updater is still working. Stop and close?", u"処理中です。中止して閉じますか？"};
    // The numbered marks are untouched by the "%s" replacement. The RunEnd texts below are
    // fragments that fit %1, and the Logs texts are clauses with their own full stop that fit %5,
    // which is why this line ends without one.
    case Notice::RunClosingLine:
        return {u"Run ended: %1; files fetched: %2 (%3) in %4; %5",
                u"終了: %1。取得ファイル %2 件（%3）、所要時間 %4。%5"};
    case Notice::RunEndUpdated:
        return {u"update complete", u"アップデート完了"};
    case Notice::RunEndCurrent:
        return {u"the card was already current", u"ソフトはすでに最新"};
    case Notice::RunEndFailed:
        return {u"update failed", u"アップデート失敗"};
    case Notice::RunEndNoPass:
        return {u"no update (the server sent no file list)", u"アップデートなし（ファイルリストを受信していません）"};
    case Notice::RunEndNewUpdater:
        return {u"the new updater continues", u"新しいアップデートツールで続行"};
    case Notice::LogsNotReached:
        return {u"logs kept: the run ended before sending them.", u"ログは送信前に終了したため残しました。"};
    case Notice::LogsNone:
        return {u"no logs to upload.", u"送信するログはありませんでした。"};
    case Notice::LogsUploadedCleared:
        return {u"logs uploaded and cleared.", u"ログを送信して削除しました。"};
    case Notice::LogsKept:
        return {u"logs uploaded; some kept (too large for the server, or not plain files).",
                u"ログを送信しました。一部は残しました（サーバーには大きすぎるか、通常のファイルではありません）。"};
    case Notice::LogsFailed:
        return {u"logs kept: an upload or a removal failed; they are sent at the next update.",
                u"ログの送信または削除に失敗したため残しました。次回のアップデートで送信します。"};
    // This text and the next two take five, three and two values. The caller has to fill exactly
    // as many as the chosen notice has, because QString::arg finds no place for a surplus value
    // and a missing one leaves its mark visible.
    case Notice::TransferUnderWay:
        return {u"%1 — %2 of %3, %4, %5 left", u"%1 — %2 / %3、%4、残り %5"};
    case Notice::TransferStarting:
        return {u"%1 — %2 of %3", u"%1 — %2 / %3"};
    case Notice::TransferUnsized:
        return {u"%1 — %2", u"%1 — %2"};
    case Notice::Checking:
        return {u"Checking %1", u"確認中: %1"};
    case Notice::ConnectionResuming:
        return {u"Connection lost; resuming at %s MB…", u"接続が切れました。%s MB から再開します…"};
    // The leading dash and the closing line end make this the tail of a line already begun, not a
    // sentence of its own.
    case Notice::FileBuiltFromCard:
        return {u" - %1 bytes OK, %2 fetched\r\n", u" - %1 bytes OK、取得 %2\r\n"};
    case Notice::DeltaBuildRefused:
        return {u"The file built from the blocks on the SD card is not the listed one; fetching it whole…",
                u"SDカード上のブロックから組み立てたファイルが一覧と一致しません。ファイル全体を取得します…"};
    case Notice::TransferSources:
        return {u"%1 (%2 from the card, %3 fetched)", u"%1（カードから %2、取得 %3）"};
    case Notice::CatalogueNotSigned:
        return {u"The server's software list is not signed by the maker; nothing was changed.",
                u"サーバーのソフトウェア一覧はメーカーの署名がありません。何も変更されていません。"};
    case Notice::CatalogueExpired:
        return {u"The server's software list has expired; nothing was changed. Check this computer's date and time.",
                u"サーバーのソフトウェア一覧の有効期限が切れています。何も変更されていません。このコンピューターの日付と時刻を確認してください。"};
    case Notice::FileNotSigned:
        return {u"The file %s from the server is not the one the maker signed.",
                u"サーバーから受信したファイル（%s）はメーカーが署名したものではありません。"};
    // The reason is inserted before the line end that the text already carries, so it should not
    // end with one itself.
    case Notice::CatalogueRefusalReason:
        return {u"Signed software list refused: %s\r\n", u"署名付きソフトウェア一覧を拒否しました: %s\r\n"};
    }
    // Reached only by a value that has no case above. The pointers are still non-null, so the
    // conversion in NoticeText has something valid to read.
    return {u"", u""};
}

} // namespace

// Only "%s" is filled here, and a notice without that mark ignores the argument. An empty argument
// removes the mark and leaves the words around it as they are.
QString NoticeText(Notice notice, const QString& argument)
{
    const NoticeTexts texts = TextsOf(notice);
    // The language is asked for at each call, so a text already handed out keeps its language if
    // the interface changes later. The conversion copies the literal, which leaves the table
    // untouched by the replacement below.
    QString text = QString::fromUtf16(IsJapaneseInterface() ? texts.japanese : texts.english);
    // Replaces every "%s" in one pass and does not search the inserted text again, so a folder
    // name that itself contains "%s" comes through unchanged. A plain replacement also leaves "%1"
    // alone, which QString::arg would have filled.
    text.replace(QStringLiteral("%s"), argument);
    return text;
}
