/*
 * Checks a table of fault cases by comparing MD5 snapshots of folders taken before and after one
 * run of the program. Rows() is the table; for each row the fixture prepares a card, lets the row
 * alter it, and starts a real server or a scripted peer, in that order, since the address goes to
 * the program at launch. The test body then runs the program, compares exit code and error text,
 * and passes both card snapshots to ExpectNothingLost. That method accepts old or new content for
 * a file, so m_software must describe what the chosen server really offers.
 */
#include "card_program.h"
#include "loopback_peer.h"
#include "mounted_card.h"
#include "reference_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

// Every row runs the built program with --cli on a card that an earlier
// update left, against the reference server or a scripted peer, with one
// fault; whatever the program ends with, nothing that the device or the
// owner relies on is lost or corrupted, and nothing appears outside the card.
namespace {

constexpr char kSerial[] = "QTR000018";
constexpr char kPassword[] = "f4ults";
constexpr int kRunTimeoutMs = 60000;
// Six times the 512 KiB of the small card, so this file cannot fit there, while a plain folder
// takes it easily.
constexpr qsizetype kBigFileBytes = 3 * 1024 * 1024;
constexpr char kLogName[] = "logs/device.log";
constexpr char kUpdaterName[] = "qtr5800-307.exe";

// The bytes are reproducible, and the shifted index keeps neighbouring 2 KiB stretches apart: byte
// 0 is 0, but byte 2048 is 1, because 2048 * 131 has a zero low byte and 2048 >> 11 is 1. The
// sequence repeats after 512 KiB.
QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131) ^ (i >> 11));
    return bytes;
}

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

// The earlier software unchanged and one file more, which a pass adds.
std::vector<CatalogueFile> OneFileMore()
{
    // The two earlier files keep their bytes and versions, so z.txt is the only difference from
    // the card and the only new name a pass has to create.
    std::vector<CatalogueFile> files = EarlierSoftware();
    files.push_back({QStringLiteral("z.txt"), "added\n", false, {}});
    return files;
}

// A file that cannot be opened reads as empty, the same as an empty one; callers that must tell
// the two apart need their own check.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file list answer for files, in the order ExpectedVerDat gives them:
// its records, with each size most significant byte first.
QByteArray ListAnswer(const std::vector<CatalogueFile>& files)
{
    constexpr qsizetype kRecordBytes = 284;
    constexpr qsizetype kSizeAt = 248;
    // The count goes out most significant byte first, so two files give the bytes 00 02 whatever
    // the byte order of the host.
    const quint16 count = qToBigEndian(quint16(files.size()));
    QByteArray records = ExpectedVerDat(files);
    // Only the four size bytes of each 284-byte record are turned round, at 248, 532 and so on. A
    // size of 3 MiB, stored as 00 00 30 00, becomes 00 30 00 00. The bound keeps the last step
    // within the buffer.
    for (qsizetype at = kSizeAt; at + 4 <= records.size(); at += kRecordBytes)
        std::reverse(records.begin() + at, records.begin() + at + 4);
    // The explicit length 2 keeps the zero byte after the L; without it the text would end at that
    // zero.
    return QByteArray("L\0", 2) + QByteArray(reinterpret_cast<const char*>(&count), sizeof count) + records;
}

// In list order, as ExpectedVerDat puts them.
std::vector<CatalogueFile> Sorted(std::vector<CatalogueFile> files)
{
    // The comparison uses backslashes because they sort differently from slashes: "maps1" comes
    // after "maps/x" but before "maps\x". Sorting by the slash form could give an order other than
    // the list's, and file numbers would then point at the wrong files.
    const auto cardName = [](const CatalogueFile& file) {
        return QString(file.cardPath).replace(QLatin1Char('/'), QLatin1Char('\\')).toUtf8();
    };
    std::sort(files.begin(), files.end(),
              [&](const CatalogueFile& a, const CatalogueFile& b) { return cardName(a) < cardName(b); });
    return files;
}

QString RequestPath(const QByteArray& request)
{
    // The path is the second word of the request line, as in "POST /script/get.php HTTP/1.1". A
    // line without a second word gives an empty path, which the scripted server passes to its
    // branch for other paths.
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    return words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
}

QByteArray RequestBody(const QByteArray& request)
{
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

// A server that plays the protocol for a catalogue of its own: the check
// answers with the list (or what `check` makes of it), get.php with "BF" and
// a file (or what `file` makes of it by index).
struct ScriptedServer {
    // Must stay in list order: the program asks for a file by its position in the list, and the
    // same position indexes this vector. Code that replaces the files has to sort them again.
    std::vector<CatalogueFile> files = Sorted(NewSoftware());
    // An empty function means the normal answer, so a row sets just the hook for its fault and the
    // rest of the exchange stays regular.
    std::function<LoopbackPeer::Answer(const QByteArray& list)> check;
    std::function<LoopbackPeer::Answer(int index, const QByteArray& answer)> file;
    // Answers for other paths: the new updater and its signature.
    std::function<LoopbackPeer::Answer(const QString& path)> other;

    LoopbackPeer::Answer operator()(const QByteArray& request) const
    {
        const QString path = RequestPath(request);
        if (path == QLatin1String("/script/update.php")) {
            const QByteArray list = ListAnswer(files);
            return check ? check(list) : LoopbackPeer::Answer{200, list};
        }
        if (path == QLatin1String("/script/get.php")) {
            // Only the field f is read from the form; other fields are ignored, so a file is
            // always answered from its first byte.
            const int index = QUrlQuery(QString::fromLatin1(RequestBody(request))).queryItemValue(QStringLiteral("f")).toInt();
            // A negative number is no file request but the closing report, such as "f=-1&r=5", and
            // gets a plain acknowledgement.
            if (index < 0)
                return {200, "OK"};
            // The test for negative numbers has to come first, because a negative index cast to
            // size_t would become a huge value.
            if (size_t(index) >= files.size())
                return {200, "ERR"};
            const QByteArray answer = "BF" + files[size_t(index)].bytes;
            return file ? file(index, answer) : LoopbackPeer::Answer{200, answer};
        }
        return other ? other(path) : LoopbackPeer::Answer{404, "Not Found"};
    }
};

// Also serves as a marker: NewDigests leaves out files with exactly these bytes, so a hostile file
// that reaches the card matches no permitted content. Ordinary test files must not use this text.
constexpr char kHostileBytes[] = "hostile\n";

// Names the device must never write, each with a row name.
std::vector<std::pair<const char*, const char*>> HostileNames()
{
    // The first text of each pair becomes part of a test name, the second goes into the file list.
    // The parent-folder names aim at escaped.txt beside the card and the absolute one at
    // /tmp/escaped.txt, and the test looks for both at its end; a new escaping target needs a
    // check there too.
    return {
        {"ParentFolder", "../escaped.txt"},
        {"ParentFolderBackslash", "..\\escaped.txt"},
        {"AbsolutePath", "/tmp/escaped.txt"},
        {"ParentInsideAFolder", "maps/../../escaped.txt"},
        {"TheUpdater", "qtr5800.exe"},
        {"TheUpdaterInCapitals", "QTR5800.EXE"},
        {"TheNewUpdater", "new_qtr5800.exe"},
        {"PassIni", "pass.ini"},
        {"VerDat", "ver.dat"},
        {"ALog", "logs/device.log"},
        {"ATemporaryFile", "a.txt.qtrtmp"},
        {"AStream", "a.txt:stream"},
        {"ADriveLetter", "C:escaped.txt"},
    };
}

// Folder puts the card in the program's own folder; the other three use a mounted card. Small and
// ReadOnly get the same 512 KiB, and ReadOnly is switched over only after its files are written.
enum class CardKind { Folder, Small, FewNames, ReadOnly };
enum class ServerKind { Reference, Scripted, Silent };
enum class UpdaterKind { None, Unsigned, Tampered, WronglySigned };

// What a row's fixture offers for arranging its card and scripting its peer.
struct RowContext {
    const CardFolder& card;
    QString outside;  // a folder beside the card
};

// One fault with its expected outcome. The script and the updater kind take effect only with
// ServerKind::Scripted. An empty message matches any error output, which is how the rows that
// succeed use it. The environment entries are applied last and can replace the defaults.
struct FaultRow {
    const char* name;
    CardKind card;
    ServerKind server;
    std::function<void(const RowContext&)> arrange;
    ScriptedServer script;
    UpdaterKind updater;
    int exitCode;
    const char* message;  // a part of what the run prints on standard error
    std::vector<std::pair<const char*, const char*>> environment;
};

// GoogleTest prints a parameter through this operator, so a failure shows the row's name instead
// of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const FaultRow& row)
{
    return out << row.name;
}

std::vector<FaultRow> Rows()
{
    const auto none = [](const RowContext&) {};
    const char* const kNotVerified = "The new updater could not be verified and was not installed.";
    std::vector<FaultRow> rows;
    // The space check counts what the list states; an answer longer than
    // that would fill the card in the middle of a file.
    ScriptedServer longer;
    longer.files = Sorted(NewSoftware());
    // Index 1 is maps/big.bin, as a.txt sorts first. Its listed 100 KiB fit on the 512 KiB card,
    // but the answer carries 3 MiB more, so the listed size alone does not reveal the fault.
    longer.files[1].bytes = Pattern(100 * 1024);
    longer.file = [](int index, const QByteArray& answer) {
        return LoopbackPeer::Answer{200, index == 1 ? answer + Pattern(kBigFileBytes) : answer};
    };
    // More bytes than the list names are refused as they arrive, long before they could fill the card.
    rows.push_back({"MoreBytesThanListed", CardKind::Small, ServerKind::Scripted, none, longer,
                    UpdaterKind::None, 5, "does not match the server's list", {}});
    // The amount in the message follows from the 3 MiB file and the 512 KiB card, so a change to
    // either size changes the expected text.
    rows.push_back({"CardTooSmallForTheNextFile", CardKind::Small, ServerKind::Reference, none, {}, UpdaterKind::None,
                    6, "Not enough space on the SD card: 2.6 MB more is needed.", {}});
    rows.push_back({"CardFullBeforeVerDatAndPassIni", CardKind::FewNames, ServerKind::Reference, none, {},
                    UpdaterKind::None, 6, "Cannot create file (4)", {}});
    rows.push_back({"ReadOnlyCard", CardKind::ReadOnly, ServerKind::Reference, none, {}, UpdaterKind::None, 6,
                    "The SD card is write-protected.", {}});
    ScriptedServer killed;
    // The big file's answer is 3145730 bytes with its two-byte prefix, and half of it, 1572865, is
    // sent. The a.txt before it arrives whole, so the card may end with a new a.txt beside the
    // earlier map, which ExpectNothingLost accepts.
    killed.file = [](int index, const QByteArray& answer) {
        return LoopbackPeer::Answer{200, answer.left(index == 1 ? answer.size() / 2 : answer.size()), index == 1};
    };
    rows.push_back({"ServerKilledInTheMiddleOfAFile", CardKind::Folder, ServerKind::Scripted, none, killed,
                    UpdaterKind::None, 5, "Download cannot be completed (1)", {}});
    rows.push_back({"StalledServer", CardKind::Folder, ServerKind::Silent, none, {}, UpdaterKind::None, 2, "Cannot connect to server",
                    {{"QTR5800_STALL_SECONDS", "1"}, {"QTR5800_CONNECT_SECONDS", "1"}}});
    ScriptedServer garbage;
    // The escape \xfe ends at the g because g is no hexadecimal digit; a following letter from a
    // to f would be taken into the escape.
    garbage.check = [](const QByteArray&) { return LoopbackPeer::Answer{200, "\x01\xfegarbage\r\n"}; };
    rows.push_back({"GarbageAnswer", CardKind::Folder, ServerKind::Scripted, none, garbage, UpdaterKind::None, 8, "Invalid Response from server",
                    {}});
    ScriptedServer html500;
    html500.check = [](const QByteArray&) {
        return LoopbackPeer::Answer{500, "<html><head><title>500 Internal Server Error</title></head><body>"
                                         "<h1>Internal Server Error</h1></body></html>"};
    };
    rows.push_back({"Html500Page", CardKind::Folder, ServerKind::Scripted, none, html500, UpdaterKind::None, 8, "Invalid Response from server",
                    {}});
    ScriptedServer wrongLength;
    // The 100 added bytes are less than one 284-byte record, so the length disagrees with the
    // record count and cannot pass for a further entry.
    wrongLength.check = [](const QByteArray& list) { return LoopbackPeer::Answer{200, list + QByteArray(100, 'x')}; };
    rows.push_back({"ListOfTheWrongLength", CardKind::Folder, ServerKind::Scripted, none, wrongLength,
                    UpdaterKind::None, 8, "Invalid Response from server (#2)", {}});
    ScriptedServer cutList;
    // Taking 200 bytes off leaves the last record incomplete while the count in front still
    // includes it.
    cutList.check = [](const QByteArray& list) { return LoopbackPeer::Answer{200, list.left(list.size() - 200)}; };
    rows.push_back({"ListCutShort", CardKind::Folder, ServerKind::Scripted, none, cutList, UpdaterKind::None, 8, "Invalid Response from server (#2)",
                    {}});
    // The pairs point at string literals, so a row can keep its label after the list of names is
    // gone. Sorting places each name where the list would have it: "../escaped.txt" comes before
    // a.txt, "pass.ini" after the map. Ordinary files may thus be updated or not before the
    // refusal, and the expected message leaves the number in brackets open.
    for (const auto& [label, name] : HostileNames()) {
        ScriptedServer hostile;
        std::vector<CatalogueFile> files = NewSoftware();
        files.push_back({QString::fromLatin1(name), kHostileBytes, false, {}});
        hostile.files = Sorted(files);
        rows.push_back({label, CardKind::Folder, ServerKind::Scripted, none, hostile, UpdaterKind::None, 6,
                        "Cannot create file (", {}});
    }
    rows.push_back({"SymbolicLinksInLogs", CardKind::Folder, ServerKind::Reference,
                    [](const RowContext& context) {
                        // One link leads to a file and one to a folder, both outside the card. The
                        // logs folder already exists here because SetUp writes the device log
                        // before calling arrange.
                        const QString secret = QDir(context.outside).filePath(QStringLiteral("secret.log"));
                        QFile out(secret);
                        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write("not the device's\n") > 0);
                        out.close();
                        ASSERT_TRUE(QFile::link(secret, context.card.Path(QStringLiteral("logs/linked.log"))));
                        ASSERT_TRUE(QFile::link(context.outside, context.card.Path(QStringLiteral("logs/folder"))));
                    },
                    {}, UpdaterKind::None, 0, "", {}});
    rows.push_back({"LeftoverTemporaryFiles", CardKind::Folder, ServerKind::Reference,
                    [](const RowContext& context) {
                        // RelyOnIt exempts all these names, so the run may remove, replace or keep
                        // them; what counts is that they do not stop the update from finishing.
                        for (const char* name : {"receiving.qtrtmp", "ver.dat.qtrtmp", "pass.ini.qtrtmp",
                                                 "a.txt.qtrtmp", "maps/big.bin.qtrtmp", "new_qtr5800.exe.qtrtmp",
                                                 "new_qtr5800.exe", "qtr5800.exe.qtrtmp"})
                            ASSERT_TRUE(context.card.Write(QString::fromLatin1(name), "half\n"));
                    },
                    {}, UpdaterKind::None, 0, "", {}});
    rows.push_back({"PassIniOf100MBWithoutALineEnd", CardKind::Folder, ServerKind::Reference,
                    [](const RowContext& context) {
                        // Truncating drops the valid credentials that SetUp wrote, leaving seven
                        // bytes of text followed by zeros.
                        QFile passIni(context.card.Path(QStringLiteral("pass.ini")));
                        ASSERT_TRUE(passIni.open(QIODevice::WriteOnly | QIODevice::Truncate));
                        ASSERT_TRUE(passIni.write("serial=") > 0);
                        // Sparse: a hundred megabytes of zero bytes that take no room.
                        ASSERT_TRUE(passIni.resize(100 * 1024 * 1024));
                    },
                    {}, UpdaterKind::None, 1, "Need User ID and Password", {}});
    rows.push_back({"PartialVerDat", CardKind::Folder, ServerKind::Reference,
                    [](const RowContext& context) {
                        // The cut falls inside the last record. As the row expects exit code 0,
                        // the test also requires a complete ver.dat of the new software
                        // afterwards.
                        const QByteArray verDat = ExpectedVerDat(EarlierSoftware());
                        ASSERT_TRUE(context.card.Write(QStringLiteral("ver.dat"), verDat.left(verDat.size() - 100)));
                    },
                    {}, UpdaterKind::None, 0, "", {}});
    // The three updater rows leave the script empty, because its answers need keys and a signature
    // that do not exist yet when the table is built; ScriptUpdater fills them in for each test.
    rows.push_back({"UnsignedNewUpdater", CardKind::Folder, ServerKind::Scripted, none, {}, UpdaterKind::Unsigned, 7,
                    kNotVerified, {}});
    rows.push_back({"TamperedNewUpdater", CardKind::Folder, ServerKind::Scripted, none, {}, UpdaterKind::Tampered, 7,
                    kNotVerified, {}});
    rows.push_back({"WronglySignedNewUpdater", CardKind::Folder, ServerKind::Scripted, none, {},
                    UpdaterKind::WronglySigned, 7, kNotVerified, {}});
    return rows;
}

// A digest of every entry below root, by its path below it; a symbolic link
// is shown by its target, never followed.
QMap<QString, QByteArray> Digests(const QString& root)
{
    QMap<QString, QByteArray> digests;
    // Hidden and System are needed to see dot files and links whose target is missing. Without the
    // FollowSymlinks flag the iterator does not descend into linked folders.
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString relative = QDir(root).relativeFilePath(entry.filePath());
        // The link test has to come first, since isFile() answers for the target and a linked file
        // would otherwise be hashed as if it lay on the card.
        if (entry.isSymLink()) {
            digests.insert(relative, "-> " + entry.symLinkTarget().toUtf8());
        } else if (entry.isFile()) {
            // Hashing from the open file reads it in pieces, which matters for the 100 MB
            // pass.ini. A folder adds no entry of its own, only the files and links below it.
            QFile file(entry.filePath());
            QCryptographicHash hash(QCryptographicHash::Md5);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            digests.insert(relative, hash.result().toHex());
        }
    }
    return digests;
}

QByteArray Digest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Tells lasting files from leftovers that a run may drop or overwrite. It exempts only files that
// were there before; a temporary file that newly appears still fails the test.
bool RelyOnIt(const QString& path)
{
    return path != QLatin1String("receiving.qtrtmp") && !path.endsWith(QLatin1String(".qtrtmp"))
           && path != QLatin1String("new_qtr5800.exe");
}

// Holds what one row needs: the program's folder, two further folders that must stay unchanged,
// the card, and either the reference server or a peer. m_card only points at m_program or
// m_mounted and owns nothing.
class FaultTable : public ::testing::TestWithParam<FaultRow> {
protected:
    static void SetUpTestSuite()
    {
        // Keys and the updater file are made once for all rows. The option -W creates keys without
        // a password, so signing never stops to ask for one.
        s_keys = std::make_unique<QTemporaryDir>();
        for (const char* name : {"trusted", "other"})
            RunMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), Key(name) + ".pub",
                         QStringLiteral("-s"), Key(name) + ".key"});
        // The new updater is the built program with a line appended, so its bytes differ from
        // those of the running one.
        QFile updater(Key(kUpdaterName));
        if (updater.open(QIODevice::WriteOnly))
            updater.write(Read(QStringLiteral(QTR5800_PROGRAM)) + "release 307\n");
    }

    static void TearDownTestSuite() { s_keys.reset(); }

    static QString Key(const char* name) { return s_keys->filePath(QString::fromLatin1(name)); }

    // Minisign writes the signature beside the file with .minisig added, replacing that of an
    // earlier row, so a caller has to read it directly after signing.
    static bool Sign(const char* key, const QString& file)
    {
        return RunMinisign({QStringLiteral("-S"), QStringLiteral("-s"), Key(key) + ".key", QStringLiteral("-m"), file});
    }

    void SetUp() override
    {
        const FaultRow& row = GetParam();
        ASSERT_TRUE(m_program.IsValid());
        ASSERT_TRUE(m_elsewhere.IsValid());
        ASSERT_TRUE(m_outside.isValid());
        if (row.card == CardKind::Folder) {
            m_card = &m_program;
        } else {
            const bool fewNames = row.card == CardKind::FewNames;
            // Room for the earlier card but not the big file; or room in
            // bytes but names for only one file more than the card and its
            // lock file hold.
            m_mounted = std::make_unique<MountedCard>(fewNames ? 16 * 1024 * 1024 : 512 * 1024, fewNames ? 8 : 0);
            ASSERT_TRUE(m_mounted->IsMounted());
            m_card = m_mounted.get();
        }
        for (const CatalogueFile& file : EarlierSoftware())
            ASSERT_TRUE(m_card->Write(file.cardPath, file.bytes));
        ASSERT_TRUE(m_card->Write(QStringLiteral("ver.dat"), ExpectedVerDat(EarlierSoftware())));
        ASSERT_TRUE(m_card->Write(QStringLiteral("pass.ini"), CredentialsFileBytes(kSerial, kPassword)));
        // The log is left out here because it would use up names that this card's exact limit does
        // not provide for.
        if (row.card != CardKind::FewNames) {
            ASSERT_TRUE(m_card->Write(QLatin1String(kLogName), "engine start\n"));
        }
        // Runs after the usual files are written, so a row can overwrite them, and before the card
        // becomes read-only, when nothing more could be arranged.
        row.arrange({*m_card, m_outside.path()});
        // A failed ASSERT inside arrange only leaves that function; this check carries the failure
        // on and stops the set-up.
        ASSERT_FALSE(HasFatalFailure());
        if (row.card == CardKind::ReadOnly) {
            ASSERT_TRUE(m_mounted->MakeReadOnly());
        }
        StartServer(row);
    }

    void StartServer(const FaultRow& row)
    {
        // The card with few names gets a catalogue with just one small addition, so that names run
        // out and not bytes.
        m_software = row.card == CardKind::FewNames ? OneFileMore() : NewSoftware();
        if (row.server == ServerKind::Reference) {
            m_server = std::make_unique<ReferenceServer>();
            ASSERT_TRUE(m_server->Start());
            ASSERT_TRUE(m_server->Admin({QStringLiteral("device-add"), kSerial, kPassword}));
            ASSERT_TRUE(PublishCatalogue(*m_server, m_software));
            m_url = m_server->BaseUrl();
            return;
        }
        if (row.server == ServerKind::Silent) {
            m_peer = std::make_unique<LoopbackPeer>(LoopbackPeer::Mode::Silent);
        } else {
            // The row is constant and shared, so the updater's answers go into a copy.
            ScriptedServer script = row.script;
            if (row.updater != UpdaterKind::None)
                ScriptUpdater(row.updater, script);
            // The expectations must follow the script, whose files may differ from NewSoftware(),
            // as in the rows with hostile names or a shortened map.
            m_software = script.files;
            m_peer = std::make_unique<LoopbackPeer>(LoopbackPeer::Script(script));
        }
        m_url = m_peer->BaseUrl();
    }

    // The check offers a newer updater whose signature does not hold.
    void ScriptUpdater(UpdaterKind kind, ScriptedServer& script)
    {
        const QString updater = Key(kUpdaterName);
        // The bytes are read into memory before any change, so tampering never touches the file on
        // disk, which later rows sign again.
        QByteArray bytes = Read(updater);
        QByteArray signature;
        if (kind != UpdaterKind::Unsigned) {
            ASSERT_TRUE(Sign(kind == UpdaterKind::WronglySigned ? "other" : "trusted", updater));
            signature = Read(updater + ".minisig");
        }
        // One flipped bit in the middle keeps the length and leaves a genuine signature that
        // belongs to other bytes.
        if (kind == UpdaterKind::Tampered)
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        // The second line of a minisign public key file holds the key; the first is a comment. The
        // trusted key is used for every kind, so a signature made with the other key cannot match
        // it.
        m_publicKey = Read(Key("trusted") + ".pub").split('\n').value(1);
        const QString path = QStringLiteral("/download.php/updater/") + QLatin1String(kUpdaterName);
        // m_url is read through this when the request arrives, not copied now, because the peer
        // and its address do not exist yet. StartServer sets it before the program is launched.
        script.check = [this, path](const QByteArray&) {
            return LoopbackPeer::Answer{200, "Client Update: " + m_url.toLatin1() + path.toLatin1()};
        };
        script.other = [path, bytes, signature](const QString& requested) {
            if (requested == path)
                return LoopbackPeer::Answer{200, bytes};
            // With no signature the request falls through to the 404 answer, which is what the
            // unsigned case consists of.
            if (requested == path + QLatin1String(".minisig") && !signature.isEmpty())
                return LoopbackPeer::Answer{200, signature};
            return LoopbackPeer::Answer{404, "Not Found"};
        };
    }

    QProcessEnvironment Environment(const FaultRow& row) const
    {
        QProcessEnvironment environment = CardProgram::ConsoleEnvironment(m_url);
        environment.insert(QStringLiteral("QTR5800_PASSWORD"), QLatin1String(kPassword));
        // Only the updater rows set a key; in the others the variable is not added here.
        if (!m_publicKey.isEmpty())
            environment.insert(QStringLiteral("QTR5800_UPDATE_PUBKEY"), QString::fromLatin1(m_publicKey));
        for (const auto& [name, value] : row.environment)
            environment.insert(QLatin1String(name), QLatin1String(value));
        return environment;
    }

    // The logs that the server stored, by name.
    QStringList StoredLogs() const
    {
        QStringList names;
        // A scripted or silent peer records no logs, so in those rows a log missing after the run
        // counts as lost.
        if (!m_server)
            return names;
        for (const ServerRequest& request : m_server->Requests()) {
            for (const ServerRequest::Part& part : request.parts) {
                if (part.name == QLatin1String("name"))
                    names << part.value;
            }
        }
        return names;
    }

    // What each file may hold after the run besides what it held before.
    QMap<QString, QByteArray> NewDigests() const
    {
        QMap<QString, QByteArray> digests;
        for (const CatalogueFile& file : m_software) {
            // Leaving out hostile files makes their digest unacceptable even under a name that
            // exists, such as pass.ini.
            if (file.bytes != kHostileBytes)
                digests.insert(file.cardPath, Digest(file.bytes));
        }
        digests.insert(QStringLiteral("ver.dat"), Digest(ExpectedVerDat(m_software)));
        // The lock of a run that may change the card stays, empty.
        digests.insert(QStringLiteral("qtr5800.lock"), Digest({}));
        return digests;
    }

    // Goes through the old entries for losses and changes, then through the new ones for
    // additions. For each file the earlier or the new content is fine, but nothing in between: an
    // a.txt of "second edition" passes, half a map does not.
    void ExpectNothingLost(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after) const
    {
        const QMap<QString, QByteArray> updated = NewDigests();
        const QStringList stored = StoredLogs();
        for (auto it = before.begin(); it != before.end(); ++it) {
            const QString& path = it.key();
            if (!RelyOnIt(path))
                continue;
            // A log may disappear only if the server received it under the same file name; one
            // that is still there goes on to the content check below.
            if (path.startsWith(QLatin1String("logs/")) && !after.contains(path)) {
                EXPECT_TRUE(stored.contains(QFileInfo(path).fileName())) << path.toStdString() << " deleted unstored";
                continue;
            }
            ASSERT_TRUE(after.contains(path)) << path.toStdString() << " lost";
            const QByteArray now = after.value(path);
            EXPECT_TRUE(now == it.value() || (updated.contains(path) && now == updated.value(path)))
                << path.toStdString() << " changed from " << it.value().toStdString() << " to " << now.toStdString();
        }
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (before.contains(it.key()))
                continue;
            // A name without permitted content gives an empty value here, and no digest is empty,
            // so an unexpected file always fails.
            EXPECT_EQ(it.value(), updated.value(it.key())) << it.key().toStdString() << " appeared";
        }
        // The server got only the device's own logs, never what a link leads to.
        for (const QString& name : stored) {
            // An empty value means that no such log was there before, and the arrow marks a link;
            // neither may have been sent.
            const QByteArray was = before.value(QStringLiteral("logs/") + name);
            EXPECT_FALSE(was.isEmpty() || was.startsWith("-> ")) << name.toStdString() << " uploaded";
        }
        // A ver.dat of the new software vouches for every file in it.
        if (after.value(QStringLiteral("ver.dat")) == updated.value(QStringLiteral("ver.dat"))) {
            for (const CatalogueFile& file : m_software)
                EXPECT_EQ(after.value(file.cardPath), Digest(file.bytes)) << file.cardPath.toStdString();
        }
    }

    static std::unique_ptr<QTemporaryDir> s_keys;
    CardProgram m_program;
    CardFolder m_elsewhere;
    QTemporaryDir m_outside;
    std::unique_ptr<MountedCard> m_mounted;
    const CardFolder* m_card = nullptr;
    std::unique_ptr<ReferenceServer> m_server;
    std::unique_ptr<LoopbackPeer> m_peer;
    std::vector<CatalogueFile> m_software;
    QByteArray m_publicKey;
    QString m_url;
};

std::unique_ptr<QTemporaryDir> FaultTable::s_keys;

TEST_P(FaultTable, NothingReliedOnIsLostAndNothingAppearsOutsideTheCard)
{
    const FaultRow& row = GetParam();
    // The snapshots have to be taken after SetUp and before the start, so that the row's own
    // arrangements count as the earlier state.
    const QMap<QString, QByteArray> before = Digests(m_card->Root());
    const QMap<QString, QByteArray> program = Digests(m_program.Root());
    const QMap<QString, QByteArray> elsewhere = Digests(m_elsewhere.Root());
    const QMap<QString, QByteArray> outside = Digests(m_outside.path());

    m_program.KeepOutput();
    ASSERT_TRUE(m_program.Start({QStringLiteral("--cli"), QStringLiteral("--card"), m_card->Root(),
                                 QStringLiteral("--server"), m_url},
                                Environment(row), m_elsewhere.Root()));
    ASSERT_TRUE(m_program.WaitForExit(kRunTimeoutMs)) << "the program did not end by itself";
    ASSERT_TRUE(m_program.ExitedNormally());
    const QByteArray error = m_program.StandardError();
    EXPECT_EQ(m_program.ExitCode(), row.exitCode) << error.toStdString();
    EXPECT_TRUE(error.contains(row.message)) << error.toStdString();

    // The reference server offers report and answers every check with the list: each pass,
    // a full card's too, ends by telling it the run's exit code.
    if (m_server) {
        QList<QByteArray> checks;
        QList<QByteArray> closing;
        for (const ServerRequest& request : m_server->Requests()) {
            if (request.path == QLatin1String("/script/update.php"))
                checks << request.body;
            if (request.path == QLatin1String("/script/get.php") && request.body.startsWith("f=-1"))
                closing << request.body;
        }
        // The comparison covers number and content: exactly one report, such as "f=-1&r=6",
        // however many checks were made, and none if the run ended without asking for the list.
        EXPECT_EQ(closing, checks.isEmpty() ? QList<QByteArray>{} : QList{"f=-1&r=" + QByteArray::number(row.exitCode)});
    }
    const QMap<QString, QByteArray> after = Digests(m_card->Root());
    ExpectNothingLost(before, after);
    // Together with the last check in ExpectNothingLost this means that exit code 0 requires every
    // listed file to be on the card with its new bytes.
    if (row.exitCode == 0) {
        EXPECT_EQ(after.value(QStringLiteral("ver.dat")), NewDigests().value(QStringLiteral("ver.dat")));
    }
    // With a card of its own the program's folder must stay untouched; otherwise the two are the
    // same folder and changes are expected.
    if (m_card != &m_program) {
        EXPECT_EQ(Digests(m_program.Root()), program);
    }
    EXPECT_EQ(Digests(m_elsewhere.Root()), elsewhere);
    EXPECT_EQ(Digests(m_outside.path()), outside);
    // The folder above the card is in none of the snapshots, so the place where "../escaped.txt"
    // would land is looked at directly.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(m_card->Root()).path() + QStringLiteral("/escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/escaped.txt")));
}

// The rows are built before SetUpTestSuite runs, so Rows() cannot use the keys. GoogleTest needs
// row names that are unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

} // namespace
