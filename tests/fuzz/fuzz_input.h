#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

// What every fuzz target shares: the input as bytes, an input cut into
// parts, and the check that stops the run when a target's rule is broken.

// The line that separates the parts of a target's input: "\n%%\n".
inline constexpr char kFuzzPartSeparator[] = "\n%%\n";

inline QByteArray FuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Exactly `count` parts; the last takes the rest of the input, separators
// included, and parts that the input lacks are empty.
QList<QByteArray> FuzzParts(const uint8_t* data, size_t size, int count);

// Aborts, naming the rule, when `holds` is false: a fuzzer keeps the input
// and the replay fails.
void FuzzCheck(bool holds, const char* rule);
