// The maker's signed catalogue as the server sends it. A document is read
// only in the one form that the maker's tool writes: what is taken, written
// again, gives the same bytes.

#include "fuzz_input.h"

#include "update/signed_catalogue.h"

#include <algorithm>

namespace {

QByteArray Written(const SignedCatalogue& catalogue)
{
    QByteArray text = "qtr5800-catalogue 1\nserial " + QByteArray::number(catalogue.serial) + "\nexpires "
                      + catalogue.expires.toString(Qt::ISODate).toLatin1() + '\n';
    QList<QByteArray> names = catalogue.files.keys();
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        const SignedCatalogueFile file = catalogue.files.value(name);
        text += name + '\t' + QByteArray::number(file.size) + '\t' + file.sha256.toHex() + '\t' + file.md5.toHex()
                + '\t' + QByteArray::number(file.versioned) + '\t' + file.version.toHex() + '\n';
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray document = FuzzBytes(data, size);
    if (const std::optional<SignedCatalogue> catalogue = ParseSignedCatalogue(document))
        FuzzCheck(Written(*catalogue) == document, "a document read is the one form written");
    return 0;
}
