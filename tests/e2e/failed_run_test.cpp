#include "card_program.h"
#include "cutting_proxy.h"
#include "reference_server.h"
#include "virtual_display.h"
#include "wait_until.h"

#include <QDateTime>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr char kSerial[] = "QTR000003";
constexpr char kPassword[] = "0ld";
constexpr int kRunTimeoutMs = 60000;
constexpr qsizetype kBigFileBytes = 30 * 1024 * 1024;
// Where the link to the server drops or hangs in the big file.
constexpr qint64 kCutAt = 8 * 1024 * 1024;

QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131) ^ (i >> 11));
    return bytes;
}

// The card as an earlier update left it.
std::vector<CatalogueFile> EarlierSoftware()
{
    return {
        {QStringLiteral("a.txt"), "first edition\n", false, {}},
        {QStringLiteral("maps/big.bin"), "the earlier map\n", true, "1"},
    };
}

std::vector<CatalogueFile> NewSoftware()
{
    return {
        {QStringLiteral("a.txt"), "second edition\n", false, {}},
        {QStringLiteral("maps/big.bin"), Pattern(kBigFileBytes), true, "2"},
    };
}

// The visible windows of a process other than the known ones.
QStringList NewWindows(const VirtualDisplay& display, qint64 pid, const QStringList& known)
{
    QStringList windows = display.VisibleWindows(pid);
    windows.removeIf([&](const QString& window) { return known.contains(window); });
    return windows;
}

// The card as an earlier update left it, the reference server with the new
// software and a display for the program's windows.
class FailedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(card.IsValid());
        ASSERT_TRUE(display.Start());
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.Admin({QStringLiteral("device-add"), kSerial, kPassword}));
        ASSERT_TRUE(PublishCatalogue(server, NewSoftware()));
        for (const CatalogueFile& file : EarlierSoftware())
            ASSERT_TRUE(card.Write(file.cardPath, file.bytes));
        ASSERT_TRUE(card.Write(QStringLiteral("ver.dat"), verDat));
        ASSERT_TRUE(card.Write(QStringLiteral("pass.ini"), credentials));
    }

    CardProgram card;
    ReferenceServer server;
    VirtualDisplay display;
    const QByteArray verDat = ExpectedVerDat(EarlierSoftware());
    const QByteArray credentials = CredentialsFileBytes(kSerial, kPassword);
};

TEST_F(FailedRun, ServerLostDuringADownloadLeavesTheCardAsItWas)
{
    const QDateTime verDatWritten = QFileInfo(card.Path(QStringLiteral("ver.dat"))).lastModified();

    // a.txt comes first; the link drops after 8 MiB of the big file, and
    // again at every retry. Every file is received into this part first (the
    // server offers resuming), which a cut transfer leaves for the next run.
    CuttingProxy lostLink(server.Port(), CutEntryAnswers(1, 2 + kCutAt, 0));
    ASSERT_TRUE(card.Start({QStringLiteral("/b")}, display.Show(CardProgram::Environment(lostLink.BaseUrl()))));
    const QString partial = QStringLiteral("resume.qtrpart");
    QStringList mainWindow;
    ASSERT_TRUE(WaitUntil([&] {
        mainWindow = display.VisibleWindows(card.Pid());
        return mainWindow.size() == 1;
    }, kRunTimeoutMs, 50));

    // After the retries (1 s, 4 s, 15 s) "Download cannot be completed (1)",
    // then "Update failed"; each box is answered, and the batch run then
    // ends the program.
    QStringList boxes;
    for (int box = 0; box < 2; ++box) {
        QStringList shown;
        ASSERT_TRUE(WaitUntil([&] {
            shown = NewWindows(display, card.Pid(), mainWindow + boxes);
            return !shown.isEmpty();
        }, kRunTimeoutMs, 50)) << "box " << box + 1 << " did not appear";
        ASSERT_EQ(shown.size(), 1);
        boxes << shown;
        ASSERT_TRUE(display.Answer(card.Pid(), shown.first(), kRunTimeoutMs)) << "box " << box + 1 << " stayed";
    }
    ASSERT_TRUE(card.WaitForExit(kRunTimeoutMs)) << "the program did not end after the boxes";
    EXPECT_TRUE(card.ExitedNormally());
    EXPECT_EQ(card.ExitCode(), 0);

    EXPECT_EQ(card.Read(QStringLiteral("a.txt")), NewSoftware()[0].bytes);
    EXPECT_EQ(card.Read(QStringLiteral("maps/big.bin")), EarlierSoftware()[1].bytes);
    EXPECT_FALSE(card.Exists(QStringLiteral("receiving.qtrtmp")));
    EXPECT_TRUE(card.Exists(partial));
    EXPECT_TRUE(card.Exists(QStringLiteral("resume.qtrrec")));
    EXPECT_EQ(card.Read(QStringLiteral("ver.dat")), verDat);
    EXPECT_EQ(QFileInfo(card.Path(QStringLiteral("ver.dat"))).lastModified(), verDatWritten);
    EXPECT_EQ(card.Read(QStringLiteral("pass.ini")), credentials);
    QByteArrayList fileRequests;
    for (const ServerRequest& request : server.Requests()) {
        if (request.path == QLatin1String("/script/get.php"))
            fileRequests << request.body;
    }
    // The big file (built from the old one's blocks, where it shares any, or
    // whole), then the three retries from where the link dropped.
    ASSERT_EQ(fileRequests.size(), 6) << fileRequests.join(' ').toStdString();
    EXPECT_EQ(fileRequests.at(0), "f=0");
    EXPECT_TRUE(fileRequests.at(1).startsWith("f=1")) << fileRequests.at(1).toStdString();
    for (int retry = 2; retry < 5; ++retry)
        EXPECT_TRUE(fileRequests.at(retry).startsWith("f=1&o=" + QByteArray::number(kCutAt)))
            << fileRequests.at(retry).toStdString();
    // The server offers report: the pass ended with the failed download.
    EXPECT_EQ(fileRequests.at(5), "f=-1&r=5");
}

// Escape during a download asks first: "No" (Return, the default) goes on,
// "Yes" stops the run and leaves the card as it was, with no temporary file.
TEST_F(FailedRun, EscapeDuringADownloadAsksAndYesStopsWithTheCardWhole)
{
    // The link hangs after 8 MiB of the big file: the transfer stays in its middle.
    CuttingProxy hangingLink(server.Port(), CutEntryAnswers(1, 2 + kCutAt, CuttingProxy::kWhole),
                             CuttingProxy::Server::AsItIs, CuttingProxy::AfterCut::Hold);
    ASSERT_TRUE(card.Start({QStringLiteral("/b")}, display.Show(CardProgram::Environment(hangingLink.BaseUrl()))));
    ASSERT_TRUE(WaitUntil([&] { return hangingLink.Held() == 1; }, kRunTimeoutMs, 1));
    QStringList mainWindow;
    ASSERT_TRUE(WaitUntil([&] {
        mainWindow = display.VisibleWindows(card.Pid());
        return mainWindow.size() == 1;
    }, kRunTimeoutMs, 50));

    const auto askAndAnswer = [&](const QString& key) {
        QStringList shown;
        ASSERT_TRUE(WaitUntil([&] {
            display.Press(mainWindow.first(), QStringLiteral("Escape"));
            return WaitUntil([&] {
                shown = NewWindows(display, card.Pid(), mainWindow);
                return !shown.isEmpty();
            }, 500, 50);
        }, kRunTimeoutMs, 0)) << "no question";
        ASSERT_TRUE(display.Answer(card.Pid(), shown.first(), kRunTimeoutMs, key));
    };
    askAndAnswer(QStringLiteral("Return"));
    EXPECT_FALSE(card.WaitForExit(500)) << "No ended the program";
    EXPECT_EQ(display.VisibleWindows(card.Pid()), mainWindow);
    askAndAnswer(QStringLiteral("alt+y"));
    ASSERT_TRUE(card.WaitForExit(kRunTimeoutMs));
    EXPECT_TRUE(card.ExitedNormally());
    EXPECT_FALSE(card.Exists(QStringLiteral("receiving.qtrtmp")));
    EXPECT_EQ(card.Read(QStringLiteral("maps/big.bin")), EarlierSoftware()[1].bytes);
    EXPECT_EQ(card.Read(QStringLiteral("ver.dat")), verDat);
}

} // namespace
