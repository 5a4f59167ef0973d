#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The MD5 digest (16 bytes) of a card file's contents; nothing when the file
// cannot be opened or read.
std::optional<QByteArray> FileDigest(const QString& path);
