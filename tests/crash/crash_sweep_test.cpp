#include "card_program.h"
#include "reference_server.h"
#include "update/file_digest.h"
#include "wait_until.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

// The built program run with --cli on a card that an earlier update left,
// against the reference server, killed with SIGKILL at each call that changes
// the card in turn (tests/crash/card_crash.c counts them). After every kill
// nothing that the device relies on is partial or lost, and the next run
// completes and leaves the card current.
namespace {

constexpr char kSerial[] = "QTR000028";
constexpr char kPassword[] = "cr4sh";
constexpr int kRunTimeoutMs = 60000;
constexpr char kNewUpdaterName[] = "qtr5800-307.exe";
constexpr qsizetype kRecordBytes = 284;
constexpr qsizetype kNameBytes = 248;

QByteArray Pattern(char seed, qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7) % 61);
    return bytes;
}

// What a row's software holds beside its few small files: a big file, large
// enough for the part being received to be recorded on the card while it
// grows (every 8 MiB); or a map of 2 MiB that changes in its middle, which
// the run builds from the blocks of the card's old copy.
enum class Extra { None, BigFile, ChangedMap };

constexpr qsizetype kMapBytes = 2 << 20;

QByteArray ChangedMap()
{
    QByteArray map = Pattern('m', kMapBytes);
    map.replace(kMapBytes / 2, 64 * 1024, Pattern('M', 64 * 1024));
    return map;
}

// A few small files, so that the sweep's runs stay short.
std::vector<CatalogueFile> EarlierSoftware(Extra extra)
{
    std::vector<CatalogueFile> files = {
        {QStringLiteral("a.txt"), Pattern('a', 3 * 1024), false, {}},
        {QStringLiteral("c.txt"), Pattern('c', 2 * 1024), false, {}},
        {QStringLiteral("maps/b.bin"), Pattern('b', 5 * 1024), true, "1"},
    };
    if (extra == Extra::ChangedMap)
        files.push_back({QStringLiteral("maps/map.bin"), Pattern('m', kMapBytes), false, {}});
    return files;
}

// a.txt changes, c.txt stays, maps/b.bin gets a new version, and
// sys/new.bin comes in a folder of its own; and the row's extra file.
std::vector<CatalogueFile> NewerSoftware(Extra extra)
{
    std::vector<CatalogueFile> files = {
        {QStringLiteral("a.txt"), Pattern('A', 3 * 1024 + 100), false, {}},
        {QStringLiteral("c.txt"), Pattern('c', 2 * 1024), false, {}},
        {QStringLiteral("maps/b.bin"), Pattern('B', 5 * 1024), true, "2"},
        {QStringLiteral("sys/new.bin"), Pattern('n', 4 * 1024), false, {}},
    };
    if (extra == Extra::BigFile)
        files.push_back({QStringLiteral("maps/big.bin"), Pattern('G', 9 << 20), false, {}});
    if (extra == Extra::ChangedMap)
        files.push_back({QStringLiteral("maps/map.bin"), ChangedMap(), false, {}});
    return files;
}

const std::map<QString, QByteArray>& Logs()
{
    static const std::map<QString, QByteArray> logs{
        {QStringLiteral("logs/engine.log"), "engine start\nengine stop\n"},
        {QStringLiteral("logs/2024/run.log"), "run 1\n"},
    };
    return logs;
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a run does to the card, by the file a call changes.
enum class Phase { Download, ResumePart, Record, LogUpload, SelfReplacement };

Phase PhaseOf(const QString& cardPath)
{
    if (cardPath.startsWith(QLatin1String("logs")))
        return Phase::LogUpload;
    // The part that a file is received into, and its record.
    if (cardPath.startsWith(QLatin1String("resume.")))
        return Phase::ResumePart;
    if (cardPath.startsWith(QLatin1String("ver.dat")) || cardPath.startsWith(QLatin1String("pass.ini")))
        return Phase::Record;
    for (const char* own : {"qtr5800.exe", "new_qtr5800.exe", "old_qtr5800.exe"}) {
        if (cardPath.startsWith(QLatin1String(own)))
            return Phase::SelfReplacement;
    }
    // The software files, the file being received, their folders, and the
    // card's root itself.
    return Phase::Download;
}

struct SweepRow {
    const char* name;
    Phase phase;
    bool newerUpdater; // the server names a newer updater
    CardFormat format;
    Extra extra = Extra::None;
};

void PrintTo(const SweepRow& row, std::ostream* out)
{
    *out << row.name << '_' << CardFormatName(row.format);
}

// One counted call: its number, what it was, and the card path it changed.
struct CardCall {
    long number = 0;
    QString call;
    QString cardPath;
    QString line;
};

// Calls in a row to write the same file are one situation (a file partly
// written); of a long run of them the first two, the middle one and the last
// two are enough.
std::vector<long> Sampled(const std::vector<CardCall>& calls, Phase phase)
{
    std::vector<long> numbers;
    for (size_t i = 0; i < calls.size();) {
        size_t end = i + 1;
        if (calls[i].call == QLatin1String("write")) {
            while (end < calls.size() && calls[end].call == calls[i].call && calls[end].cardPath == calls[i].cardPath)
                ++end;
        }
        if (PhaseOf(calls[i].cardPath) == phase) {
            for (size_t j = i; j < end; ++j) {
                const size_t at = j - i;
                const size_t length = end - i;
                if (length <= 5 || at < 2 || at + 2 >= length || at == length / 2)
                    numbers.push_back(calls[j].number);
            }
        }
        i = end;
    }
    return numbers;
}

class CrashSweep : public ::testing::TestWithParam<SweepRow> {
protected:
    CrashSweep()
        : m_card(GetParam().format)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_card.IsValid()) << m_card.MountError().toStdString();
        ASSERT_TRUE(m_scratch.isValid());
        ASSERT_TRUE(m_server.Start());
        ASSERT_TRUE(m_server.Admin({QStringLiteral("device-add"), kSerial, kPassword}));
        ASSERT_TRUE(PublishCatalogue(m_server, NewerSoftware(GetParam().extra)));
        m_program = Read(QStringLiteral(QTR5800_PROGRAM));
        m_cardRoots = {m_card.Root(), QDir(m_card.Root()).canonicalPath()};
        if (GetParam().newerUpdater)
            PrepareNewerUpdater();
    }

    // The built program with bytes after its end, signed by a key of the
    // test's that the program is started with.
    void PrepareNewerUpdater()
    {
        const QString key = m_scratch.filePath(QStringLiteral("release"));
        ASSERT_TRUE(RunMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), key + ".pub",
                                 QStringLiteral("-s"), key + ".key"}));
        m_newUpdaterFile = m_scratch.filePath(QStringLiteral("qtr5800-307.exe"));
        m_newUpdater = m_program + "release 307\n";
        QFile file(m_newUpdaterFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(m_newUpdater) == m_newUpdater.size());
        file.close();
        ASSERT_TRUE(RunMinisign({QStringLiteral("-S"), QStringLiteral("-s"), key + ".key", QStringLiteral("-m"),
                                 m_newUpdaterFile}));
        m_publicKey = Read(key + ".pub").split('\n').value(1);
        m_server.SetDevicesPublicKey(Read(key + ".pub"));
    }

    // The card as an earlier update left it, and the server as it was
    // before any run: no logs received.
    void Arrange()
    {
        const QFileInfoList entries = QDir(m_card.Root()).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (entry.fileName() == QLatin1String("qtr5800.exe") && !GetParam().newerUpdater)
                continue;
            if (entry.isDir())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
        if (!m_card.Exists(QStringLiteral("qtr5800.exe"))) {
            ASSERT_TRUE(m_card.Write(QStringLiteral("qtr5800.exe"), m_program));
            QFile::setPermissions(m_card.Path(QStringLiteral("qtr5800.exe")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        for (const CatalogueFile& file : EarlierSoftware(GetParam().extra))
            ASSERT_TRUE(m_card.Write(file.cardPath, file.bytes));
        ASSERT_TRUE(m_card.Write(QStringLiteral("ver.dat"), ExpectedVerDat(EarlierSoftware(GetParam().extra))));
        ASSERT_TRUE(m_card.Write(QStringLiteral("pass.ini"), CredentialsFileBytes(kSerial, kPassword)));
        for (const auto& [path, bytes] : Logs())
            ASSERT_TRUE(m_card.Write(path, bytes));
        QDir(StoredLogsFolder()).removeRecursively();
    }

    QString StoredLogsFolder() const { return m_server.DataDir() + QStringLiteral("/logs/") + QLatin1String(kSerial); }

    struct RunResult {
        bool killed = false;
        int exitCode = -1;
        QByteArray errors;
    };

    // One run; with crashAt, killed at that call (0: only counted).
    RunResult Run(bool preloaded, long crashAt = 0)
    {
        QProcessEnvironment environment = CardProgram::ConsoleEnvironment(m_server.BaseUrl());
        if (!m_publicKey.isEmpty())
            environment.insert(QStringLiteral("QTR5800_UPDATE_PUBKEY"), QString::fromLatin1(m_publicKey));
        const QString tally = m_scratch.filePath(QStringLiteral("tally"));
        const QString journal = m_scratch.filePath(QStringLiteral("journal"));
        QFile::remove(tally);
        QFile::remove(journal);
        if (preloaded) {
            environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CARD_CRASH_LIBRARY));
            environment.insert(QStringLiteral("CARD_CRASH_ROOT"), m_card.Root());
            environment.insert(QStringLiteral("CARD_CRASH_TALLY"), tally);
            environment.insert(QStringLiteral("CARD_CRASH_JOURNAL"), journal);
            if (crashAt > 0)
                environment.insert(QStringLiteral("CARD_CRASH_AT"), QString::number(crashAt));
        }
        // Every run is first told of the newer updater.
        if (GetParam().newerUpdater && !m_server.OfferUpdater(QStringLiteral("307"), m_newUpdaterFile))
            return {};
        m_server.ClearRequests();
        m_card.KeepOutput();
        RunResult result;
        if (!m_card.Start({QStringLiteral("--cli"), QStringLiteral("--card"), m_card.Root()}, environment))
            return result;
        // The newer updater is named until the old program has fetched it, so
        // that the new one's own check gets the file list.
        if (GetParam().newerUpdater) {
            WaitUntil([&] { return m_card.WaitForExit(0) || Heard(ReferenceServer::UpdaterPath(QLatin1String(kNewUpdaterName))); }, kRunTimeoutMs, 10);
            m_server.WithdrawUpdater();
        }
        if (!m_card.WaitForExit(kRunTimeoutMs))
            m_card.EndAll();
        result.killed = !m_card.ExitedNormally();
        result.exitCode = m_card.ExitCode();
        result.errors = m_card.StandardError();
        m_card.EndAll();
        return result;
    }

    bool Heard(const QString& path) const
    {
        for (const ServerRequest& request : m_server.Requests()) {
            if (request.path == path)
                return true;
        }
        return false;
    }

    QString CardPathOf(const QString& path) const
    {
        for (const QString& root : m_cardRoots) {
            if (path == root)
                return QString();
            if (path.startsWith(root + QLatin1Char('/')))
                return path.mid(root.size() + 1);
        }
        return path;
    }

    // The calls of the last preloaded run.
    std::vector<CardCall> Journal() const
    {
        std::vector<CardCall> calls;
        const QList<QByteArray> lines = Read(m_scratch.filePath(QStringLiteral("journal"))).split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() < 3)
                continue;
            CardCall call;
            call.number = words[0].toLong();
            call.call = QString::fromLatin1(words[1]);
            // A rename names both paths; the one it writes decides the phase.
            call.cardPath = CardPathOf(QString::fromUtf8(words.last()));
            call.line = QString::fromUtf8(line);
            for (const QString& root : m_cardRoots)
                call.line.replace(root + QLatin1Char('/'), QString());
            calls.push_back(call);
        }
        return calls;
    }

    // What is wrong with the card after a kill; empty when nothing is.
    QStringList ProblemsAfterKill() const
    {
        QStringList problems;
        const std::vector<CatalogueFile> earlier = EarlierSoftware(GetParam().extra);
        const std::vector<CatalogueFile> newer = NewerSoftware(GetParam().extra);
        std::map<QString, std::vector<QByteArray>> allowed;
        for (const CatalogueFile& file : earlier)
            allowed[file.cardPath].push_back(file.bytes);
        for (const CatalogueFile& file : newer)
            allowed[file.cardPath].push_back(file.bytes);
        for (const auto& entry : allowed) {
            const QString& path = entry.first;
            const std::vector<QByteArray>& contents = entry.second;
            const bool existedBefore = std::any_of(earlier.begin(), earlier.end(),
                                                   [&](const CatalogueFile& file) { return file.cardPath == path; });
            if (!m_card.Exists(path)) {
                if (existedBefore)
                    problems << path + QStringLiteral(" is missing");
                continue;
            }
            const QByteArray now = m_card.Read(path);
            if (std::find(contents.begin(), contents.end(), now) == contents.end())
                problems << path + QStringLiteral(" holds %1 bytes that are neither its old nor its new content").arg(now.size());
        }
        problems << VerDatProblems();
        problems << ResumePartProblems();
        if (m_card.Read(QStringLiteral("pass.ini")) != CredentialsFileBytes(kSerial, kPassword))
            problems << QStringLiteral("pass.ini is not whole: \"%1\"").arg(QString::fromLatin1(m_card.Read(QStringLiteral("pass.ini"))));
        for (const auto& [path, bytes] : Logs()) {
            const QString stored = StoredLogsFolder() + QLatin1Char('/') + path.mid(5);
            if (m_card.Read(path) != bytes && Read(stored) != bytes)
                problems << path + QStringLiteral(" is neither on the card nor stored by the server");
        }
        const QByteArray updater = m_card.Read(QStringLiteral("qtr5800.exe"));
        if (updater != m_program && (m_newUpdater.isEmpty() || updater != m_newUpdater))
            problems << QStringLiteral("qtr5800.exe is not a whole updater (%1 bytes)").arg(updater.size());
        return problems;
    }

    // ver.dat, when there is one, is whole records, and names no version
    // newer than the card holds: a record of the newer software's version
    // stands for its bytes.
    QStringList VerDatProblems() const
    {
        QStringList problems;
        if (!m_card.Exists(QStringLiteral("ver.dat")))
            return problems;
        const QByteArray verDat = m_card.Read(QStringLiteral("ver.dat"));
        if (verDat.size() % kRecordBytes != 0)
            problems << QStringLiteral("ver.dat is %1 bytes, not whole records").arg(verDat.size());
        for (qsizetype at = 0; at + kRecordBytes <= verDat.size(); at += kRecordBytes) {
            const QByteArray record = verDat.mid(at, kRecordBytes);
            const QString name = QString::fromUtf8(record.left(kNameBytes).data()).replace(QLatin1Char('\\'), QLatin1Char('/'));
            const quint32 size = qFromLittleEndian<quint32>(record.constData() + kNameBytes);
            const QByteArray digest = record.right(16);
            const QByteArray onCard = m_card.Read(name);
            const bool holds = m_card.Exists(name) && onCard.size() == qsizetype(size)
                               && QCryptographicHash::hash(onCard, QCryptographicHash::Md5) == digest;
            for (const CatalogueFile& file : NewerSoftware(GetParam().extra)) {
                const bool newerRecord = file.cardPath == name && size == quint32(file.bytes.size())
                                         && digest == QCryptographicHash::hash(file.bytes, QCryptographicHash::Md5);
                if (newerRecord && !holds)
                    problems << QStringLiteral("ver.dat records the new %1 that the card does not hold").arg(name);
            }
        }
        return problems;
    }

    // A part with its record on the card holds the bytes that the record
    // counts: the first bytes of the newer file that it names; the digest
    // state that the record keeps is that of the bytes it says were read
    // back. (A record whose part took its file's name is discarded by the
    // next run.)
    QStringList ResumePartProblems() const
    {
        QStringList problems;
        if (!m_card.Exists(QStringLiteral("resume.qtrrec")) || !m_card.Exists(QStringLiteral("resume.qtrpart")))
            return problems;
        QString name;
        qint64 bytes = -1;
        qint64 readBack = 0;
        QByteArray md5State;
        for (const QByteArray& line : m_card.Read(QStringLiteral("resume.qtrrec")).split('\n')) {
            if (line.startsWith("name="))
                name = QString::fromUtf8(QByteArray::fromHex(line.mid(5))).replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (line.startsWith("bytes="))
                bytes = line.mid(6).toLongLong();
            if (line.startsWith("readback="))
                readBack = line.mid(9).toLongLong();
            if (line.startsWith("md5state="))
                md5State = QByteArray::fromHex(line.mid(9));
        }
        const QByteArray part = m_card.Read(QStringLiteral("resume.qtrpart"));
        for (const CatalogueFile& file : NewerSoftware(GetParam().extra)) {
            if (file.cardPath == name && (bytes < 0 || part.size() < bytes || part.left(bytes) != file.bytes.left(bytes)))
                problems << QStringLiteral("the record counts %1 bytes of %2 that its part (%3 bytes) does not hold")
                                .arg(bytes)
                                .arg(name)
                                .arg(part.size());
            Md5Stream readDigest;
            if (file.cardPath == name && readBack > 0
                && (!readDigest.Restore(md5State, readBack) || readBack > bytes
                    || readDigest.Finish() != QCryptographicHash::hash(file.bytes.left(readBack), QCryptographicHash::Md5)))
                problems << QStringLiteral("the record's digest state is not that of the first %1 bytes of %2")
                                .arg(readBack)
                                .arg(name);
        }
        return problems;
    }

    // What is wrong with a run that should have completed, and with the card
    // it left; empty when nothing is.
    QStringList ProblemsAfterCompletion(const RunResult& run) const
    {
        QStringList problems;
        if (run.killed || run.exitCode != 0)
            problems << QStringLiteral("it ended with %1: %2")
                            .arg(run.killed ? QStringLiteral("a signal") : QString::number(run.exitCode),
                                 QString::fromUtf8(run.errors).trimmed());
        for (const CatalogueFile& file : NewerSoftware(GetParam().extra)) {
            if (m_card.Read(file.cardPath) != file.bytes)
                problems << QStringLiteral("%1 is not current").arg(file.cardPath);
        }
        if (m_card.Read(QStringLiteral("ver.dat")) != ExpectedVerDat(NewerSoftware(GetParam().extra)))
            problems << QStringLiteral("ver.dat is not current");
        if (m_card.Read(QStringLiteral("pass.ini")) != CredentialsFileBytes(kSerial, kPassword))
            problems << QStringLiteral("pass.ini is not whole");
        for (const auto& [path, bytes] : Logs()) {
            if (m_card.Exists(path) || Read(StoredLogsFolder() + QLatin1Char('/') + path.mid(5)) != bytes)
                problems << QStringLiteral("%1 was not handed to the server").arg(path);
        }
        if (!m_newUpdater.isEmpty() && m_card.Read(QStringLiteral("qtr5800.exe")) != m_newUpdater)
            problems << QStringLiteral("qtr5800.exe is not the new updater");
        QDirIterator leftovers(m_card.Root(), {QStringLiteral("*.qtrtmp"), QStringLiteral("new_qtr5800.exe"),
                                               QStringLiteral("old_qtr5800.exe"), QStringLiteral("resume.qtrpart"),
                                               QStringLiteral("resume.qtrrec")},
                               QDir::AllEntries | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (leftovers.hasNext())
            problems << QStringLiteral("%1 is left").arg(CardPathOf(leftovers.next()));
        return problems;
    }

    CardProgram m_card;
    QTemporaryDir m_scratch;
    ReferenceServer m_server;
    QStringList m_cardRoots;
    QByteArray m_program;
    QByteArray m_newUpdater;
    QString m_newUpdaterFile;
    QByteArray m_publicKey;
};

} // namespace

TEST_P(CrashSweep, EveryCallLeavesACardThatTheNextRunCompletes)
{
    // A run that only counts: it completes, and tells which calls there are.
    Arrange();
    ASSERT_FALSE(HasFatalFailure());
    const RunResult counted = Run(true);
    const std::vector<CardCall> calls = Journal();
    const QStringList countedProblems = ProblemsAfterCompletion(counted);
    ASSERT_TRUE(countedProblems.isEmpty()) << "the counting run: " << countedProblems.join(QLatin1Char('\n')).toStdString();
    const std::vector<long> numbers = Sampled(calls, GetParam().phase);
    ASSERT_FALSE(numbers.empty()) << "no call of this kind among " << calls.size();
    // The changed map is built from its old copy's blocks, not fetched whole.
    if (GetParam().extra == Extra::ChangedMap) {
        ASSERT_TRUE(Heard(QStringLiteral("/script/blocks.php")));
    }

    QStringList failures;
    for (const long n : numbers) {
        Arrange();
        ASSERT_FALSE(HasFatalFailure());
        const RunResult killed = Run(true, n);
        const std::vector<CardCall> reached = Journal();
        const QString at = reached.empty() ? QStringLiteral("call %1").arg(n) : reached.back().line;
        QStringList problems;
        if (!killed.killed)
            problems << QStringLiteral("the run was not killed: it ended with %1").arg(killed.exitCode);
        problems << ProblemsAfterKill();
        const QStringList next = ProblemsAfterCompletion(Run(false));
        if (!next.isEmpty())
            problems << QStringLiteral("the next run: ") + next.join(QStringLiteral(", "));
        if (!problems.isEmpty())
            failures << at + QStringLiteral(": ") + problems.join(QStringLiteral("; "));
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << numbers.size() << " kills (of " << calls.size()
                                    << " calls) went wrong:\n"
                                    << failures.join(QLatin1Char('\n')).toStdString();
}

namespace {

std::vector<SweepRow> Rows()
{
    std::vector<SweepRow> rows;
    for (const CardFormat format : {CardFormat::Folder, CardFormat::Fat32}) {
        rows.push_back({"Download", Phase::Download, false, format});
        rows.push_back({"VerDatAndPassIni", Phase::Record, false, format});
        rows.push_back({"LogUpload", Phase::LogUpload, false, format});
    }
    // The program's own copy on a FAT32 card through FUSE would take most of
    // the sweep's time; the plain folder shows the order of the renames.
    rows.push_back({"SelfReplacement", Phase::SelfReplacement, true, CardFormat::Folder});
    // The part and its record: the big file that makes records while it
    // grows does not fit the sweep's FAT32 image beside the program.
    rows.push_back({"ResumePart", Phase::ResumePart, false, CardFormat::Folder, Extra::BigFile});
    // A file built from the blocks of its old copy into the part.
    rows.push_back({"DeltaBuild", Phase::ResumePart, false, CardFormat::Folder, Extra::ChangedMap});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, CrashSweep, ::testing::ValuesIn(Rows()), [](const auto& info) {
    return std::string(info.param.name) + "_" + CardFormatName(info.param.format);
});

} // namespace
