# zlib, the oracle of the compressed-body tests and fuzzers (never linked
# into the filter), found as ZLIB::ZLIB. vs_find_test_zlib(M32): a 32-bit
# build takes Debian's i386 library, where a plain search finds the native one.
macro(vs_find_test_zlib m32)
  if(${m32})
    find_library(VS_ZLIB_I386 NAMES z PATHS /usr/lib/i386-linux-gnu /usr/lib32 NO_DEFAULT_PATH)
    set(ZLIB_LIBRARY_RELEASE ${VS_ZLIB_I386} CACHE FILEPATH "zlib of the build's width" FORCE)
  endif()
  find_package(ZLIB REQUIRED)
endmacro()
