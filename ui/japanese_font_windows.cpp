/*
 * Replaces the application font when the interface is Japanese, taking the first listed Windows
 * font that is installed, else the best-scoring Japanese family. With neither, the font stays as
 * it was.
 */
#include "ui/japanese_font_windows.h"

#include "text/ui_language.h"

#include <QApplication>
#include <QFontDatabase>

namespace {

constexpr const char* kJapaneseWindowsFonts[] = {"Yu Gothic UI", "Meiryo UI", "Meiryo", "MS UI Gothic"};

// The font with Japanese glyphs that is nearest to a Windows UI font: a
// sans-serif one, proportional, made for Japanese first.
QString AnyJapaneseFont()
{
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    QString best;
    int bestScore = -1;
    for (const QString& family : japanese) {
        if (QFontDatabase::isPrivateFamily(family))
            continue;
        // Each property outweighs the later ones together: a proportional "Noto Sans CJK JP"
        // scores 4+2+1 = 7, its Serif sister 0+2+1 = 3.
        const int score = (family.contains(QLatin1String("Serif")) ? 0 : 4)
            + (family.contains(QLatin1String("Mono")) || QFontDatabase::isFixedPitch(family) ? 0 : 2)
            + (family.endsWith(QLatin1String(" JP")) ? 1 : 0);
        // Strictly greater, so the first of equally scored families wins.
        if (score > bestScore) {
            best = family;
            bestScore = score;
        }
    }
    return best;
}

} // namespace

void UseJapaneseWindowsFont(QApplication& application)
{
    if (!IsJapaneseInterface())
        return;
    const QStringList installed = QFontDatabase::families();
    QString family;
    for (const char* windowsFont : kJapaneseWindowsFonts) {
        if (installed.contains(QLatin1String(windowsFont))) {
            family = QLatin1String(windowsFont);
            break;
        }
    }
    if (family.isEmpty())
        family = AnyJapaneseFont();
    if (family.isEmpty())
        return;
    // Starting from the current font keeps its size; only the family changes.
    QFont font = QApplication::font();
    font.setFamilies({family});
    application.setFont(font);
}
