// Filters for hosts that ask for frames from several threads at once (script
// hosts run their own threads): each call running at once takes a filter of
// its own, of one worker (the calling thread), made when first needed and
// kept until the slots go. Frames never wait for one another, and the bytes
// are the same whatever the host's thread count.
#pragma once

#include <cstddef>

#include "engine/filter.h"
#include "engine/sync.h"

namespace sorv {

class FilterSlots {
public:
    struct Slot {
        Filter filter;
        void* buffer = nullptr;  // buffer_bytes of zeroed memory for the front-end's own use, or null

    private:
        friend class FilterSlots;
        Slot* next_idle = nullptr;
        Slot* next_made = nullptr;
    };

    // Slots are made for frames of `format`, each with a buffer of buffer_bytes (0: none).
    FilterSlots(const FrameFormat& format, Byte3 byte3, std::size_t buffer_bytes = 0)
        : format_(format), byte3_(byte3), buffer_bytes_(buffer_bytes) {}
    ~FilterSlots();
    FilterSlots(const FilterSlots&) = delete;
    FilterSlots& operator=(const FilterSlots&) = delete;

    // A slot no other call is using, made when none is free; null when memory
    // runs out. threads_unavailable cannot happen: one worker is the caller.
    Slot* take();
    void give_back(Slot* slot);

    // A slot taken for one call and given back however the call ends.
    class Hold {
    public:
        explicit Hold(FilterSlots& slots) : slots_(slots), slot_(slots.take()) {}
        ~Hold() {
            if (slot_) slots_.give_back(slot_);
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Slot* get() const { return slot_; }

    private:
        FilterSlots& slots_;
        Slot* slot_;
    };

private:
    const FrameFormat format_;
    const Byte3 byte3_;
    const std::size_t buffer_bytes_;
    Mutex lock_;             // guards the two lists
    Slot* idle_ = nullptr;   // slots made and not in use
    Slot* made_ = nullptr;   // every slot made
};

}  // namespace sorv
