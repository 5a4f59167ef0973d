// The windows under a real Japanese locale: the interface language, the
// CJK font and Qt's own texts all come from the environment, as they do for
// a Japanese owner, not from a test switch.
#include "card/wifi_settings.h"
#include "card/wifi_text.h"
#include "net/proxy_discovery.h"
#include "text/ui_language.h"
#include "ui/agreement_dialog.h"
#include "ui/control_texts.h"
#include "ui/dialog_units.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/registration_dialog.h"
#include "ui/wifi_settings_dialog.h"

#include "gui_probes.h"
#include "owner_home.h"
#include "progress_pictures.h"
#include "temp_card.h"
#include "window_checks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>

namespace {

// The beginning of the family name only, as the installed family may carry a suffix for its
// region.
constexpr char kCjkFamily[] = "Noto Sans CJK";

enum class Window { Main, Agreement, Registration, WiFiSettings };

// The title is UTF-8 text and has to be read with fromUtf8; the file name of the picture is plain
// Latin.
struct WindowCase {
    const char* name;
    Window window;
    const char* title;
    const char* screenshot;
};

void PrintTo(const WindowCase& row, std::ostream* out)
{
    *out << row.name;
}

// Builds the window without showing it. The WiFi settings dialog depends on the record that SetUp
// writes to the card, so this is called from within a test of the fixture.
std::unique_ptr<QDialog> Create(Window window)
{
    switch (window) {
    case Window::Main:
        return std::make_unique<MainWindow>();
    case Window::Agreement:
        return std::make_unique<AgreementDialog>();
    case Window::Registration:
        return std::make_unique<RegistrationDialog>();
    case Window::WiFiSettings:
        return std::make_unique<WiFiSettingsDialog>(QByteArray("12345678"));
    }
    // Reached only with a value outside the enumeration; it also gives the function a result on
    // every path.
    return nullptr;
}

// Unlike a test that forces a language, this fixture leaves the language alone. The tests
// therefore pass only when the process was started under a Japanese locale.
class JapaneseWindowsTest : public ::testing::Test {
protected:
    // The WiFi settings show a client network with every control in use.
    void SetUp() override
    {
        SetProxyDiscoveryForTesting([](QString&) { return false; });
        QDir().mkpath(m_card.Path("wifi"));
        WiFiSettings record{};
        // The reset comes first, so that the client network values set below are not overwritten
        // by defaults.
        ResetWiFiSettings(record, "12345678");
        record.mode = 1;
        SetWiFiText(record.clientSsid, QStringLiteral("Office"));
        SetWiFiText(record.clientPassword, QStringLiteral("officepw"));
        record.clientSecurity = 2;
        record.clientIpMode = 1;
        record.clientIpAddress = 0xC0A8000A;
        ASSERT_EQ(WriteWiFiSettings(record), 0);
        ASSERT_TRUE(m_card.Write("wifi/mac.txt", "00:11:22:AA:BB:CC"));
    }
    void TearDown() override { SetProxyDiscoveryForTesting({}); }

    TempCard m_card;
};

class JapaneseWindow : public JapaneseWindowsTest, public ::testing::WithParamInterface<WindowCase> {
};

} // namespace

TEST_F(JapaneseWindowsTest, LanguageLocaleAndFontComeFromTheEnvironment)
{
    EXPECT_TRUE(IsJapaneseInterface());
    EXPECT_EQ(QLocale().language(), QLocale::Japanese);
    // QFontInfo tells which font is really in use. The font object itself would merely repeat the
    // family that was asked for, even where it is not installed.
    const QString family = QFontInfo(QApplication::font()).family();
    EXPECT_TRUE(family.startsWith(QLatin1String(kCjkFamily))) << family.toStdString();
}

// The horizontal unit is the average width of the 52 Latin letters, rounded. If the letters
// together take 416 pixels, the unit is 416 / 52 = 8 pixels, however wide the font's Japanese
// glyphs are.
TEST_F(JapaneseWindowsTest, DialogUnitsComeFromTheLatinLettersOfTheCjkFont)
{
    QWidget widget;
    const QFontMetrics metrics = widget.fontMetrics();
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));

    EXPECT_EQ(DialogBaseUnits(&widget), QSize(qRound(letters / 52.0), metrics.height()));
    EXPECT_LT(DialogBaseUnits(&widget).width(), metrics.averageCharWidth())
        << "the font's own average, of its CJK glyphs, would make every window about twice as wide";
}

// The policy dialog, the largest template, fits at its template size: it is
// not merely cut down to the screen.
TEST_F(JapaneseWindowsTest, PolicyDialogFitsASmallScreenAtItsTemplateSize)
{
    AgreementDialog dialog;
    dialog.show();

    // The template's 378 by 265 dialog units are converted with the dialog's own font, so the
    // expected size in pixels follows the font. Checked before the limits, it rules out a dialog
    // that fits just because it was shrunk.
    EXPECT_EQ(dialog.size(), DialogUnitsSize(&dialog, 378, 265));
    EXPECT_LE(dialog.width(), kSmallScreenWidth);
    EXPECT_LE(dialog.height(), kSmallScreenHeight);
}

TEST_P(JapaneseWindow, FitsASmallScreenUnclippedWithEveryControlNamed)
{
    const std::unique_ptr<QDialog> window = Create(GetParam().window);
    window->show();

    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(GetParam().title));
    EXPECT_LE(window->width(), kSmallScreenWidth);
    EXPECT_LE(window->height(), kSmallScreenHeight);
    // Comparing with an empty list, and not merely asking whether the list is empty, makes a
    // failure print the controls concerned.
    EXPECT_EQ(ClippedControls(*window), std::vector<std::string>{});
    EXPECT_EQ(UnnamedControls(*window), std::vector<int>{});
}

// Writes the window's picture, at its real size, when QTR5800_SCREENSHOT_DIR
// names a folder.
TEST_P(JapaneseWindow, Screenshot)
{
    // An unset variable and one set to nothing both give an empty string, and both skip the test.
    const QString folder = qEnvironmentVariable("QTR5800_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "QTR5800_SCREENSHOT_DIR is not set";
    const std::unique_ptr<QDialog> window = Create(GetParam().window);
    window->show();
    // The form opens without values, so it is filled with made-up ones to show how Japanese text
    // sits in the fields. The keys of the map are control ids.
    if (GetParam().window == Window::Registration) {
        const std::map<int, const char*> values = {
            {1004, "山田 花子"}, {1005, "山田工業株式会社"}, {1013, "東和パーツ"},
            {1011, "1500001"}, {1006, "東京都渋谷区神宮前1-2"}, {1007, "青山ビル3階"},
            {1008, "03-1234-5678"}, {1009, "03-1234-5679"}, {1010, "hanako@example.jp"}};
        for (const auto& [id, value] : values)
            qobject_cast<QLineEdit*>(FindControl(window.get(), id))->setText(QString::fromUtf8(value));
    }
    // Saving returns false when the file cannot be written, for instance when the folder does not
    // exist, so a lost picture fails the test.
    EXPECT_TRUE(window->grab().save(QDir(folder).filePath(QString::fromLatin1(GetParam().screenshot))));
}

// The pictures of a download under way and of its end, when
// QTR5800_SCREENSHOT_DIR names a folder.
TEST_F(JapaneseWindowsTest, ProgressScreenshots)
{
    const QString folder = qEnvironmentVariable("QTR5800_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "QTR5800_SCREENSHOT_DIR is not set";
    EXPECT_TRUE(WriteProgressPictures(folder, QStringLiteral("ja")));
}

// The half-width katakana and the two spaces in the main window's title belong to the expected
// text; normalising them would break the comparison.
INSTANTIATE_TEST_SUITE_P(
    Windows, JapaneseWindow,
    ::testing::Values(WindowCase{"Main", Window::Main, "QTR5800  ｱｯﾌﾟﾃﾞｰﾄ (v306)", "main-window-ja.png"},
                      WindowCase{"Agreement", Window::Agreement, "ユーザー登録につきまして", "agree-dialog-ja.png"},
                      WindowCase{"Registration", Window::Registration, "ユーザー登録", "registration-form-ja.png"},
                      WindowCase{"WiFiSettings", Window::WiFiSettings, "WiFiの設定", "wifi-settings-ja.png"}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

TEST_F(JapaneseWindowsTest, StandardButtonsSpeakJapanese)
{
    QWidget owner;
    QStringList captions;
    // Has to be armed before the box is shown, because the call that shows it does not return
    // until the box has closed. The captions are copied out while the buttons still exist.
    WhenModalOpens<QMessageBox>([&captions](QMessageBox* box) {
        captions = {box->button(QMessageBox::Yes)->text(), box->button(QMessageBox::No)->text()};
        // Escape picks No in a box with Yes and No, which is why IDNO is expected below.
        QTest::keyClick(box, Qt::Key_Escape);
    });

    EXPECT_EQ(ShowCatalogueMessageBox(&owner, QStringLiteral("もう一度登録しますか？"), MessageBoxButtons::YesNo,
                                      MessageBoxIcon::Question),
              IDNO);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}));
}

// Accepts the proposed name of a file that already exists, which brings up the question about
// replacing it. Two modal windows are thus open at once, and each needs its own action armed
// before it appears.
TEST_F(JapaneseWindowsTest, SaveDialogStartsInDocumentsSpeaksJapaneseAndAsksBeforeReplacing)
{
    OwnerHome home;
    const QString documents = home.AddFolder(QStringLiteral("Documents"));
    // An empty file is enough, since its mere existence causes the question.
    QFile existing(QDir(documents).filePath(QStringLiteral("manual.pdf")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    MainWindow window;
    window.show();
    QString folder;
    QString title;
    QString question;
    WhenModalOpens<QFileDialog>([&](QFileDialog* dialog) {
        folder = dialog->directory().absolutePath();
        title = dialog->windowTitle();
        // Armed from inside the first action, before Return is pressed: that key opens the
        // question in a nested loop, and nothing after it would run until the question is
        // answered.
        WhenModalOpens<QMessageBox>([&question](QMessageBox* box) {
            question = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });

    // Blocks until both dialogs have closed; by then the actions above have filled the three
    // strings.
    const QString chosen = window.Link().AskSavePath(QStringLiteral("manual.pdf"));

    EXPECT_EQ(chosen, existing.fileName());
    EXPECT_EQ(folder, documents);
    EXPECT_EQ(title, QStringLiteral("名前を付けて保存"));
    EXPECT_TRUE(question.contains(QStringLiteral("は既に存在します"))) << question.toStdString();
}
