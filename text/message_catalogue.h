#pragma once

#include <QStringView>
#include <QtGlobal>

// A text's number. Captions and titles use 0x01..0x25; messages use 0x27 and
// up, usually written as the character with that code ('\'' .. 'G').
// Key 0 is no key: it ends a catalogue and a control list.
using MessageKey = quint32;

struct MessageCatalogueRow {
    MessageKey key;
    QStringView text;
};

// A catalogue: compiled-in rows, ended by the row with key 0.
using MessageCatalogue = MessageCatalogueRow[];

extern const MessageCatalogue kJapaneseCatalogue;
extern const MessageCatalogue kEnglishCatalogue;

// The current interface language's text for key, or the one static empty
// text when the catalogue has no such row. Never null, never allocates,
// takes no lock; the text lives as long as the process. Texts holding "%s"
// or "%d" are formats for the caller to fill.
QStringView GetCatalogueText(MessageKey key);
