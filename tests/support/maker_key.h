#pragma once

#include "reference_server.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A minisign key pair of the maker's, made in a folder of its own, with
// which the maker signs the catalogue offline.
class MakerKey {
public:
    MakerKey();

    bool IsValid() const { return m_valid; }
    // The public key file's text, as the updater is given it.
    QByteArray PublicKey() const;
    // Signs the file; its signature goes to the file's name + ".minisig".
    bool Sign(const QString& file) const;

private:
    QTemporaryDir m_folder;
    bool m_valid = false;
};

// The maker's steps: describes folder as the server would list it
// (qtr-admin catalogue) under serial, expiring in days, into document,
// and signs it with key.
bool MakeSignedCatalogue(const ReferenceServer& server, const QString& folder, const MakerKey& key, int serial,
                         int days, const QString& document);

// The document and signature that the server serves with its published
// catalogue, where a test plays a server that serves others.
QString ServedCatalogueDocument(const ReferenceServer& server);
QString ServedCatalogueSignature(const ReferenceServer& server);
