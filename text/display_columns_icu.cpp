/*
 * Sums columns over whole code points, so a surrogate pair is measured once, by its ICU
 * properties.
 */
#include "text/display_columns.h"

#include <QList>
#include <unicode/uchar.h>

int DisplayColumns(QStringView text)
{
    int columns = 0;
    for (const char32_t c : text.toUcs4()) {
        const auto category = u_charType(UChar32(c));
        if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR
            || category == U_CONTROL_CHAR)
            continue;
        const auto width = u_getIntPropertyValue(UChar32(c), UCHAR_EAST_ASIAN_WIDTH);
        // Characters of ambiguous East Asian width count as one column here.
        columns += width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
    }
    return columns;
}
