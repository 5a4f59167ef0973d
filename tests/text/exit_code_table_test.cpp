/*
 * Walks the program's exit code table and holds it against the two documents in the source tree
 * and against the Japanese texts, so a row changed in one place alone fails here.
 */
#include "text/exit_codes.h"
#include "text/command_line_texts.h"
#include "text/ui_language.h"
#include "reference_server.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString ReadSource(const QString& relative)
{
    // A file that can't be opened reads as empty, which the assertions on both texts then report.
    QFile file(SourcePath(relative));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// README and the manual page show the program's one table, row for row.
TEST(ExitCodeTable, ReadmeAndManualPageShowTheProgramsTable)
{
    const QString readme = ReadSource(QStringLiteral("README.md"));
    QString manual = ReadSource(QStringLiteral("res/qtr5800.1"));
    // The manual's source writes hyphens as "\-", while the table has plain ones.
    manual.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    ASSERT_FALSE(readme.isEmpty());
    ASSERT_FALSE(manual.isEmpty());
    for (const ExitCodeRow& row : ExitCodeTable()) {
        const QString code = QString::number(int(row.code));
        const QString meaning = QLatin1String(row.meaning);
        EXPECT_TRUE(readme.contains(QStringLiteral("| %1 | %2 |").arg(code, meaning))) << code.toStdString();
        EXPECT_TRUE(manual.contains(QStringLiteral(".IP %1\n%2\n").arg(code, meaning))) << code.toStdString();
        EXPECT_TRUE(ExitCodeTableText().contains(meaning));
    }
}

// Every row has its Japanese twin, or the Japanese help would mix languages.
TEST(ExitCodeTable, EveryRowIsJapaneseInTheJapaneseInterface)
{
    // The language outlasts the test, so English is set again at the end; EXPECT_NE doesn't return
    // early.
    SetUiLanguageIdForTesting(0x0411);
    for (const ExitCodeRow& row : ExitCodeTable())
        EXPECT_NE(CommandLineText(row.meaning), QLatin1String(row.meaning)) << row.meaning;
    SetUiLanguageIdForTesting(0x0409);
}

} // namespace
