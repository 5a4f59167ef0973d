/*
 * Compares the closing line of a run word for word: each case pairs a summary and a duration with
 * the exact text expected, in English or Japanese. The test sets the case's language, builds the
 * line and compares the two. The language outlives a test, so the fixture's teardown puts English
 * back.
 */
#include "update/run_summary.h"

#include "text/ui_language.h"

#include <gtest/gtest.h>

namespace {

struct ClosingLineCase {
    const char* name;
    quint16 language;
    RunSummary summary;
    qint64 seconds;
    const char16_t* line;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name instead
// of the raw bytes of the struct.
void PrintTo(const ClosingLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClosingLine : public ::testing::TestWithParam<ClosingLineCase> {
protected:
    void TearDown() override { SetUiLanguageIdForTesting(0x0409); }
};

TEST_P(ClosingLine, TellsTheEndTheFilesTheTimeAndTheLogs)
{
    SetUiLanguageIdForTesting(GetParam().language);
    EXPECT_EQ(RunClosingLine(GetParam().summary, GetParam().seconds), QString::fromUtf16(GetParam().line));
}

// 3 MB and 200 kB make 3272 / 1024 = 3.195, shown as 3.2 MB; 75 seconds become 1:15. NoFileList
// passes a default summary, so it pins what the untouched fields stand for: no file list, logs not
// sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClosingLine,
    ::testing::Values(
        ClosingLineCase{"Updated", 0x0409, {RunEnd::Updated, 3, 3 * 1024 * 1024 + 200 * 1024, LogsEnd::UploadedCleared},
                        75,
                        u"Run ended: update complete; files fetched: 3 (3.2 MB) in 1:15; logs uploaded and cleared.\r\n"},
        ClosingLineCase{"Current", 0x0409, {RunEnd::Current, 0, 0, LogsEnd::None}, 2,
                        u"Run ended: the card was already current; files fetched: 0 (0 bytes) in 0:02; no logs to "
                        u"upload.\r\n"},
        ClosingLineCase{"FailedWithLogsKept", 0x0409, {RunEnd::Failed, 1, 2048, LogsEnd::Failed}, 9,
                        u"Run ended: update failed; files fetched: 1 (2.0 kB) in 0:09; logs kept: an upload or a "
                        u"removal failed; they are sent at the next update.\r\n"},
        ClosingLineCase{"NoFileList", 0x0409, {}, 1,
                        u"Run ended: no update (the server sent no file list); files fetched: 0 (0 bytes) in 0:01; "
                        u"logs kept: the run ended before sending them.\r\n"},
        ClosingLineCase{"Japanese", 0x0411, {RunEnd::Updated, 2, 1536, LogsEnd::Kept}, 61,
                        u"終了: アップデート完了。取得ファイル 2 件（1.5 kB）、所要時間 1:01。ログを送信しました。"
                        u"一部は残しました（サーバーには大きすぎるか、通常のファイルではありません）。\r\n"}),
    [](const ::testing::TestParamInfo<ClosingLineCase>& info) { return std::string(info.param.name); });

} // namespace
