# Compiler warnings and sanitizer builds.
#   CORVANE_SANITIZE = ""        normal build, warnings are errors
#                      "address" AddressSanitizer + UndefinedBehaviorSanitizer
#                      "thread"  ThreadSanitizer
set(CORVANE_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(CORVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -O1)
  add_link_options(-fsanitize=address,undefined)
elseif(CORVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
elseif(CORVANE_SANITIZE STREQUAL "")
  # g++ 12 gives known false warnings under the sanitizers, so only the normal build is strict.
  add_compile_options(-Werror)
else()
  message(FATAL_ERROR "CORVANE_SANITIZE must be empty, address or thread")
endif()
