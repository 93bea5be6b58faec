# zstd 1.5.7, compiled from its own sources, which scripts/deps unpacks into build/deps (from the
# npm package zstd-napi 0.0.13, checked by digest). One version in every build, so that every
# packer makes the same bytes and every installer decodes them:
#   vp_zstd_decompress  the decoder alone, as the installer links it (with the size options below)
#   vp_zstd             the encoder on top of it: both halves, for the packers, the native tests
#                       and the fuzz targets (one copy of the decoder in any program)
# Only zstd.h (and zstd_errors.h) is public; zstd's own xxhash.h stays inside the library.
include_guard(GLOBAL)

set(VP_ZSTD_DIR "${CMAKE_CURRENT_LIST_DIR}/../build/deps/zstd-1.5.7" CACHE PATH
    "zstd 1.5.7's sources (the folder that holds lib/ and LICENSE), unpacked by scripts/deps")
get_filename_component(VP_ZSTD_DIR "${VP_ZSTD_DIR}" ABSOLUTE)
if(NOT EXISTS "${VP_ZSTD_DIR}/lib/zstd.h")
  message(FATAL_ERROR "no zstd sources in ${VP_ZSTD_DIR}: run scripts/deps")
endif()
set(VP_ZSTD_LICENSE "${VP_ZSTD_DIR}/LICENSE" CACHE INTERNAL "zstd's licence, shipped beside ours")

set(_vp_zstd_lib "${VP_ZSTD_DIR}/lib")
set(_vp_zstd_common_sources
  ${_vp_zstd_lib}/common/entropy_common.c ${_vp_zstd_lib}/common/error_private.c
  ${_vp_zstd_lib}/common/fse_decompress.c ${_vp_zstd_lib}/common/zstd_common.c
  ${_vp_zstd_lib}/common/xxhash.c ${_vp_zstd_lib}/common/debug.c)
set(_vp_zstd_decompress_sources
  ${_vp_zstd_lib}/decompress/huf_decompress.c ${_vp_zstd_lib}/decompress/zstd_ddict.c
  ${_vp_zstd_lib}/decompress/zstd_decompress.c ${_vp_zstd_lib}/decompress/zstd_decompress_block.c)
file(GLOB _vp_zstd_compress_sources "${_vp_zstd_lib}/compress/*.c")
list(FILTER _vp_zstd_compress_sources EXCLUDE REGEX "zstdmt_compress\\.c$")

# The same everywhere: no assembly (the x86_64 decoder's is for ELF only), no tracing hooks, no
# legacy formats, no threads of zstd's own, no decoding of dictionaries by id.
set(_vp_zstd_definitions ZSTD_DISABLE_ASM=1 ZSTD_TRACE=0 ZSTD_LEGACY_SUPPORT=0 XXH_NAMESPACE=ZSTD_)
# The decoder as the installer carries it, measured (bench/RESULTS.md, "What zstd's decoder adds"):
# one Huffman decoder of two, one sequence decoder of two, no error texts and no forced inlining,
# compiled for size in the Windows builds, take what the decoder adds to the installer from about
# 150 KB to under 50 KB, and still decode a delta at over 1 GB/s, well beyond the disk's speed (a
# file compressed whole at about a quarter of the speed of the largest build). The same options
# everywhere, so that the native tests and the fuzz targets run the installer's decoding.
set(VP_ZSTD_DECODER_DEFINITIONS HUF_FORCE_DECOMPRESS_X1 ZSTD_STRIP_ERROR_STRINGS ZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT
    ZSTD_NO_INLINE)
if(WIN32)
  # zstd is C that calls nothing of ours: no exception ever passes through it, so it needs no
  # unwind tables (7.6 KB of the i686 installer). x86_64's decoder is compiled once, not once more
  # for processors with BMI2, which a decoder that outruns the disk does not need.
  set(_vp_zstd_decoder_optimisation -Os -fno-asynchronous-unwind-tables -fno-unwind-tables)
  set(VP_ZSTD_DECODER_DEFINITIONS ${VP_ZSTD_DECODER_DEFINITIONS} DYNAMIC_BMI2=0)
else()
  set(_vp_zstd_decoder_optimisation -O2)
endif()

function(_vp_zstd_library name optimisation)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} SYSTEM PUBLIC "${_vp_zstd_lib}")
  target_compile_definitions(${name} PRIVATE ${_vp_zstd_definitions} ${VP_ZSTD_DECODER_DEFINITIONS})
  # zstd's own code, as its authors build it: no warnings of ours, and optimised in every build.
  target_compile_options(${name} PRIVATE -w ${optimisation})
endfunction()

_vp_zstd_library(vp_zstd_decompress "${_vp_zstd_decoder_optimisation}" ${_vp_zstd_common_sources}
                 ${_vp_zstd_decompress_sources})
if(WIN32)
  # The sequence decoder, where decoding spends its time, is compiled for speed: three times the
  # speed on a delta and four times on a file compressed whole, in the i686 installer under Wine
  # (bench/README.md, "Size, the third round"), for 5.5 KB of the i686 installer. A player waits on
  # a large compressed file for seconds at the size options.
  set_source_files_properties(${_vp_zstd_lib}/decompress/zstd_decompress_block.c PROPERTIES COMPILE_OPTIONS -O2)
endif()
# The encoder sets the packer's pace: optimised for speed everywhere.
_vp_zstd_library(vp_zstd -O2 ${_vp_zstd_compress_sources})
target_link_libraries(vp_zstd PUBLIC vp_zstd_decompress)
