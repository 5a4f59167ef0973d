/*
 * Checks the updater's signature verification against keys and signatures made by the real
 * minisign program, which must be on the search path. The material is made once and shared; the
 * tests then change single lines or bytes of it and compare the exact verdict. Check drives one
 * verification in the required order: Begin with key and signature, Add for the file's bytes,
 * Finish for the result.
 */
#include "update/updater_signature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Key pairs and signatures made with the minisign tool, as a release would be.
class MinisignTool {
public:
    // -W creates the key without a password, so neither this call nor a later signing has to ask
    // for one.
    bool MakeKeyPair(const QString& name)
    {
        return Run({"-G", "-W", "-p", Path(name + ".pub"), "-s", Path(name + ".key")});
    }

    // Returns the complete .pub text, a comment line followed by the key line, or nothing if the
    // file cannot be read.
    QByteArray PublicKey(const QString& name) const { return ReadFile(Path(name + ".pub")); }

    // The .minisig text for bytes signed with the key called name.
    QByteArray Sign(const QString& name, const QByteArray& bytes, bool legacy)
    {
        // Each call reuses the same file name and truncates the old content. The signature text is
        // read into memory before the next call overwrites it.
        const QString file = Path(QStringLiteral("signed.bin"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
            return {};
        // Without this, buffered bytes could be missing from the file that minisign signs.
        out.close();
        QStringList args{"-S", "-s", Path(name + ".key"), "-m", file, "-x", file + ".minisig"};
        if (legacy)
            args.append("-l");
        return Run(args) ? ReadFile(file + ".minisig") : QByteArray();
    }

private:
    QString Path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // True only if the program started, ended by itself within 30 seconds and returned 0. A
    // missing program also gives false.
    static bool Run(const QStringList& args)
    {
        QProcess process;
        process.start(QStringLiteral("minisign"), args);
        // Closing standard input gives a prompt an end of file instead of letting it wait for the
        // whole timeout.
        process.closeWriteChannel();
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
};

// 300000 bytes that do not simply repeat. i * 7 alone would recur every 256 bytes, but i / 251
// shifts it: byte 0 is 0, while byte 256 is 1792 + 1, which leaves 1.
const QByteArray kFile = [] {
    QByteArray bytes(300000, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}();

// The trusted key, its signatures of kFile in both formats, and a correct signature of the same
// file by a second key.
struct Material {
    QByteArray publicKey;
    QByteArray prehashed;
    QByteArray legacy;
    QByteArray otherKeys;
};

const Material& SignedMaterial()
{
    // A static local, so the external program runs only for the first caller. If a key pair cannot
    // be made, the fields stay empty and the assertions in the tests report it.
    static const Material material = [] {
        MinisignTool tool;
        Material made;
        if (!tool.MakeKeyPair("trusted") || !tool.MakeKeyPair("other"))
            return made;
        made.publicKey = tool.PublicKey("trusted");
        made.prehashed = tool.Sign("trusted", kFile, false);
        made.legacy = tool.Sign("trusted", kFile, true);
        made.otherKeys = tool.Sign("other", kFile, false);
        return made;
    }();
    return material;
}

// Feeds the file in uneven pieces, as a transfer delivers it.
SignatureCheck Check(const QByteArray& publicKey, const QByteArray& signature, const QByteArray& file)
{
    UpdaterSignature check;
    // A refusal here is the final verdict, and no file bytes are fed after it.
    const SignatureCheck begun = check.Begin(publicKey, signature);
    if (begun != SignatureCheck::Valid)
        return begun;
    // The pieces grow as 1, 4, 13, 40 and so on. For 300000 bytes the twelfth starts at 132854,
    // and qMin cuts it from 265720 to the remaining 167146.
    for (qsizetype at = 0, piece = 1; at < file.size(); at += piece, piece = piece * 3 + 1)
        EXPECT_TRUE(check.Add(file.constData() + at, qMin(piece, file.size() - at)));
    return check.Finish();
}

// Expects text that ends in a newline: the split then leaves an empty last element, which is
// dropped. Joined puts that newline back.
QList<QByteArray> Lines(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast();
    return lines;
}

QByteArray Joined(const QList<QByteArray>& lines)
{
    return lines.join('\n') + '\n';
}

// The text with line `index` passed through change.
QByteArray WithLine(const QByteArray& text, int index, const std::function<QByteArray(QByteArray)>& change)
{
    QList<QByteArray> lines = Lines(text);
    lines[index] = change(lines[index]);
    return Joined(lines);
}

// A base64 line whose decoded byte at `at` is changed.
QByteArray FlipDecodedByte(const QByteArray& base64, qsizetype at, char to = 0)
{
    // Changing the decoded byte keeps the line valid base64 of the same length, so the content is
    // refused and not the encoding. With `to` left at 0 the lowest bit is flipped; any other value
    // replaces the byte.
    QByteArray bytes = QByteArray::fromBase64(base64);
    bytes[at] = to ? to : char(bytes[at] ^ 0x01);
    return bytes.toBase64();
}

} // namespace

TEST(UpdaterSignature, AcceptsTheTrustedKeysSignaturesInBothFormats)
{
    const Material& m = SignedMaterial();
    ASSERT_FALSE(m.prehashed.isEmpty());
    ASSERT_FALSE(m.legacy.isEmpty());
    const QByteArray keyLine = Lines(m.publicKey).constLast();
    ASSERT_TRUE(m.publicKey.startsWith("untrusted comment:"));
    // Makes sure that the two signatures really are of different formats: "Ed" marks the legacy
    // one and "ED" the prehashed one.
    ASSERT_EQ(QByteArray::fromBase64(Lines(m.legacy)[1]).left(2), "Ed");
    ASSERT_EQ(QByteArray::fromBase64(Lines(m.prehashed)[1]).left(2), "ED");

    // The key may be given as the whole file or as the bare key line, with a line ending or spaces
    // around it.
    for (const QByteArray& key : {m.publicKey, keyLine, keyLine + "\r\n", QByteArray(" " + keyLine + " ")}) {
        EXPECT_EQ(Check(key, m.prehashed, kFile), SignatureCheck::Valid) << key.constData();
        EXPECT_EQ(Check(key, m.legacy, kFile), SignatureCheck::Valid) << key.constData();
    }
    // Carriage returns must not count as part of the trusted comment, since a single added
    // character makes it fail, as a row of the next test shows.
    QByteArray crlf = m.prehashed;
    crlf.replace("\n", "\r\n");
    EXPECT_EQ(Check(m.publicKey, crlf, kFile), SignatureCheck::Valid);
}

TEST(UpdaterSignature, RefusesWhatTheTrustedKeyDidNotSign)
{
    const Material& m = SignedMaterial();
    ASSERT_FALSE(m.otherKeys.isEmpty());
    QByteArray tamperedFile = kFile;
    // One flipped bit in the middle of the file.
    tamperedFile[150000] = char(tamperedFile[150000] ^ 0x20);
    const auto flipped = [](qsizetype at, char to = 0) {
        // Copies `at` and `to`, because the returned function is called after the outer one has
        // ended.
        return [=](const QByteArray& line) { return FlipDecodedByte(line, at, to); };
    };
    // Four characters are one base64 group, so the rest still decodes, only to fewer bytes.
    const auto truncated = [](const QByteArray& line) { return line.left(line.size() - 4); };

    const struct {
        const char* name;
        QByteArray publicKey;
        QByteArray signature;
        QByteArray file;
        SignatureCheck expected;
    } cases[] = {
        {"tampered file, prehashed", m.publicKey, m.prehashed, tamperedFile, SignatureCheck::BadFileSignature},
        {"tampered file, legacy", m.publicKey, m.legacy, tamperedFile, SignatureCheck::BadFileSignature},
        {"file cut short", m.publicKey, m.prehashed, kFile.left(kFile.size() - 1), SignatureCheck::BadFileSignature},
        {"signed by another key", m.publicKey, m.otherKeys, kFile, SignatureCheck::OtherKey},
        {"key id changed in the signature", m.publicKey, WithLine(m.prehashed, 1, flipped(5)), kFile,
         SignatureCheck::OtherKey},
        {"signature bytes changed", m.publicKey, WithLine(m.prehashed, 1, flipped(40)), kFile,
         SignatureCheck::BadTrustedComment},
        {"prehashed relabelled legacy", m.publicKey, WithLine(m.prehashed, 1, flipped(1, 'd')), kFile,
         SignatureCheck::BadFileSignature},
        {"trusted comment changed", m.publicKey,
         WithLine(m.prehashed, 2, [](QByteArray line) { return line + "x"; }), kFile,
         SignatureCheck::BadTrustedComment},
        {"global signature changed", m.publicKey, WithLine(m.prehashed, 3, flipped(10)), kFile,
         SignatureCheck::BadTrustedComment},
        {"unknown signature algorithm", m.publicKey, WithLine(m.prehashed, 1, flipped(1, 'X')), kFile,
         SignatureCheck::BadSignatureFile},
        {"signature line truncated", m.publicKey, WithLine(m.prehashed, 1, truncated), kFile,
         SignatureCheck::BadSignatureFile},
        {"global signature truncated", m.publicKey, WithLine(m.prehashed, 3, truncated), kFile,
         SignatureCheck::BadSignatureFile},
        {"no trusted comment line", m.publicKey,
         WithLine(m.prehashed, 2, [](QByteArray line) { return line.mid(2); }), kFile,
         SignatureCheck::BadSignatureFile},
        {"lines missing", m.publicKey, Joined(Lines(m.prehashed).mid(0, 2)), kFile, SignatureCheck::BadSignatureFile},
        {"not a signature", m.publicKey, "Not found", kFile, SignatureCheck::BadSignatureFile},
        {"empty trusted key", "", m.prehashed, kFile, SignatureCheck::BadPublicKey},
        {"trusted key truncated", WithLine(m.publicKey, 1, truncated), m.prehashed, kFile,
         SignatureCheck::BadPublicKey},
        {"trusted key of another algorithm", WithLine(m.publicKey, 1, flipped(1, 'X')), m.prehashed, kFile,
         SignatureCheck::BadPublicKey},
        {"two key lines", m.publicKey + Lines(m.publicKey).constLast(), m.prehashed, kFile,
         SignatureCheck::BadPublicKey},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Check(c.publicKey, c.signature, c.file), c.expected) << c.name;
}

TEST(UpdaterSignature, ChecksNothingWithoutAnAcceptedSignature)
{
    const Material& m = SignedMaterial();
    UpdaterSignature check;
    // Before any Begin there is no key to check against, so bytes are refused and Finish gives no
    // verdict on the file.
    EXPECT_FALSE(check.Add("x", 1));
    EXPECT_EQ(check.Finish(), SignatureCheck::NotReady);

    // A refused Begin leaves the object as unready as a new one.
    ASSERT_EQ(check.Begin(m.publicKey, m.otherKeys), SignatureCheck::OtherKey);
    EXPECT_FALSE(check.Add(kFile.constData(), kFile.size()));
    EXPECT_EQ(check.Finish(), SignatureCheck::NotReady);

    // The same object accepts a new Begin after a refusal. Finish gives its verdict once; a second
    // call needs another Begin first.
    ASSERT_EQ(check.Begin(m.publicKey, m.prehashed), SignatureCheck::Valid);
    ASSERT_TRUE(check.Add(kFile.constData(), kFile.size()));
    EXPECT_EQ(check.Finish(), SignatureCheck::Valid);
    EXPECT_EQ(check.Finish(), SignatureCheck::NotReady);
}
