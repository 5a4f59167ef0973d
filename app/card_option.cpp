/*
 * Removes each match together with its value, in place.
 */
#include "app/card_option.h"

std::optional<QString> TakeCardOption(QStringList& arguments)
{
    std::optional<QString> folder;
    for (qsizetype i = 0; i < arguments.size();) {
        if (arguments[i] != QLatin1String("--card")) {
            ++i;
            continue;
        }
        folder = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        // The index stays, since the next argument has moved into this position.
        arguments.remove(i, std::min<qsizetype>(2, arguments.size() - i));
    }
    return folder;
}
