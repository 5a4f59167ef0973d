#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Takes "--card DIR" out of the arguments before the switches are matched,
// so that the folder's name never counts as a switch ("--card b" names the
// card b and does not start batch mode). The folder as given, empty when
// "--card" is the last argument; none when the option is not given. When
// given twice, the last one holds.
std::optional<QString> TakeCardOption(QStringList& arguments);
