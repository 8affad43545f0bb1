# Floating-point rules for everything that computes samples.
#
# Arithmetic must give the same bits on both targets: no contraction into fused multiply-adds, no
# fast-math, no -march=native. On 32-bit x86 the baseline is SSE2 with SSE arithmetic for float and
# double, so that float and double behave as they do on x86-64; long double is the x87 80-bit format
# on both targets. Kernels that exist for one instruction set get their flags per file
# (rawconv_isa_sources below), never target-wide.
set(RAWCONV_FP_FLAGS -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86)$")
  list(APPEND RAWCONV_FP_FLAGS -msse2 -mfpmath=sse)
endif()

function(rawconv_numeric_target target)
  target_compile_options(${target} PRIVATE ${RAWCONV_FP_FLAGS})
endfunction()

# rawconv_isa_sources(<isa flags> FILES a.cpp b.cpp): instruction-set flags for named files only.
function(rawconv_isa_sources flags)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set_source_files_properties(${ARG_FILES} PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()
