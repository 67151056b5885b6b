// The three-stage pipeline with stand-in stages: every item through once and
// in order, and which failure is reported when several stages fail.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/failure.h"
#include "cli/pipeline.h"

namespace sorv_cli {
namespace {

constexpr int kSide = 4;

// Frames numbered from 1 (pixel value = number), with a packet of stream 1
// after every third frame. Fails instead of giving frame fail_at; with
// block_after, waits for cancel() instead of giving more frames.
class TestSource : public FrameSource {
public:
    int frames = 20;
    int fail_at = -1;
    int block_after = -1;

    bool read(Item* item) override {
        if (packet_next_) {
            packet_next_ = false;
            item->packet.reset(av_packet_alloc());
            item->packet->stream_index = 1;
            item->packet->pts = given_;
            return true;
        }
        if (given_ == block_after) {
            std::unique_lock<std::mutex> lock(mutex_);
            woken_.wait(lock, [&] { return cancelled_.load(); });
            return false;
        }
        if (given_ == frames) return false;
        if (given_ + 1 == fail_at) fail("source failed at frame " + std::to_string(fail_at));
        ++given_;
        item->width = item->height = kSide;
        item->pixels.assign(kSide * kSide, static_cast<uint32_t>(given_));
        item->pts = given_;
        packet_next_ = given_ % 3 == 0;
        return true;
    }
    void cancel() override {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        woken_.notify_all();
    }
    bool cancelled() const { return cancelled_; }

private:
    int given_ = 0;
    bool packet_next_ = false;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable woken_;
};

// Records what it is given; fails on frame fail_at (counted from 1).
class TestSink : public FrameSink {
public:
    int fail_at = -1;
    std::vector<std::string> got;  // "f<pts>:<first pixel>" or "p<pts>"
    int finished = 0;

    void write(Item& item) override {
        if (!item.is_frame()) {
            got.push_back("p" + std::to_string(item.packet->pts));
            return;
        }
        if (++frames_ == fail_at) fail("sink failed at frame " + std::to_string(fail_at));
        got.push_back("f" + std::to_string(item.pts) + ":" + std::to_string(item.pixels[0]));
    }
    void finish() override { ++finished; }

private:
    int frames_ = 0;
};

std::string error_of(TestSource& source, const FilterStep& filter, TestSink& sink) {
    try {
        run_pipeline(source, filter, sink, nullptr);
    } catch (const Failure& f) {
        return f.what();
    }
    return "no error";
}

const FilterStep kAddThousand = [](Item* item) {
    if (!item->is_frame()) return;
    for (uint32_t& p : item->pixels) p += 1000;
};

TEST(Pipeline, EveryFrameAndPacketArrivesOnceInOrder) {
    for (int frames : {0, 1, 2, 3, 50}) {
        TestSource source;
        source.frames = frames;
        TestSink sink;
        std::vector<int64_t> written;
        const int64_t n = run_pipeline(source, kAddThousand, sink, [&](int64_t k) { written.push_back(k); });
        std::vector<std::string> want;
        std::vector<int64_t> counts;
        for (int f = 1; f <= frames; ++f) {
            want.push_back("f" + std::to_string(f) + ":" + std::to_string(1000 + f));
            counts.push_back(f);
            if (f % 3 == 0) want.push_back("p" + std::to_string(f));
        }
        EXPECT_EQ(n, frames);
        EXPECT_EQ(sink.got, want) << frames << " frames";
        EXPECT_EQ(written, counts) << "one call per frame written, packets not counted";
        EXPECT_EQ(sink.finished, 1);
    }
}

TEST(Pipeline, InputFailureComesAfterTheFramesBeforeIt) {
    TestSource source;
    source.fail_at = 5;
    TestSink sink;
    EXPECT_EQ(error_of(source, kAddThousand, sink), "source failed at frame 5");
    EXPECT_EQ(sink.got, (std::vector<std::string>{"f1:1001", "f2:1002", "f3:1003", "p3", "f4:1004"}));
    EXPECT_EQ(sink.finished, 0) << "an unfinished output is not closed as if complete";
}

TEST(Pipeline, FilterOrSinkFailureOutranksTheInputFailure) {
    // The source fails at frame 4 whatever happens; the reader runs ahead of
    // the filter, so its failure is usually the first to happen.
    {
        TestSource source;
        source.fail_at = 4;
        TestSink sink;
        const FilterStep failing = [](Item* item) {
            if (item->is_frame() && item->pts == 2) fail("filter failed at frame 2");
        };
        EXPECT_EQ(error_of(source, failing, sink), "filter failed at frame 2");
        EXPECT_EQ(sink.finished, 0);
        for (const std::string& s : sink.got) EXPECT_TRUE(s == "f1:1" || s.empty()) << s;
    }
    {
        TestSource source;
        source.fail_at = 4;
        TestSink sink;
        sink.fail_at = 2;
        EXPECT_EQ(error_of(source, kAddThousand, sink), "sink failed at frame 2");
        EXPECT_EQ(sink.got, std::vector<std::string>{"f1:1001"});
        EXPECT_EQ(sink.finished, 0);
    }
}

TEST(Pipeline, TheFirstOfFilterAndSinkFailuresIsReported) {
    // The sink fails on frame 1; the filter fails on frame 3 only once the
    // sink's failure has cancelled the source, so the sink's came first.
    TestSource source;
    TestSink sink;
    sink.fail_at = 1;
    const FilterStep late = [&](Item* item) {
        if (item->is_frame() && item->pts == 3) {
            while (!source.cancelled()) std::this_thread::yield();
            fail("filter failed at frame 3");
        }
    };
    EXPECT_EQ(error_of(source, late, sink), "sink failed at frame 1");

    // The filter fails on frame 1 before the sink has anything.
    TestSource source2;
    TestSink sink2;
    const FilterStep first = [](Item*) { fail("filter failed at once"); };
    EXPECT_EQ(error_of(source2, first, sink2), "filter failed at once");
    EXPECT_TRUE(sink2.got.empty());
    EXPECT_TRUE(source2.cancelled());
}

TEST(Pipeline, ASinkFailureStopsASourceThatWouldWaitForever) {
    TestSource source;
    source.block_after = 2;  // then waits for cancel(), as a stalled pipe
    TestSink sink;
    sink.fail_at = 1;
    EXPECT_EQ(error_of(source, kAddThousand, sink), "sink failed at frame 1");
    EXPECT_TRUE(source.cancelled());
}

}  // namespace
}  // namespace sorv_cli
