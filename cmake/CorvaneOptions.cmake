# Compiler warnings and sanitizer builds.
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
                      -fno-sanitize-recover=undefined,float-cast-overflow -O1)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(CORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
elseif(NOT CORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CORVANE_SANITIZE must be empty, address or thread")
endif()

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
