# Sourced by the build scripts, with $root set to the checkout: sets `launcher` to the CMake options that compile
# through ccache, when it is installed, and its settings in the environment. ccache makes a rebuild of unchanged
# files on the same machine nearly free.
# - Paths are hashed relative to the checkout, so another clone of the same sources hits the same entries.
# - Sources compiled with a precompiled header are cached only when ccache may ignore its time stamps.
# - Depend mode: ccache takes the headers a compile used from the compiler's own dependency list instead of
#   running the preprocessor once more for each file it has not seen (about a second per batch of sources, so a
#   build with an empty cache, as on a fresh machine or in CI, does a little less), and a rebuild hits as before.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
