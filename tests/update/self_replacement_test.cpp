/*
 * Runs the updater's replacement of itself against a temporary card, a local server and a scripted
 * window, and compares the card's files before and after. Setup makes two key pairs and fills the
 * card; Offer signs and publishes a program, or lets a peer serve a changed one, and returns the
 * URL that Run passes to RunSelfReplacement. The tests then read the card, the message boxes, the
 * posted messages and the requests. The last test covers the later step alone, in which the new
 * program, running under its temporary name, takes the normal one.
 */
#include "card/card_lock.h"
#include "net/http_session.h"
#include "net/updater_platform.h"
#include "net/server_config.h"
#include "text/message_catalogue.h"
#include "text/ui_language.h"
#include "update/card_read_back.h"
#include "update/finish_self_replacement.h"
#include "update/self_replacement.h"
#include "update/update_check.h"
#include "task/window_messages.h"

#include "card_fault.h"
#include "mounted_card.h"
#include "loopback_peer.h"
#include "reference_server.h"
#include "scripted_window.h"
#include "temp_card.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <tuple>

namespace {

// Setup registers the device with these two values and writes the same ones to the card's
// pass.ini.
const QString kSerial = QStringLiteral("QTR000001");
const QString kPassword = QStringLiteral("secret");
// The refusal texts are spelled out here instead of being read from the catalogue, so a change of
// the shown wording fails the tests.
const QString kEnglishNotVerified = QStringLiteral("The new updater could not be verified and was not installed.");
const QString kJapaneseNotVerified =
    QStringLiteral("新しいアップデートツールを確認できなかったため、インストールしませんでした。");

using CardFiles = QMap<QString, QByteArray>;

// Every file below the card's root with its bytes.
CardFiles CardContents(const CardFolder& card)
{
    CardFiles files;
    const QDir root(card.Root());
    // Hidden files are listed too, so a leftover with a dot name would show up in a comparison.
    // Folders are not recorded: an empty one left behind goes unnoticed.
    QDirIterator it(card.Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened is kept with "?" as its contents, so its name still counts
        // when two states of a card are compared.
        files.insert(root.relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return files;
}

// ASSERT_TRUE returns from this helper only: after a failed write the test is marked as failed,
// but its caller goes on.
void WriteCard(const CardFolder& card, const CardFiles& files)
{
    for (auto it = files.begin(); it != files.end(); ++it)
        ASSERT_TRUE(card.Write(it.key(), it.value())) << it.key().toStdString();
}

// The product alone repeats every 256 bytes; the shifted index changes every 512 bytes and tells
// neighbouring blocks apart, so byte 0 is 0 and byte 512 is 1. The whole pattern repeats after 512
// * 256 = 131072 bytes.
QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31) ^ (i >> 9));
    return bytes;
}


// How Offer signs the program. The first two use the key that the updater trusts, in minisign's
// default format and in the one of its "-l" option; ChangedAfterSigning is signed with that key
// too, but served with one byte altered.
enum class Signature { Trusted, TrustedLegacy, OtherKey, ChangedAfterSigning, None };

// Names the format only. That is enough for the installing cases, which use just Trusted and
// TrustedLegacy.
void PrintTo(Signature signature, std::ostream* out)
{
    *out << (signature == Signature::TrustedLegacy ? "legacy" : "prehashed");
}

// A card with the old updater, the device's files and logs, and the
// reference server offering a newer updater signed as a case asks; what the
// server refuses to publish (a file changed after signing, no signature) a
// scripted peer offers.
class SelfReplacement : public ::testing::Test {
protected:
    explicit SelfReplacement(CardFormat format = CardFormat::Folder)
        : m_card(format)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_card.IsReady()) << m_card.Error().toStdString();
        SetUiLanguageIdForTesting(0x0409);
        // Saved before the test's own key replaces it further down, so that teardown can put it
        // back.
        m_savedKey = TrustedUpdatePublicKey();
        ASSERT_TRUE(m_server.Start());
        SetServerBaseUrl(m_server.BaseUrl());
        ASSERT_TRUE(m_server.Admin({"device-add", kSerial, kPassword}));
        // "-W" makes a key without a password; minisign would otherwise ask for one and the test
        // would wait for input.
        ASSERT_TRUE(RunMinisign({"-G", "-W", "-p", Release("trusted.pub"), "-s", Release("trusted.key")}));
        ASSERT_TRUE(RunMinisign({"-G", "-W", "-p", Release("other.pub"), "-s", Release("other.key")}));
        QFile key(Release("trusted.pub"));
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        SetTrustedUpdatePublicKey(key.readAll());
        // The files that a replacement must leave alone. Tests compare the whole card, so a change
        // to one of them fails even where only the new updater is of interest.
        WriteCard(m_card, {{"qtr5800.exe", "old program"},
                           {"pass.ini", "serial=QTR000001\r\npass=secret\r\n"},
                           {"ver.dat", QByteArray(284, 'v')},
                           {"app/main.bin", "software"},
                           {"logs/2024/run.log", "log"}});
    }

    void TearDown() override
    {
        SetTrustedUpdatePublicKey(m_savedKey);
        SetUiLanguageIdForTesting(0x0409);
    }

    // Keys, program and signature lie in a folder of their own, so they do not appear in
    // CardContents.
    QString Release(const QString& name) const { return QDir(m_release.path()).filePath(name); }

    // Offers `program` as the newer updater and returns the URL the server names.
    QByteArray Offer(const QByteArray& program, Signature signature)
    {
        const QString file = Release("qtr5800.exe");
        const auto write = [&](const QByteArray& bytes) {
            QFile out(file);
            return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
        };
        // EXPECT, not ASSERT, throughout this method: GoogleTest's fatal assertions return without
        // a value and do not compile in a function that returns one.
        EXPECT_TRUE(write(program));
        const QString key = Release(signature == Signature::OtherKey ? "other.key" : "trusted.key");
        QStringList sign{"-S", "-s", key, "-m", file};
        if (signature == Signature::TrustedLegacy)
            sign.append("-l");
        // minisign writes its signature beside the program, as qtr5800.exe.minisig, where the code
        // below picks it up.
        if (signature != Signature::None) {
            EXPECT_TRUE(RunMinisign(sign));
        }
        // Both cases leave before the server is involved. The signature handed over was made from
        // the unchanged program, so it no longer fits the bytes that the peer serves.
        if (signature == Signature::ChangedAfterSigning || signature == Signature::None)
            return OfferFromPeer(signature == Signature::None ? std::optional<QByteArray>() : ReadFile(file + ".minisig"),
                                 program);
        // Signed by another key, it passes a server whose operator took that key for the devices' one.
        m_server.SetDevicesPublicKey(ReadFile(Release(signature == Signature::OtherKey ? "other.pub" : "trusted.pub")));
        EXPECT_TRUE(m_server.OfferUpdater("307", file));

        // The run's request session asks; the server names the new updater.
        HttpSession request;
        request.SetUrl(m_server.BaseUrl() + "/script/update.php");
        request.SetRequestHeaders({PlatformRequestLine()});
        request.AddField(BuildUpdateCheckBody(kSerial, kPassword, {.notify = true}));
        EXPECT_EQ(request.Perform(), CURLE_OK);
        const UpdateAnswer answer = JudgeUpdateAnswer(request.Response());
        EXPECT_EQ(answer.kind, UpdateAnswerKind::NewerUpdater);
        // The update check above is forgotten here, so a test that counts requests sees only those
        // of the replacement itself.
        m_server.ClearRequests();
        return answer.updaterUrl;
    }

    // A file that cannot be opened reads as empty, the same as a file without contents.
    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A peer serving `program` changed in one byte, beside `signature` (404 without one).
    QByteArray OfferFromPeer(std::optional<QByteArray> signature, QByteArray program)
    {
        // Flips one bit and keeps the size, so the length gives nothing away. In the 100000 byte
        // pattern, byte 50000 turns from 0xD1 into 0x91. The program must not be empty, as there
        // would be no middle byte.
        program[program.size() / 2] = char(program[program.size() / 2] ^ 0x40);
        m_peer = std::make_unique<LoopbackPeer>([signature, program](const QByteArray& request) {
            const QByteArray line = request.left(request.indexOf("\r\n"));
            // Only the request line is examined. The space after ".minisig" is the one before the
            // HTTP version, so the path has to end there; any other request gets the program.
            if (!line.contains(".minisig "))
                return LoopbackPeer::Answer{200, program};
            return signature ? LoopbackPeer::Answer{200, *signature} : LoopbackPeer::Answer{404, "Not found"};
        });
        return m_peer->BaseUrl().toUtf8() + "/download.php/updater/qtr5800.exe";
    }

    // Uses a new session, not the one that asked for the update in Offer, so a cookie from that
    // exchange has no way into these requests.
    void Run(const QByteArray& url)
    {
        UpdateTask task{m_window, kSerial, kPassword, m_card.Path("qtr5800.exe"), 1, 0};
        HttpSession download;
        RunSelfReplacement(task, download, url);
    }

    // Looks through all posted messages, not just the last, so a refusal test also notices a close
    // request followed by something else.
    bool AskedToStartTheNewUpdater() const
    {
        for (const PostedMessage& message : m_window->Messages()) {
            if (message.message == UM_CLOSE_UPDATER)
                return true;
        }
        return false;
    }

    TempCard m_card;
    ReferenceServer m_server;
    // Held by the fixture because the peer has to answer during Run, after Offer has returned. It
    // stays empty when the reference server makes the offer.
    std::unique_ptr<LoopbackPeer> m_peer;
    QTemporaryDir m_release;
    std::shared_ptr<ScriptedWindow> m_window = std::make_shared<ScriptedWindow>();
    QByteArray m_savedKey;
};

// A signature format, on a card of a file system.
class SelfReplacementInstalls : public SelfReplacement,
                                public ::testing::WithParamInterface<std::tuple<Signature, CardFormat>> {
protected:
    // GetParam() is static and GoogleTest sets the parameter before it builds the fixture, so the
    // card's format can be chosen here, before the WithParamInterface base exists.
    SelfReplacementInstalls()
        : SelfReplacement(std::get<1>(GetParam()))
    {
    }
};

} // namespace

TEST_P(SelfReplacementInstalls, AVerifiedUpdaterAsNewQtr5800Exe)
{
    // 2 MiB, which the progress shown at the end counts as 2048 of 2048.
    const QByteArray program = Pattern(2 * 1024 * 1024);
    const auto& [signature, format] = GetParam();
    const QByteArray url = Offer(program, signature);
    // An earlier attempt's file gives way to the new download.
    ASSERT_TRUE(m_card.Write("new_qtr5800.exe", "earlier attempt"));
    // Taken after the earlier attempt is written; insert then replaces that entry's bytes.
    // Everything else must match exactly, so a temporary file or a signature left on the card
    // fails the comparison.
    CardFiles expected = CardContents(m_card);
    expected.insert("new_qtr5800.exe", program);

    Run(url);

    EXPECT_TRUE(m_window->MessageBoxes().empty());
    EXPECT_EQ(CardContents(m_card), expected);
    // FAT and exFAT keep no modes: every file there may be run.
    const QFile::Permissions executable = format != CardFormat::Folder
                                              ? QFile::ExeOwner
                                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // Masked, because Qt reports further bits, such as those of the current user. On a folder card
    // the mask amounts to mode 755.
    EXPECT_EQ(QFile::permissions(m_card.Path("new_qtr5800.exe")) & executable, executable);

    ASSERT_FALSE(m_window->Messages().empty());
    // The request to close has to come last, after everything else the window is told.
    EXPECT_EQ(m_window->Messages().back(), (PostedMessage{UM_CLOSE_UPDATER, 1}));
    const std::vector<ProgressSnapshot> copies = m_window->StatusCopies();
    ASSERT_GE(copies.size(), 2u);
    EXPECT_EQ(copies.front().text, GetCatalogueText('4').toString());
    EXPECT_EQ(copies.back(), (ProgressSnapshot{GetCatalogueText('4').toString(), 2048, 2048}));

    // Only the download session spoke: the signature, then the program,
    // without the request session's cookie.
    const std::vector<ServerRequest> requests = m_server.Requests();
    // Fatal, since the lines below index both requests. Their order matters: the signature is
    // fetched before the program.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, ReferenceServer::UpdaterPath("qtr5800.exe.minisig"));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, ReferenceServer::UpdaterPath("qtr5800.exe"));
    for (const ServerRequest& request : requests) {
        // A null value means that no cookie was sent at all, which an empty one would not show.
        EXPECT_TRUE(request.cookie.isNull());
        EXPECT_EQ(request.userAgent, "qvs-updater/1.0");
    }
}

namespace {

// GoogleTest needs names that are unique within a suite and free of spaces and punctuation, such
// as Prehashed_ followed by the card's name.
std::string SignatureAndCard(const ::testing::TestParamInfo<SelfReplacementInstalls::ParamType>& info)
{
    const auto& [signature, format] = info.param;
    return std::string(signature == Signature::Trusted ? "Prehashed" : "Legacy") + "_" + CardFormatName(format);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(BothSignatureFormats, SelfReplacementInstalls,
                         ::testing::Combine(::testing::Values(Signature::Trusted, Signature::TrustedLegacy),
                                            ::testing::Values(CardFormat::Folder)),
                         SignatureAndCard);
// The file systems are tried with one signature format and the formats on one kind of card: four
// runs, where the full product of two formats and three cards would take six.
INSTANTIATE_TEST_SUITE_P(Cards, SelfReplacementInstalls,
                         ::testing::Combine(::testing::Values(Signature::Trusted),
                                            ::testing::Values(CardFormat::Fat32, CardFormat::ExFat)),
                         SignatureAndCard);

namespace {

// One offer that must be refused. With trustedKey false the updater's own key is emptied after the
// offer is made, so even a good signature has nothing to be checked against.
struct Refusal {
    const char* name;
    Signature signature;
    bool trustedKey;
    quint16 language;
    QString message;
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class SelfReplacementRefuses : public SelfReplacement, public ::testing::WithParamInterface<Refusal> {};

} // namespace

TEST_P(SelfReplacementRefuses, AnUpdaterItCannotVerify)
{
    const Refusal& c = GetParam();
    SetUiLanguageIdForTesting(c.language);
    const QByteArray url = Offer(Pattern(100000), c.signature);
    if (!c.trustedKey)
        SetTrustedUpdatePublicKey({});
    ASSERT_TRUE(m_card.Write("new_qtr5800.exe", "earlier attempt"));
    const CardFiles before = CardContents(m_card);

    Run(url);

    // The earlier attempt survives as well: a refused program does not cost the card the file it
    // would have replaced.
    EXPECT_EQ(CardContents(m_card), before);
    EXPECT_EQ(m_window->MessageBoxes(),
              (std::vector<ShownMessageBox>{{c.message, MessageBoxButtons::Ok, MessageBoxIcon::Warning}}));
    EXPECT_FALSE(AskedToStartTheNewUpdater());
}

// Both NoTrustedKey cases carry a good signature, so the absent key alone causes the refusal; the
// second one shows that the message follows the language.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelfReplacementRefuses,
    ::testing::Values(Refusal{"SignedByAnotherKey", Signature::OtherKey, true, 0x0409, kEnglishNotVerified},
                      Refusal{"ChangedAfterSigning", Signature::ChangedAfterSigning, true, 0x0409, kEnglishNotVerified},
                      Refusal{"NoSignature", Signature::None, true, 0x0409, kEnglishNotVerified},
                      Refusal{"NoTrustedKey", Signature::Trusted, false, 0x0409, kEnglishNotVerified},
                      Refusal{"NoTrustedKeyJapanese", Signature::Trusted, false, 0x0411, kJapaneseNotVerified}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfReplacement, FailedTransferLeavesTheCardAsItWas)
{
    const QByteArray url = Offer(Pattern(100000), Signature::Trusted);
    // Stopped only now, because Offer needs the server to name the URL.
    m_server.Stop();

    for (const bool earlierAttempt : {false, true}) {
        SCOPED_TRACE(earlierAttempt ? "earlier new_qtr5800.exe" : "no earlier file");
        if (earlierAttempt) {
            ASSERT_TRUE(m_card.Write("new_qtr5800.exe", "earlier attempt"));
        }
        const CardFiles before = CardContents(m_card);
        // A new window for each round, so the second does not see the message box of the first.
        m_window = std::make_shared<ScriptedWindow>();

        Run(url);

        EXPECT_EQ(CardContents(m_card), before);
        // A failed transfer has its own text and no icon, unlike the warning shown for a program
        // that cannot be verified.
        EXPECT_EQ(m_window->MessageBoxes(), (std::vector<ShownMessageBox>{{GetCatalogueText('5').toString(),
                                                                          MessageBoxButtons::Ok,
                                                                          MessageBoxIcon::None}}));
        EXPECT_FALSE(AskedToStartTheNewUpdater());
    }
}

TEST_F(SelfReplacement, UncreatableFileShowsCannotCreateOne)
{
    const QByteArray url = Offer(Pattern(100000), Signature::Trusted);
    // The same card, read-only: the card root while it lives.
    MountedCard card;
    ASSERT_TRUE(card.IsMounted());
    // The files are copied over before the card is made read-only; afterwards these writes would
    // fail too.
    WriteCard(card, CardContents(m_card));
    ASSERT_TRUE(card.MakeReadOnly());
    const CardFiles before = CardContents(card);

    Run(url);

    EXPECT_EQ(CardContents(card), before);
    EXPECT_FALSE(card.Exists("new_qtr5800.exe"));
    EXPECT_EQ(m_window->MessageBoxes(), (std::vector<ShownMessageBox>{{"Cannot create file (1)",
                                                                      MessageBoxButtons::Ok,
                                                                      MessageBoxIcon::None}}));
    EXPECT_FALSE(AskedToStartTheNewUpdater());
}

// Verified bytes that the card does not give back are never installed, here
// a stretch read back while the rest of the program arrives.
TEST_F(SelfReplacement, CardThatDoesNotKeepTheUpdaterIsCaught)
{
    const QByteArray url = Offer(Pattern(9 * 1024 * 1024), Signature::Trusted);
    ASSERT_TRUE(m_card.Write("new_qtr5800.exe", "earlier attempt"));
    const CardFiles before = CardContents(m_card);
    // The program has 9 MiB and the altered byte lies just past 5 MiB, at offset 5242881, so
    // almost 4 MiB are still to come behind it.
    SetCardSyncedHookForTesting(ChangedByteOnCard(5 * 1024 * 1024 + 1));
    Run(url);
    // Removed before the checks: the hook is set outside the fixture and would otherwise reach
    // into later tests.
    SetCardSyncedHookForTesting({});

    EXPECT_EQ(CardContents(m_card), before);
    EXPECT_EQ(m_window->MessageBoxes(),
              (std::vector<ShownMessageBox>{
                  {"The SD card did not keep the data written to new_qtr5800.exe. The card may be failing.",
                   MessageBoxButtons::Ok, MessageBoxIcon::None}}));
    EXPECT_FALSE(AskedToStartTheNewUpdater());
}

// A link left under the temporary name is taken away, never written through
// or made executable.
TEST_F(SelfReplacement, LeftoverTemporaryLinkIsNotWrittenThrough)
{
    const QByteArray program = Pattern(100000);
    const QByteArray url = Offer(program, Signature::Trusted);
    QTemporaryDir outside;
    const QString target = outside.filePath("victim");
    {
        // The inner scope closes the file, so its bytes are written out before the run starts.
        QFile victim(target);
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("outside the card");
    }
    // Kept for the last check: making the new updater executable through the link would change the
    // target's mode but not its bytes.
    const QFile::Permissions before = QFile::permissions(target);
    ASSERT_TRUE(QFile::link(target, m_card.Path("new_qtr5800.exe.qtrtmp")));

    Run(url);

    EXPECT_TRUE(AskedToStartTheNewUpdater());
    EXPECT_EQ(m_card.Read("new_qtr5800.exe"), program);
    // Reading follows links, so matching contents alone would not show that the installed name is
    // a file of its own.
    EXPECT_FALSE(QFileInfo(m_card.Path("new_qtr5800.exe")).isSymLink());
    EXPECT_FALSE(QFileInfo(m_card.Path("new_qtr5800.exe.qtrtmp")).isSymLink());
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "outside the card");
    EXPECT_EQ(QFile::permissions(target), before);
}

TEST(FinishSelfReplacement, SwapsNamesOnlyWhenItCanCompleteOrUndoTheSwap)
{
    // The lock file in the expected state tells how far a case gets: it appears wherever a swap is
    // attempted, even one that is undone, and is missing where the running name rules a swap out.
    // "/c/new.exe" has 10 characters, one fewer than "qtr5800.exe", so it cannot end in the
    // temporary name. When the own file is missing, the old updater must be back under its name;
    // without an old updater the new one keeps its temporary name.
    const struct {
        const char* name;
        CardFiles before;
        QString runningAs; // relative to the card, or an absolute path
        CardFiles after;
    } cases[] = {
        {"new updater beside the old", {{"qtr5800.exe", "old"}, {"new_qtr5800.exe", "new"}}, "new_qtr5800.exe",
         {{"qtr5800.exe", "new"}, {"qtr5800.lock", ""}}},
        {"leftover of an earlier replacement", {{"qtr5800.exe", "old"}, {"new_qtr5800.exe", "new"}, {"old_qtr5800.exe", "older"}},
         "new_qtr5800.exe", {{"qtr5800.exe", "new"}, {"qtr5800.lock", ""}}},
        {"already the normal name", {{"qtr5800.exe", "old"}, {"new_qtr5800.exe", "new"}}, "qtr5800.exe",
         {{"qtr5800.exe", "old"}, {"new_qtr5800.exe", "new"}}},
        {"path shorter than 11 bytes", {{"qtr5800.exe", "old"}, {"new.exe", "new"}}, "/c/new.exe",
         {{"qtr5800.exe", "old"}, {"new.exe", "new"}}},
        {"own file cannot take the name", {{"qtr5800.exe", "old"}}, "new_qtr5800.exe",
         {{"qtr5800.exe", "old"}, {"qtr5800.lock", ""}}},
        {"no old updater", {{"new_qtr5800.exe", "new"}}, "new_qtr5800.exe",
         {{"new_qtr5800.exe", "new"}, {"qtr5800.lock", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempCard card;
        WriteCard(card, c.before);
        FinishSelfReplacement(c.runningAs.startsWith('/') ? c.runningAs : card.Path(c.runningAs));
        // Renaming takes the card's lock, as the run that follows would.
        ReleaseCardLock();
        // Names and bytes are compared together, so this also shows that no old_qtr5800.exe stays
        // behind and that the lock file outlasts the release of the lock.
        EXPECT_EQ(CardContents(card), c.after);
    }
}
