#include "text/notices.h"

#include "text/ui_language.h"

namespace {

struct NoticeTexts {
    const char16_t* english;
    const char16_t* japanese;
};

NoticeTexts TextsOf(Notice notice)
{
    switch (notice) {
    case Notice::UpdaterNotVerified:
        return {u"The new updater could not be verified and was not installed.",
                u"新しいアップデートツールを確認できなかったため、インストールしませんでした。"};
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
    case Notice::SpaceCheckSkipped:
        return {u"The SD card does not report its free space; the space check was skipped.\r\n",
                u"SDカードの空き容量を取得できないため、容量の確認を省略しました。\r\n"};
    case Notice::ConnectionResuming:
        return {u"Connection lost; resuming at %s MB…", u"接続が切れました。%s MB から再開します…"};
    case Notice::CatalogueNotSigned:
        return {u"The server's software list is not signed by the maker; nothing was changed.",
                u"サーバーのソフトウェア一覧はメーカーの署名がありません。何も変更されていません。"};
    case Notice::CatalogueExpired:
        return {u"The server's software list has expired; nothing was changed. Check this computer's date and time.",
                u"サーバーのソフトウェア一覧の有効期限が切れています。何も変更されていません。このコンピューターの日付と時刻を確認してください。"};
    case Notice::FileNotSigned:
        return {u"The file %s from the server is not the one the maker signed.",
                u"サーバーから受信したファイル（%s）はメーカーが署名したものではありません。"};
    case Notice::CatalogueRefusalReason:
        return {u"Signed software list refused: %s\r\n", u"署名付きソフトウェア一覧を拒否しました: %s\r\n"};
    }
    return {u"", u""};
}

} // namespace

QString NoticeText(Notice notice, const QString& argument)
{
    const NoticeTexts texts = TextsOf(notice);
    QString text = QString::fromUtf16(IsJapaneseInterface() ? texts.japanese : texts.english);
    text.replace(QStringLiteral("%s"), argument);
    return text;
}
