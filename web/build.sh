#!/bin/sh
# Builds the engine into two standalone WebAssembly modules (SIMD128 and
# scalar) with Debian's emscripten, then the npm package and the one-file page.
# Usage: web/build.sh OUTDIR
set -eu
out=${1:-build-web}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# The page's bundler, from npm (make web installs it with npm ci).
if [ ! -d web/node_modules/esbuild ]; then
  echo "web/build.sh: esbuild is missing: run 'npm ci' in web/ (make web does)" >&2
  exit 1
fi
mkdir -p "$out"
version=$(sed -n '/^project/s/.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The same version header the CMake build generates, from the same template.
mkdir -p "$out/version"
echo "$version" | { IFS=. read -r major minor patch
  sed -e "s/@PROJECT_VERSION_MAJOR@/$major/" -e "s/@PROJECT_VERSION_MINOR@/$minor/" \
      -e "s/@PROJECT_VERSION_PATCH@/$patch/" -e "s/@PROJECT_VERSION@/$version/" \
      cmake/sorv_version.h.in > "$out/version/sorv_version.h.tmp"; }
cmp -s "$out/version/sorv_version.h.tmp" "$out/version/sorv_version.h" 2>/dev/null \
  && rm "$out/version/sorv_version.h.tmp" || mv "$out/version/sorv_version.h.tmp" "$out/version/sorv_version.h"
# Include roots as the native build makes them (cmake/sorv_layout.cmake,
# engine/CMakeLists.txt): the engine's own files see engine/ whole, through a
# folder holding one link named after it; the module sees only the engine's
# public headers (engine/public_headers.txt).
roots="$out/include-roots"
mkdir -p "$roots/engine" "$roots/engine-public/engine"
[ -L "$roots/engine/engine" ] || ln -s "$root/engine" "$roots/engine/engine"
while read -r header; do
  [ -L "$roots/engine-public/engine/$header" ] || ln -s "$root/engine/$header" "$roots/engine-public/engine/$header"
done < engine/public_headers.txt
# Debian's emscripten runs its optimizer with node and finds its modules here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

sources=$(ls engine/*.cpp | grep -v fault_injection)
exports=_sorv_frame,_sorv_max_pixels,_sorv_filter,_sorv_settings,_sorv_version,_sorv_level,_sorv_setting_count,_sorv_setting_text,_sorv_setting_value,_sorv_frei0r_of_setting,_sorv_setting_of_frei0r
# The module's largest memory; it tells the module's exports which pictures fit.
max_memory=2147483648
# -ffp-contract=off as everywhere: the doubles' grouping is the filter's definition.
cflags="-O3 -std=c++17 -fno-exceptions -fno-rtti -ffp-contract=off -fno-fast-math -Wall -Wextra -I$out/version
  -DSORV_WASM_MAX_MEMORY=$max_memory"
ldflags="--no-entry -sSTANDALONE_WASM -sEXPORTED_FUNCTIONS=$exports -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=$max_memory
  -sINITIAL_MEMORY=16MB -sTOTAL_STACK=1MB -sFILESYSTEM=0"

for variant in simd128 scalar; do
  if [ "$variant" = simd128 ]; then
    isa="-msimd128 -DSORV_WASM_SIMD128=1"
    kernels=engine/wasm/suppress_simd128.cpp
  else
    isa= kernels=
  fi
  # shellcheck disable=SC2086
  emcc $cflags $isa -I"$roots/engine-public" -c web/sorvane_wasm.cpp -o "$out/module-$variant.o"
  # shellcheck disable=SC2086
  emcc $cflags $isa -I"$roots/engine" $ldflags $sources $kernels "$out/module-$variant.o" -o "$out/sorvane-$variant.wasm"
done

node web/assemble.mjs "$out" "$version"
