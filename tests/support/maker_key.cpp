/*
 * Makes a minisign key pair in a temporary folder and signs catalogue files with it by running the
 * minisign tool. MakeSignedCatalogue() has the server's admin tool describe a folder, writes that
 * text to a file and signs the file. The last two functions look up the catalogue that a server
 * has in its data folder.
 */
#include "maker_key.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace {

QString KeyFile(const QTemporaryDir& folder, const char* name)
{
    return QDir(folder.path()).filePath(QLatin1String(name));
}

} // namespace

MakerKey::MakerKey()
{
    // -W makes the secret key without a password, so later signing asks for none.
    m_valid = m_folder.isValid()
              && RunMinisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                              KeyFile(m_folder, "maker.pub"), QStringLiteral("-s"), KeyFile(m_folder, "maker.key")});
}

QByteArray MakerKey::PublicKey() const
{
    QFile file(KeyFile(m_folder, "maker.pub"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool MakerKey::Sign(const QString& file) const
{
    // An old signature is removed first, so a failed signing cannot leave it looking current.
    QFile::remove(file + QStringLiteral(".minisig"));
    return RunMinisign({QStringLiteral("-S"), QStringLiteral("-s"), KeyFile(m_folder, "maker.key"), QStringLiteral("-m"),
                        file});
}

bool MakeSignedCatalogue(const ReferenceServer& server, const QString& folder, const MakerKey& key, int serial,
                         int days, const QString& document)
{
    QString text;
    if (!server.Admin({QStringLiteral("catalogue"), folder, QStringLiteral("--serial"), QString::number(serial),
                       QStringLiteral("--expires"), QString::number(days)},
                      &text))
        return false;
    QFile file(document);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size())
        return false;
    // Closing flushes the text to the file before minisign, a process of its own, reads it.
    file.close();
    return key.Sign(document);
}

QString ServedCatalogueDocument(const ReferenceServer& server)
{
    QDirIterator found(QDir(server.DataDir()).filePath(QStringLiteral("catalogue")), {QStringLiteral("catalogue.txt")},
                       QDir::Files, QDirIterator::Subdirectories);
    return found.hasNext() ? found.next() : QString();
}

QString ServedCatalogueSignature(const ReferenceServer& server)
{
    const QString document = ServedCatalogueDocument(server);
    return document.isEmpty() ? QString() : document + QStringLiteral(".minisig");
}
