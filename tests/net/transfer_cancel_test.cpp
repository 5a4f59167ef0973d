#include "net/http_session.h"

#include "loopback_peer.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// Cancelling is for good, so this program holds the one case that does it.
TEST(TransferCancel, EndsAWaitingTransferAndEveryLaterOne)
{
    LoopbackPeer silent(LoopbackPeer::Mode::Silent);
    HttpSession waiting;
    waiting.SetUrl(silent.BaseUrl() + QStringLiteral("/slow"));
    CURLcode result = CURLE_OK;
    std::thread transfer([&] { result = waiting.Perform(); });
    // The peer has the request: the transfer is under way and waits.
    while (silent.Requests().isEmpty())
        std::this_thread::yield();

    CancelAllTransfers();
    transfer.join();
    EXPECT_EQ(result, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_TRUE(TransfersCancelled());

    LoopbackPeer answering(LoopbackPeer::Mode::Answer, "late");
    HttpSession later;
    later.SetUrl(answering.BaseUrl());
    EXPECT_EQ(later.Perform(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_TRUE(answering.Requests().isEmpty());
}

} // namespace
