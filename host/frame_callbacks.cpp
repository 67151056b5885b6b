// Instance lifecycle and frames: init, start, run and end, bound to the engine.
#include "host/frame_driver.h"
#include "host/callbacks.h"

namespace sorv {

int __cdecl init_proc(FilterActivation* fa, const FilterFunctions*) { return init_instance(instance_of(fa)); }

int __cdecl start_proc(FilterActivation* fa, const FilterFunctions*) {
    // The host's size is not trustworthy; the engine never sizes the plane below w x h.
    const VFBitmap& src = *fa->src;
    return start_instance(instance_of(fa), src.size, src.w, src.h);
}

int __cdecl run_proc(const FilterActivation* fa, const FilterFunctions*) {
    const VFBitmap& src = *fa->src;
    const VFBitmap& dst = *fa->dst;
    if (!src.data || !dst.data) return 0;
    // Without a paramProc the host gives dst the source's dimensions (or the same buffer).
    return run(instance_of(fa), src.data, src.w, src.h, dst.data);
}

int __cdecl end_proc(FilterActivation* fa, const FilterFunctions*) { return end_instance(instance_of(fa)); }

}  // namespace sorv
