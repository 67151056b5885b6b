# The arithmetic is bit-exact: no contraction into FMA, no fast-math, and on
# 32-bit x86 doubles in SSE2 registers, never on the x87 stack. Stated here
# only; the toolchain files name compilers and targets.
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
