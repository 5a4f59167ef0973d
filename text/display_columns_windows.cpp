/*
 * Sums the columns of UTF-16 text from the character types that Windows reports for each unit.
 */
#include "text/display_columns.h"

#include <QList>
#include <windows.h>

int DisplayColumns(QStringView text)
{
    int columns = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A pair of surrogates is one character; outside the basic plane the
        // wide ones are ideographs.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            columns += 2;
            ++i;
            continue;
        }
        const wchar_t c = wchar_t(text[i].unicode());
        // Starting from zero, a lookup that fails leaves no flags and the character counts as one
        // column.
        WORD type1 = 0;
        WORD type3 = 0;
        ::GetStringTypeW(CT_CTYPE1, &c, 1, &type1);
        ::GetStringTypeW(CT_CTYPE3, &c, 1, &type3);
        if ((type1 & C1_CNTRL) || ((type3 & C3_NONSPACING) && !(type3 & C3_ALPHA)))
            continue;
        // Katakana needs the second test because its half-width forms take one column.
        const bool wide = (type3 & (C3_FULLWIDTH | C3_IDEOGRAPH | C3_HIRAGANA))
                          || ((type3 & C3_KATAKANA) && !(type3 & C3_HALFWIDTH));
        columns += wide ? 2 : 1;
    }
    return columns;
}
