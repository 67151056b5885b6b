// The slots of filters for hosts with threads of their own: two intrusive
// lists under one lock, so that taking and giving back never allocate or
// throw while the lock is held.
#include "engine/filter_slots.h"

#include <new>

#include "engine/memory.h"

namespace sorv {

FilterSlots::~FilterSlots() {
    for (Slot* s = made_; s;) {
        Slot* next = s->next_made;
        release(s->buffer);
        delete s;
        s = next;
    }
}

FilterSlots::Slot* FilterSlots::take() {
    {
        Lock hold(lock_);
        if (Slot* s = idle_) {
            idle_ = s->next_idle;
            return s;
        }
    }
    Slot* s = new (std::nothrow) Slot;
    if (!s) return nullptr;
    const Status st = s->filter.open(format_, 1, byte3_);
    if (buffer_bytes_ > 0) s->buffer = allocate_zeroed(buffer_bytes_);
    if ((st != Status::ok && st != Status::threads_unavailable) || (buffer_bytes_ > 0 && !s->buffer)) {
        release(s->buffer);
        delete s;
        return nullptr;
    }
    Lock hold(lock_);
    s->next_made = made_;
    made_ = s;
    return s;
}

void FilterSlots::give_back(Slot* s) {
    Lock hold(lock_);
    s->next_idle = idle_;
    idle_ = s;
}

}  // namespace sorv
