/*
 * Each case builds a message as the program would show it and expects RecogniseMessage to lead it
 * back to its key and exit code. The cases run once per interface language, so recognition can't
 * depend on the English wording. The language is set first and the text made afterwards, because
 * the text follows the current language.
 */
#include "text/run_messages.h"

#include "text/catalogue_format.h"
#include "text/message_catalogue.h"
#include "text/notices.h"
#include "text/ui_language.h"

#include <gtest/gtest.h>

namespace {

constexpr quint16 kEnglish = 0x0409;
constexpr quint16 kJapanese = 0x0411;

// One message and what it must be recognised as. An empty key stands for a text that matches
// nothing, which goes with ExitCode::Success.
struct MessageCase {
    const char* name;
    // A function and not a finished string: the cases are built when the suite is registered,
    // before a test has chosen its language.
    std::function<QString()> text;
    const char* key;
    ExitCode code;
};

// GoogleTest finds this by argument type and names the case in a failure instead of dumping its
// bytes.
void PrintTo(const MessageCase& c, std::ostream* out)
{
    *out << c.name;
}

// Puts off the lookup until the test calls the result; the key is captured by value, as the
// parameter is gone by then.
std::function<QString()> Catalogue(MessageKey key)
{
    return [key] { return GetCatalogueText(key).toString(); };
}

class RunMessages : public ::testing::TestWithParam<std::tuple<quint16, MessageCase>> {
protected:
    // Runs after a failed case too, so Japanese never carries over into the next test.
    void TearDown() override { SetUiLanguageIdForTesting(kEnglish); }
};

TEST_P(RunMessages, EachOutcomeHasItsCode)
{
    const auto& [language, c] = GetParam();
    SetUiLanguageIdForTesting(language);
    // The third member is expected empty in every case, also where a number or file name was put
    // into the text.
    EXPECT_EQ(RecogniseMessage(c.text()), (RecognisedMessage{QString::fromUtf8(c.key), c.code, {}}));
}

// Two languages times 26 cases make 52 tests. Several cases share a key on purpose: WrongLength
// wraps text '*' as "%s (#2)" and must still be recognised as "*", and text ':' gives the same key
// and code with the number 1003 as with 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunMessages,
    ::testing::Combine(
        ::testing::Values(kEnglish, kJapanese),
        ::testing::Values(
            MessageCase{"NoCredentials", Catalogue('\''), "'", ExitCode::Usage},
            MessageCase{"Unreachable", Catalogue(')'), ")", ExitCode::Unreachable},
            MessageCase{"InvalidResponse", Catalogue('*'), "*", ExitCode::NotUnderstood},
            MessageCase{"WrongLength", [] { return FormatWithCatalogueText(QStringLiteral("%s (#2)"), '*'); }, "*",
                        ExitCode::NotUnderstood},
            MessageCase{"Refused", Catalogue('1'), "1", ExitCode::Refused},
            MessageCase{"TransferFailed", Catalogue('7'), "7", ExitCode::DownloadFailed},
            MessageCase{"ShortAnswer", Catalogue('8'), "8", ExitCode::DownloadFailed},
            MessageCase{"NoMarker", Catalogue('9'), "9", ExitCode::DownloadFailed},
            MessageCase{"UpdaterTransfer", Catalogue('5'), "5", ExitCode::DownloadFailed},
            MessageCase{"Memory", Catalogue('6'), "6", ExitCode::DownloadFailed},
            MessageCase{"FolderNotCreated", [] { return CatalogueTextWithNumber(':', 1003); }, ":",
                        ExitCode::CardNotWritten},
            MessageCase{"FileNotCreated", [] { return CatalogueTextWithNumber(':', 2); }, ":",
                        ExitCode::CardNotWritten},
            MessageCase{"ManualNotSaved", Catalogue('B'), "B", ExitCode::CardNotWritten},
            MessageCase{"UpdateFailed", Catalogue('<'), "<", ExitCode::DownloadFailed},
            MessageCase{"NotVerified", [] { return NoticeText(Notice::UpdaterNotVerified); }, "updater-not-verified",
                        ExitCode::NotVerified},
            MessageCase{"NoSpace", [] { return NoticeText(Notice::NotEnoughSpace, QStringLiteral("12.5")); },
                        "not-enough-space", ExitCode::CardNotWritten},
            MessageCase{"WriteProtected", [] { return NoticeText(Notice::CardWriteProtected); },
                        "card-write-protected", ExitCode::CardNotWritten},
            MessageCase{"NotKept",
                        [] { return NoticeText(Notice::CardDidNotKeepData, QStringLiteral("sys\\firmware.bin")); },
                        "card-did-not-keep-data", ExitCode::CardNotWritten},
            MessageCase{"NewerVersion", [] { return NoticeText(Notice::NewerVersionAvailable); },
                        "newer-version-available", ExitCode::InstalledNeedsNewerVersion},
            MessageCase{"CatalogueNotSigned", [] { return NoticeText(Notice::CatalogueNotSigned); },
                        "catalogue-not-signed", ExitCode::NotSigned},
            MessageCase{"CatalogueExpired", [] { return NoticeText(Notice::CatalogueExpired); }, "catalogue-expired",
                        ExitCode::NotSigned},
            MessageCase{"FileNotSigned",
                        [] { return NoticeText(Notice::FileNotSigned, QStringLiteral("sys\\firmware.bin")); },
                        "file-not-signed", ExitCode::NotSigned},
            MessageCase{"InternalError", [] { return QStringLiteral("Internal Error #1"); }, "internal-error",
                        ExitCode::DownloadFailed},
            MessageCase{"UpToDate", Catalogue('2'), "2", ExitCode::Success},
            MessageCase{"Complete", Catalogue('>'), ">", ExitCode::Success},
            MessageCase{"Unknown", [] { return QStringLiteral("Something else"); }, "", ExitCode::Success})));

} // namespace
