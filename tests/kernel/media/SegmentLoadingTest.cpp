// Where a session's loads begin and what they credit: keyframe offsets, partial and whole loads,
// the prefetch and its replacement by a real load.
#include "kernel/media/SegmentLoading.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/acc/URLStream.h"
#include "tests/kernel/SessionFixture.h"

namespace {

using namespace session_fixture;

// Segment 0 has keyframes at 2.5 s (file position 4970, so a load begins at 5000) and 5 s.
const char* const Meta =
    "<meta><onMetaData><width>1</width><height>1</height><filesize>30000</filesize><duration>30</duration>"
    "<keyframesequences><keyframes><times><value id=\"0\">0</value><value id=\"1\">2.5</value>"
    "<value id=\"2\">5.0</value></times><filepositions><value>13</value><value>4970</value>"
    "<value>9000</value></filepositions></keyframes></keyframesequences></onMetaData></meta>";

class SegmentLoadingTest : public SessionFixture {
protected:
    // Three segments of 10000 bytes and 10 s: one byte a millisecond.
    void LoadAt(int t)
    {
        SetZnb(Resource(3, 10000, 10000));
        SetMeta(2, 1, Meta);
        Run("StartLoad", {std::to_string(t)});
        ASSERT_EQ(SessionLoading, session->state);
    }
    const URLStream* OnlyRequest()
    {
        EXPECT_EQ(1u, session->loader->requests.size());
        return session->loader->requests.empty() ? nullptr : session->loader->requests.front();
    }
};

TEST_F(SegmentLoadingTest, ALoadFromAKeyframeCreditsItsFilePositionButNotTheWholeSegment)
{
    LoadAt(2600);
    ASSERT_NE(nullptr, OnlyRequest());
    EXPECT_NE(std::string::npos, OnlyRequest()->url.find("/videos/v/0.f4v?source=vexa&vid=abc&state=1&start=5000"))
        << OnlyRequest()->url;
    EXPECT_TRUE(log.Contains("startLoad startTime=2600 realTime=2500"));

    // The answer runs from byte 5000 to the end: 5000 bytes. Its first 1000 reach position 6000.
    Arrive(0, true, std::string(1000, 'a'), 1000, 5000);
    EXPECT_EQ(6000, session->loadedTime);
    Arrive(0, true, std::string(4000, 'b'), 5000, 5000);
    EXPECT_EQ(10000, session->loadedTime);
    Complete(0, true, 5000);
    EXPECT_FALSE(session->queue.loading);
    EXPECT_EQ(0, session->loader->loadedFlags[0]);  // only part of the file came through
    EXPECT_EQ(1, session->loader->prefetchSegment);
}

TEST_F(SegmentLoadingTest, AWholeLoadMarksItsSegmentAndThePrefetchSkipsIt)
{
    LoadAt(10000);  // segment 1 has no keyframes: loaded from its first byte
    EXPECT_NE(std::string::npos, OnlyRequest()->url.find("/v/1.f4v?source=vexa&vid=abc&state=1&start=0"))
        << OnlyRequest()->url;
    Arrive(1, true, std::string(10000, 'a'), 10000, 10000);
    Complete(1, true, 10000);
    EXPECT_EQ(1, session->loader->loadedFlags[1]);
    EXPECT_EQ(2, session->loader->prefetchSegment);
    // A completed prefetch of the last segment leaves nothing to prefetch.
    Complete(2, false, 10000);
    EXPECT_EQ(1, session->loader->loadedFlags[2]);
    EXPECT_EQ(-1, session->loader->prefetchSegment);
}

// The listed stream of the given kind (the tests raise the loader's events themselves, so a
// finished real load stays listed until the next stop).
const URLStream* Listed(const AccCommunication* loader, int real)
{
    for (const URLStream* stream : loader->requests) {
        if (stream->real == real)
            return stream;
    }
    return nullptr;
}

TEST_F(SegmentLoadingTest, ARealLoadOfThePrefetchedSegmentStopsThePrefetch)
{
    LoadAt(10000);
    Arrive(1, true, std::string(10000, 'a'), 10000, 10000);
    Complete(1, true, 10000);
    Run("Heartbeat", {"1"});
    Pass();  // the prefetch of segment 2 starts; segment 1 is delivered
    ASSERT_TRUE(session->loader->prefetchRunning);
    const URLStream* prefetch = Listed(session->loader, 0);
    ASSERT_NE(nullptr, prefetch);
    EXPECT_EQ(2, prefetch->segment);
    EXPECT_NE(std::string::npos, prefetch->url.find("/v/2.f4v?source=vexa&vid=abc&state=0&start=0")) << prefetch->url;
    EXPECT_EQ(1u, Frames().size());

    Pass();  // segment 1 has been sent and ends less than 20 s ahead: segment 2 loads for real
    EXPECT_FALSE(session->loader->prefetchRunning);
    EXPECT_EQ(nullptr, Listed(session->loader, 0));
    ASSERT_NE(nullptr, OnlyRequest());
    EXPECT_EQ(1, OnlyRequest()->real);
    EXPECT_EQ(2, OnlyRequest()->segment);
    EXPECT_EQ(2, session->queue.current);
    // The stopped prefetch's late completion marks its segment only.
    Complete(2, false, 10000);
    EXPECT_EQ(1, session->loader->loadedFlags[2]);
    EXPECT_TRUE(session->queue.loading);
}

TEST_F(SegmentLoadingTest, ANewDescriptionForgetsWhatWasLoaded)
{
    LoadAt(10000);
    Arrive(1, true, std::string(10000, 'a'), 10000, 10000);
    Complete(1, true, 10000);
    Pass();
    ASSERT_TRUE(session->loader->prefetchRunning);
    SetZnb(Resource(3, 10000, 10000));
    EXPECT_TRUE(session->loader->loadedFlags.empty());
    EXPECT_EQ(-1, session->loader->prefetchSegment);
    EXPECT_FALSE(session->loader->prefetchRunning);
    EXPECT_TRUE(session->loader->requests.empty());
    SetMeta(2, 1);
    EXPECT_EQ(std::vector<uint8_t>(3, 0), session->loader->loadedFlags);
}

}  // namespace
