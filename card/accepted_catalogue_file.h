#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// The last signed catalogue that this card accepted, in the card's root:
// its serial is the lowest that the card takes from then on, and its
// presence means that the card requires a signed catalogue.
inline constexpr char kAcceptedCatalogueName[] = "qtr5800.cat";
// A list of 65535 entries is described in some 10 MB; more is no document.
inline constexpr qint64 kMaxCatalogueDocumentBytes = 32 << 20;

// The file's bytes; nothing when the card holds none. A file that is there
// but cannot be read gives empty bytes: the card still requires a catalogue.
std::optional<QByteArray> ReadAcceptedCatalogue();

// Writes the document in place of the old one, card-safe. 0 when written,
// -1 when not (the old file then stays).
int WriteAcceptedCatalogue(const QByteArray& document);
