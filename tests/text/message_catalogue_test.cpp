/*
 * Checks the Japanese and English message catalogues row by row, and the language id that chooses
 * between them. The current id is process-wide: tests set it with SetUiLanguageIdForTesting,
 * GetCatalogueText reads the catalogue it selects, and the LanguageTest fixture puts the earlier
 * id back. The table tests also walk the catalogue arrays directly, so storage and lookup are both
 * held to kExpectedRows. The remaining tests cover keys without a row and the mapping from locales
 * to ids.
 */
#include "text/message_catalogue.h"
#include "text/ui_language.h"

#include <QByteArray>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>

namespace {

// One message in both languages. Storage order is not numeric order: 0x0A is followed by 0x27, and
// 0x47 by 0x0B.
struct ExpectedRow {
    MessageKey key;
    const char* japanese;
    const char* english;
};

// Written out independently of the catalogue, as UTF-8, in storage order.
constexpr ExpectedRow kExpectedRows[] = {
    {0x01, "%s  ｱｯﾌﾟﾃﾞｰﾄ (v%s)",
     "%s software update (v%s)"},
    {0x02, "終了",
     "Exit"},
    {0x03, "アップデートチェック",
     "Start update"},
    {0x04, "診断ソフトダウンロード:",
     "Status"},
    {0x05, "本体シリアルNO",
     "Serial number"},
    {0x06, "パスワード",
     "Password"},
    {0x07, "アップデート案内",
     "Receive update news"},
    {0x08, "登録内容変更",
     "Change user info"},
    {0x09, "取扱説明書",
     "Download user manual"},
    {0x0A, "WiFiの設定",
     "WiFi settings"},
    {0x27, "IDとパスワードを確認してください。",
     "Need User ID and Password"},
    {0x28, "サーバーに接続しています... \r\n",
     "Connecting to server.. \r\n"},
    {0x29, "サーバーからの応答がありません。",
     "Cannot connect to server"},
    {0x2A, "再試行してください。",
     "Invalid Response from server"},
    {0x2B, "認証確認がとれていません。もう一度登録しますか？",
     "A confirmation email was sent to your address, but you have not confirmed yet. Do you want to try registration again?"},
    {0x2C, "送信できませんでした！メールアドレスを確認して下さい。",
     "User registration cannot be completed, please check your internet connection and try again"},
    {0x2D, "登録できませんでした",
     "Could not complete user registration"},
    {0x2E, "メールを確認して認証を行ってください。",
     "Please check your email for confirmation message and try again"},
    {0x2F, "アップデートするためには認証作業が必要です。",
     "User registration is required before software update"},
    {0x31, "本体とカードが一致しません。",
     "Incorrect serial number or password"},
    {0x32, "現在のソフトは最新です。",
     "Your software is up to date. No update is required at this time"},
    {0x34, "Downloading client udate... \r\n",
     "Downloading client udate... \r\n"},
    {0x35, "Error downloading data",
     "Error downloading data"},
    {0x36, "Memory Error",
     "Memory Error"},
    {0x37, "ダウンロード失敗 (1)",
     "Download cannot be completed (1)"},
    {0x38, "ダウンロード失敗 (2)",
     "Download cannot be completed (2)"},
    {0x39, "ダウンロード失敗 (3)",
     "Download cannot be completed (3)"},
    {0x3A, "SDカードに書込みできません。 (%d)",
     "Cannot create file (%d)"},
    {0x3B, " - %d bytes OK\r\n",
     " - %d bytes OK\r\n"},
    {0x3C, "Update failed",
     "Update failed"},
    {0x3E, "アップデート完了",
     "Update complete"},
    {0x3F, "ダウンロードソフト: ",
     "Downloading file: "},
    {0x41, "取扱説明書ダウンロード...",
     "Downloading user manual..."},
    {0x42, "File cannot be saved",
     "File cannot be saved"},
    {0x43, "未入力欄があります。",
     "Please fill all the fields"},
    {0x44, "新しいアプリケーションに変わっています\n\"アップデートチェック\"を行ってから\n\"登録内容変更\"へお進みください",
     "An application update is needed. Please click on \"Update\" button first"},
    {0x45, "ユーザー登録につきまして",
     "Privacy policy"},
    {0x46, "同意する",
     "Accept"},
    {0x47, "同意しない",
     "Deny"},
    {0x0B, "ユーザー登録",
     "User registration"},
    {0x0C, "送信",
     "OK"},
    {0x0D, "中止",
     "Cancel"},
    {0x0E, "お名前",
     "Name"},
    {0x0F, "会社名",
     "Company"},
    {0x10, "  〒",
     "P.C."},
    {0x11, "住所",
     "Address"},
    {0x12, "電話",
     "Phone"},
    {0x13, "ファックス",
     "Fax"},
    {0x14, "メールアドレス",
     "Email"},
    {0x15, "購入店名",
     "Distributor"},
    {0x16, "モード",
     "Operation mode"},
    {0x17, "クライアント",
     "Client"},
    {0x18, "スタンドアロン",
     "Standalone"},
    {0x19, "セキュリティ",
     "Security"},
    {0x1A, "なし",
     "Open"},
    {0x1B, "WPA",
     "WPA"},
    {0x1C, "WPA2",
     "WPA2"},
    {0x1D, "SSID",
     "SSID"},
    {0x1E, "IP アドレス",
     "IP Address"},
    {0x1F, "自動",
     "Automatic (DHCP)"},
    {0x20, "手動",
     "Manual"},
    {0x21, "設定リセット",
     "Reset to defaults"},
    {0x22, "パスワードを表示",
     "Show password"},
    {0x23, "MAC アドレス",
     "MAC Address"},
    {0x24, "保存",
     "Save"},
    {0x25, "キャンセル",
     "Cancel"},
};

// Counts real messages only; the closing row with key 0 in the catalogues has no counterpart in
// the expected table.
constexpr qsizetype kExpectedRowCount = qsizetype(std::size(kExpectedRows));

// GoogleTest builds a new fixture for each test, so the id is saved before the test body runs and
// restored afterwards even when an assertion fails.
class LanguageTest : public ::testing::Test {
protected:
    ~LanguageTest() override { SetUiLanguageIdForTesting(savedLanguageId); }

    const quint16 savedLanguageId = UiLanguageId();
};

// Key 0 marks the end of a catalogue. An array without such a row would be read past its end, and
// no real message may use that key.
qsizetype RowCount(const MessageCatalogueRow* catalogue)
{
    qsizetype count = 0;
    while (catalogue[count].key != 0)
        ++count;
    return count;
}

// Looks the key up in the current language, so the id has to be set first. UTF-8 allows a direct
// comparison with the expected literals.
QByteArray Utf8(MessageKey key)
{
    return GetCatalogueText(key).toUtf8();
}

struct LanguageCase {
    const char* name;
    quint16 languageId;
    const MessageCatalogueRow* catalogue;
    // A pointer to member that picks the column of ExpectedRow, so one test body serves both
    // languages through expected.*language.text.
    const char* ExpectedRow::*text;
};

void PrintTo(const LanguageCase& language, std::ostream* out)
{
    *out << language.name;
}

class CatalogueTableTest : public LanguageTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(CatalogueTableTest, HoldsEveryRowExactlyAndInOrder)
{
    const LanguageCase& language = GetParam();
    SetUiLanguageIdForTesting(language.languageId);

    // A wrong count stops the test here, because the loop and the closing check index the
    // catalogue by the expected count and could otherwise run past its end.
    ASSERT_EQ(RowCount(language.catalogue), kExpectedRowCount);
    for (qsizetype i = 0; i < kExpectedRowCount; ++i) {
        const ExpectedRow& expected = kExpectedRows[i];
        const QByteArray expectedText(expected.*language.text);
        SCOPED_TRACE(testing::Message() << "row " << i << ", key 0x" << std::hex << expected.key);
        // Each row is checked twice, once at its place in the array and once through the lookup by
        // key.
        EXPECT_EQ(language.catalogue[i].key, expected.key);
        EXPECT_EQ(language.catalogue[i].text.toUtf8(), expectedText);
        EXPECT_EQ(Utf8(expected.key), expectedText);
    }
    // The row after the last message is the end mark, and its text must be empty as well.
    EXPECT_TRUE(language.catalogue[kExpectedRowCount].text.isEmpty());
}

// Runs for both languages, so it checks only what their texts share, such as the leading blank and
// the final line end of 0x3B.
TEST_P(CatalogueTableTest, KeepsTheSignificantBlanksAndLineEnds)
{
    SetUiLanguageIdForTesting(GetParam().languageId);

    const QStringView bytesOk = GetCatalogueText(0x3B);
    EXPECT_TRUE(bytesOk.startsWith(u' '));
    EXPECT_TRUE(bytesOk.endsWith(u"\r\n"));
    EXPECT_TRUE(GetCatalogueText(0x3F).endsWith(u' '));
    EXPECT_TRUE(GetCatalogueText(0x28).endsWith(u" \r\n"));
    EXPECT_TRUE(GetCatalogueText(0x34).contains(u"client udate"));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, CatalogueTableTest,
    ::testing::Values(LanguageCase{"Japanese", 0x0411, kJapaneseCatalogue, &ExpectedRow::japanese},
                      LanguageCase{"English", 0x0409, kEnglishCatalogue, &ExpectedRow::english}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

// With a repeated key, a lookup could reach only one of the two rows. As the catalogues must equal
// this table row for row, its uniqueness covers them too.
TEST(CatalogueExpectationTest, NoKeyOccursTwice)
{
    QSet<MessageKey> keys;
    for (const ExpectedRow& row : kExpectedRows) {
        EXPECT_FALSE(keys.contains(row.key)) << row.key;
        keys.insert(row.key);
    }
}

TEST_F(LanguageTest, JapaneseTextsKeepTheirBlanksAndQuotes)
{
    SetUiLanguageIdForTesting(0x0411);

    const QStringView title = GetCatalogueText(0x01);
    EXPECT_TRUE(title.startsWith(u"%s  "));
    // The prefix "%s  " fills positions 0 to 3, so position 4 must already be text; a third blank
    // would fail here.
    EXPECT_NE(title.at(4), u' ');
    EXPECT_EQ(title.at(4), QChar(0xFF71)); // half-width katakana A

    const QStringView postCode = GetCatalogueText(0x10);
    EXPECT_TRUE(postCode.startsWith(u"  "));
    // Exactly two blanks lead the text, so position 2 must hold the first visible character.
    EXPECT_NE(postCode.at(2), u' ');

    const QStringView updateFirst = GetCatalogueText(0x44);
    EXPECT_EQ(updateFirst.count(u'\n'), 2);
    // Four quotation marks make two quoted captions, and the two line feeds split the text into
    // three lines.
    EXPECT_EQ(updateFirst.count(u'"'), 4);
}

struct SelectionCase {
    quint16 languageId;
    bool japanese;
};

// Pads the hexadecimal id to four digits, so 0x0411 gives Id0411 and 0 gives Id0000. GoogleTest
// accepts only letters, digits and underscores in such names.
std::string LanguageIdName(quint16 languageId)
{
    return QStringLiteral("Id%1").arg(languageId, 4, 16, QLatin1Char('0')).toStdString();
}

void PrintTo(const SelectionCase& selection, std::ostream* out)
{
    *out << LanguageIdName(selection.languageId);
}

class CatalogueSelectionTest : public LanguageTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(CatalogueSelectionTest, OnlyJapaneseIdSelectsJapanese)
{
    const SelectionCase& selection = GetParam();
    SetUiLanguageIdForTesting(selection.languageId);

    EXPECT_EQ(UiLanguageId(), selection.languageId);
    EXPECT_EQ(IsJapaneseInterface(), selection.japanese);
    // Goes through every row, so a lookup that mixed the two languages for a single key would be
    // noticed.
    for (const ExpectedRow& row : kExpectedRows)
        EXPECT_EQ(Utf8(row.key), QByteArray(selection.japanese ? row.japanese : row.english)) << row.key;
}

// 0x0011 and 0x0811 share the low ten bits of 0x0411, which hold the primary language in a Windows
// id. They must still give English, so the whole id is compared and not just that part.
INSTANTIATE_TEST_SUITE_P(LanguageIds, CatalogueSelectionTest,
                         ::testing::Values(SelectionCase{0x0411, true}, SelectionCase{0x0409, false},
                                           SelectionCase{0x0804, false}, SelectionCase{0x0000, false},
                                           SelectionCase{0x0011, false}, SelectionCase{0x0811, false},
                                           SelectionCase{0xFFFF, false}),
                         [](const ::testing::TestParamInfo<SelectionCase>& info) {
                             return LanguageIdName(info.param.languageId);
                         });

class MissingKeyTest : public LanguageTest, public ::testing::WithParamInterface<quint16> {};

TEST_P(MissingKeyTest, KeysWithoutRowsGiveTheOneStaticEmptyText)
{
    SetUiLanguageIdForTesting(GetParam());
    // The text for key 0 serves as the reference; the other absent keys must return a view of the
    // same storage.
    const QStringView empty = GetCatalogueText(0);

    // The view is empty but not null, so its data pointer points at real storage and the
    // comparison below means something.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    // The whole 32-bit key is compared: 0x101 and 0x10001 are not 0x01.
    for (MessageKey key : {0x26u, 0x30u, 0x33u, 0x3Du, 0x40u, 0x48u, 0x101u, 0x10001u, 0xFFFFFFFFu}) {
        const QStringView text = GetCatalogueText(key);
        EXPECT_TRUE(text.isEmpty()) << key;
        // Comparing addresses, not just lengths, shows that the one empty text is shared.
        EXPECT_EQ(text.data(), empty.data()) << key;
    }
}

INSTANTIATE_TEST_SUITE_P(LanguageIds, MissingKeyTest, ::testing::Values(quint16(0x0411), quint16(0x0409)),
                         [](const ::testing::TestParamInfo<quint16>& info) { return LanguageIdName(info.param); });

// English is not reduced to a single id: en_GB gives 0x0809, while en_AU gives 0x0409. The locales
// sw_KE and C also end at 0x0409, and a bare ja gives the same id as ja_JP.
TEST(LanguageIdForLocaleTest, MapsLocalesToWindowsLanguageIds)
{
    const struct {
        const char* locale;
        quint16 id;
    } cases[] = {
        {"ja_JP", 0x0411}, {"ja", 0x0411},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0409},
        {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"ko_KR", 0x0412}, {"de_DE", 0x0407}, {"fr_FR", 0x040C},
        {"sw_KE", 0x0409}, {"C", 0x0409},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageIdForLocale(QLocale(QString::fromLatin1(c.locale))), c.id) << c.locale;
}

TEST_F(LanguageTest, InitReadsTheUsersFirstInterfaceLanguage)
{
    // Overwrites the current id first, so that a value set earlier in the process cannot make the
    // check pass by itself.
    SetUiLanguageIdForTesting(0);
    InitUiLanguage();

    const QStringList languages = QLocale::system().uiLanguages();
    ASSERT_FALSE(languages.isEmpty());
    // The expected id is worked out from the system's own first language, so the test does not
    // depend on the machine's locale.
    EXPECT_EQ(UiLanguageId(), LanguageIdForLocale(QLocale(languages.first())));
}

} // namespace
