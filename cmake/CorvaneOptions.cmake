# Compiler warnings, sanitizer builds and the linker.
#   CORVANE_SANITIZE = ""        normal build
#                      "address" AddressSanitizer + UndefinedBehaviorSanitizer (with
#                                float-cast-overflow)
#                      "thread"  ThreadSanitizer
#   CORVANE_WERROR   = OFF       warnings are reported; ON makes them errors (CI's normal
#                                stage through scripts/test.sh). Off by default so that a
#                                user or packager is never stopped by a newer compiler's
#                                warning.
set(CORVANE_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
option(CORVANE_WERROR "Treat compiler warnings as errors (normal build only)" OFF)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(CORVANE_SANITIZE STREQUAL "address")
  # float-cast-overflow is not part of "undefined" in g++: a double or float cast to an
  # integer it does not fit (NaN, 1e20 into an int) stops the test as well.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow -O1 -fno-var-tracking)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(CORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -fno-var-tracking)
  add_link_options(-fsanitize=thread)
elseif(NOT CORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CORVANE_SANITIZE must be empty, address or thread")
endif()

# Sanitizer builds keep full debug information (-g) without the tracking of optimised
# variables' locations (-fno-var-tracking): that tracking took a fifth to a quarter of
# an optimised unit's compile time, and a sanitizer's report does not use it (its
# frames, inlined ones included, keep their file:line). A debugger shows the variables
# of the tests' own code (-O0) as before; in the code under test (-O1) a variable kept
# in a register shows as optimised out.

# g++ 12 gives known false warnings under the sanitizers, so only a normal build is strict.
if(CORVANE_WERROR)
  if(CORVANE_SANITIZE STREQUAL "")
    add_compile_options(-Werror)
  else()
    message(STATUS "CORVANE_WERROR is ignored in a sanitizer build")
  endif()
endif()

# CORVANE_STAGE_TIMES = OFF: ON compiles the follow path's stage marks
# (common/stage_times.h) into the libraries that carry one, for copytrade_bench's
# per-stage breakdown. scripts/bench.sh turns it on for the benchmark build; the shipped
# build leaves it off and its libraries carry no mark.
option(CORVANE_STAGE_TIMES "Compile the follow path's stage marks in (benchmark builds)" OFF)
# A library whose sources mark a stage.
function(corvane_stage_marks target)
  if(CORVANE_STAGE_TIMES)
    target_compile_definitions(${target} PRIVATE CORVANE_STAGE_TIMES)
  endif()
endfunction()

# The linker: lld where the compiler can use it (scripts/packages.txt installs it for CI),
# otherwise the system's default. It links the test programs and libraries in a fraction
# of ld.bfd's time (docs/testing.md, "Build time: what was cut").
option(CORVANE_LLD "Link with lld when the compiler can use it" ON)
if(CORVANE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld CORVANE_HAS_LLD)
  if(CORVANE_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "lld not found: linking with the default linker")
  endif()
endif()
