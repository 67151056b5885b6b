// The queue between the pipeline's threads: order, the bound, and wake-ups
// of blocked ends by close and cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "cli/bounded_queue.h"

namespace sorv_cli {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread that should block to have run into the wait.
constexpr auto kSettle = 50ms;

// With a bound of 3, try_push refuses a fourth item without blocking, one pop makes room for a
// blocking push, and order stays first in, first out.
TEST(BoundedQueue, FirstInFirstOutWithinTheBound) {
    BoundedQueue<int> q(3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.try_push(int{i}));
    EXPECT_FALSE(q.try_push(99)) << "a full queue takes no more";
    int v = -1;
    EXPECT_TRUE(q.pop(&v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(q.push(3));
    for (int want : {1, 2, 3}) {
        ASSERT_TRUE(q.try_pop(&v));
        EXPECT_EQ(v, want);
    }
    EXPECT_FALSE(q.try_pop(&v)) << "empty";
}

// A bound of 1 with one item already queued means the second push has to block until the main
// thread pops.
TEST(BoundedQueue, PushWaitsForRoomAndPopForAnItem) {
    BoundedQueue<int> q(1);
    ASSERT_TRUE(q.push(1));
    std::atomic<bool> pushed{false};
    auto pusher = std::async(std::launch::async, [&] {
        const bool ok = q.push(2);
        pushed = true;
        return ok;
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(pushed) << "pushed past the bound";
    int v = 0;
    ASSERT_TRUE(q.pop(&v));
    EXPECT_EQ(v, 1);
    // The pusher completes only after the pop above made room, and it reports success.
    EXPECT_TRUE(pusher.get());
    ASSERT_TRUE(q.pop(&v));
    EXPECT_EQ(v, 2);

    // This pop on the now-empty queue should still be waiting after kSettle, and push(7) then
    // wakes it.
    auto popper = std::async(std::launch::async, [&] {
        int got = 0;
        return q.pop(&got) ? got : -1;
    });
    EXPECT_EQ(popper.wait_for(kSettle), std::future_status::timeout) << "popped from an empty queue";
    ASSERT_TRUE(q.push(7));
    EXPECT_EQ(popper.get(), 7);
}

// close keeps the items already queued: pops return them in order, then return false.
TEST(BoundedQueue, CloseDeliversWhatIsQueuedThenWakesWaitingPoppers) {
    BoundedQueue<int> q(4);
    ASSERT_TRUE(q.push(1));
    ASSERT_TRUE(q.push(2));
    q.close();
    int v = 0;
    ASSERT_TRUE(q.pop(&v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(q.pop(&v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(q.pop(&v));

    // Two poppers wait on an empty queue; close must wake both, and each returns false.
    BoundedQueue<int> empty(2);
    std::vector<std::future<bool>> poppers;
    for (int i = 0; i < 2; ++i)
        poppers.push_back(std::async(std::launch::async, [&] {
            int got;
            return empty.pop(&got);
        }));
    std::this_thread::sleep_for(kSettle);
    empty.close();
    for (auto& p : poppers) {
        ASSERT_EQ(p.wait_for(2s), std::future_status::ready) << "close left a popper waiting";
        EXPECT_FALSE(p.get());
    }
}

// One pusher is blocked on a full queue and one popper on an empty queue; cancel must wake both
// with false.
TEST(BoundedQueue, CancelWakesBothEndsAndDropsTheItems) {
    BoundedQueue<int> full(1);
    ASSERT_TRUE(full.push(1));
    auto pusher = std::async(std::launch::async, [&] { return full.push(2); });
    BoundedQueue<int> empty(1);
    auto popper = std::async(std::launch::async, [&] {
        int got;
        return empty.pop(&got);
    });
    std::this_thread::sleep_for(kSettle);
    full.cancel();
    empty.cancel();
    ASSERT_EQ(pusher.wait_for(2s), std::future_status::ready) << "cancel left a pusher waiting";
    ASSERT_EQ(popper.wait_for(2s), std::future_status::ready) << "cancel left a popper waiting";
    EXPECT_FALSE(pusher.get());
    EXPECT_FALSE(popper.get());
    int v;
    // Unlike close, cancel discards the queued item, and afterwards both push and try_push refuse.
    EXPECT_FALSE(full.pop(&v)) << "the item queued before cancel is dropped";
    EXPECT_FALSE(full.push(3));
    EXPECT_FALSE(full.try_push(3));
}

// Three producers and two consumers share a bound of 2, so both ends block often; all 15000 values
// must arrive exactly once.
TEST(BoundedQueue, ManyProducersAndConsumersLoseAndRepeatNothing) {
    constexpr int kPerProducer = 5000, kProducers = 3;
    BoundedQueue<int> q(2);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) q.push(p * kPerProducer + i);
        });
    std::vector<std::vector<int>> seen(2);
    std::vector<std::thread> consumers;
    for (auto& s : seen)
        consumers.emplace_back([&q, &s] {
            int v;
            while (q.pop(&v)) s.push_back(v);
        });
    for (auto& t : producers) t.join();
    // close comes only after every producer has joined, so the consumers drain all items before
    // pop returns false.
    q.close();
    for (auto& t : consumers) t.join();
    std::vector<int> count(kProducers * kPerProducer, 0);
    for (const auto& s : seen) {
        // Each producer's items stay in its order for any one consumer.
        std::vector<int> last(kProducers, -1);
        for (int v : s) {
            ++count[v];
            // v / kPerProducer names the producer, e.g. 7342 / 5000 = 1; each producer's values
            // must rise within one consumer.
            EXPECT_GT(v, last[v / kPerProducer]);
            last[v / kPerProducer] = v;
        }
    }
    for (int c : count) ASSERT_EQ(c, 1);
}

}  // namespace
}  // namespace sorv_cli
