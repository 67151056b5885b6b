// A small blocking queue between the pipeline's threads: bounded, so a fast
// stage waits for a slow one instead of piling up frames.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace sorv_cli {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

    // False when the queue was cancelled (the item is dropped).
    bool push(T&& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        not_full_.wait(lock, [&] { return cancelled_ || items_.size() < capacity_; });
        if (cancelled_) return false;
        items_.push_back(std::move(item));
        not_empty_.notify_one();
        return true;
    }

    // False at the end: closed and drained, or cancelled.
    bool pop(T* item) {
        std::unique_lock<std::mutex> lock(mutex_);
        not_empty_.wait(lock, [&] { return cancelled_ || closed_ || !items_.empty(); });
        if (cancelled_ || items_.empty()) return false;
        *item = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
        return true;
    }

    // Non-blocking forms: false when the queue is full / empty (or cancelled).
    bool try_push(T&& item) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_ || items_.size() >= capacity_) return false;
        items_.push_back(std::move(item));
        not_empty_.notify_one();
        return true;
    }
    bool try_pop(T* item) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_ || items_.empty()) return false;
        *item = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
        return true;
    }

    // No more items will come; the ones queued are still delivered.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        not_empty_.notify_all();
    }

    // Both ends stop at once; queued items are dropped.
    void cancel() {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        items_.clear();
        not_empty_.notify_all();
        not_full_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable not_empty_, not_full_;
    std::deque<T> items_;
    size_t capacity_;
    bool closed_ = false, cancelled_ = false;
};

}  // namespace sorv_cli
