#include "pipeline_fixture.h"

#include "mounted_card.h"
#include "text/exit_codes.h"

namespace {

// The closing request of a pass whose check asked for every word: the
// reference server offers "report", so it hears how the pass ended as the
// command line's exit code, whether the pass fetched files, nothing, or
// stopped at a file or before the first one.
class PassReport : public DownloadPipeline {
protected:
    void SetUp() override
    {
        DownloadPipeline::SetUp();
        m_asked = UnderstoodFeatures();
    }
};

struct PassEnd {
    const char* label;
    std::function<void(PassReport&)> arrange;
    std::function<void(PassReport&)> afterCheck;
    QList<QByteArray> requests;
};

TEST_F(PassReport, TellsTheExitCodeOfEachEnd)
{
    const auto code = [](ExitCode exit) { return "f=-1&r=" + QByteArray::number(int(exit)); };
    const std::vector<PassEnd> ends = {
        {"files fetched", [](PassReport& t) { t.Publish({{"a.bin", "alpha"}, {"sys/fw.bin", "firmware"}}); }, {},
         {"f=0", "f=1", code(ExitCode::Success)}},
        {"nothing to fetch", [](PassReport&) {}, {}, {code(ExitCode::Success)}},
        {"a folder where the file goes",
         [](PassReport& t) {
             t.Publish({{"a.bin", "alpha"}, {"b.bin", "bravo"}});
             ASSERT_TRUE(QDir().mkpath(t.m_card.Path("b.bin/inside")));
         },
         {}, {"f=1", code(ExitCode::CardNotWritten)}},
        // Republishing drops the files of the earlier list: the server answers without the marker.
        {"an answer that is no file",
         [](PassReport& t) {
             ASSERT_TRUE(QDir(t.m_card.Path("b.bin")).removeRecursively());
             t.Publish({{"a.bin", "alpha"}, {"b.bin", "bravo"}});
         },
         [](PassReport& t) { t.Publish({{"a.bin", "alpha"}}); }, {"f=1", code(ExitCode::DownloadFailed)}},
    };
    for (const PassEnd& end : ends) {
        SCOPED_TRACE(end.label);
        end.arrange(*this);
        Run(1, [&] {
            if (end.afterCheck)
                end.afterCheck(*this);
        });
        EXPECT_EQ(FileRequests(), end.requests);
    }
}

// A card without room for the pass stops before its first file, and says so.
TEST_F(PassReport, FullCardTellsItCouldNotBeWritten)
{
    Publish({{"b.bin", QByteArray(32 * 1024, 'b')}});
    MountedCard card(64 * 1024);
    ASSERT_TRUE(card.IsMounted());
    ASSERT_TRUE(card.Write("filler.bin", QByteArray(40 * 1024, 'f')));
    Run(1);
    EXPECT_EQ(FileRequests(), (QList<QByteArray>{"f=-1&r=6"}));
}

} // namespace
