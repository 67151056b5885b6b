// The engine's interface for the host module's frame driver, the one caller
// outside the engine that runs the kernels itself: it keeps the host's own
// luma plane and row split (its record and its threads per frame), so it
// needs the kernel's entry points, the chosen kernels and the thread shim.
#pragma once

#include "engine/cpu.h"
#include "engine/kernel.h"
#include "engine/threads.h"
