// The three-stage pipeline and its error handling.
#include "cli/pipeline.h"

#include <exception>
#include <mutex>
#include <thread>

#include "cli/bounded_queue.h"

namespace sorv_cli {

namespace {

// Frames in flight per queue: enough to absorb uneven stage times, few enough
// to bound memory on large frames.
constexpr size_t kQueueDepth = 3;

class FirstError {
public:
    void set(std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = e;
    }
    std::exception_ptr get() {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace

int64_t run_pipeline(FrameSource& source, const FilterStep& filter, FrameSink& sink, const WrittenStep& written) {
    BoundedQueue<Item> to_filter(kQueueDepth), to_sink(kQueueDepth);
    // Buffers come back from the sink to the source, so steady state allocates nothing.
    BoundedQueue<std::vector<uint32_t>> spare(2 * kQueueDepth + 4);
    FirstError error;
    std::exception_ptr input_error;  // deferred: frames before it are still written
    int64_t frames_written = 0;

    auto cancel_all = [&] {
        source.cancel();
        to_filter.cancel();
        to_sink.cancel();
        spare.cancel();
    };

    std::thread reader([&] {
        try {
            for (;;) {
                Item item;
                spare.try_pop(&item.pixels);
                if (!source.read(&item)) break;
                if (!to_filter.push(std::move(item))) return;
            }
        } catch (...) {
            input_error = std::current_exception();
        }
        to_filter.close();
    });

    std::thread writer([&] {
        try {
            Item item;
            while (to_sink.pop(&item)) {
                const bool frame = item.is_frame();
                sink.write(item);
                if (!frame) continue;
                spare.try_push(std::move(item.pixels));
                ++frames_written;
                if (written) written(frames_written);
            }
        } catch (...) {
            error.set(std::current_exception());
            cancel_all();
        }
    });

    try {
        Item item;
        while (to_filter.pop(&item)) {
            if (item.is_frame()) source.prepare(&item);
            filter(&item);
            if (item.is_frame()) sink.prepare(&item);
            if (!to_sink.push(std::move(item))) break;
        }
    } catch (...) {
        error.set(std::current_exception());
        cancel_all();
    }
    to_sink.close();
    writer.join();
    // After a failure downstream the reader was cancelled; otherwise it has
    // already ended (the filter loop only stops when its queue is drained).
    reader.join();

    if (std::exception_ptr e = error.get()) std::rethrow_exception(e);
    if (input_error) std::rethrow_exception(input_error);
    sink.finish();
    return frames_written;
}

}  // namespace sorv_cli
