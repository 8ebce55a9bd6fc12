# Helpers that give every deliverable the same shape.
#
# A deliverable is a static library holding all its code (tests link it and replace
# what they need) plus a thin shared library with the exports. The shared library
# carries its own private copy of the common library: static linking with
# --exclude-libs keeps those symbols hidden, and -Bsymbolic keeps a library's call of
# its own exported names (Fut_Request, ...) inside it.

# corvane_shared_library(<name> SOURCES <files...> LIBS <static libs...>)
# Builds <name>.so (no "lib" prefix) into the program's folder with RUNPATH $ORIGIN.
function(corvane_shared_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN"
    BUILD_WITH_INSTALL_RPATH ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE
    -Wl,--exclude-libs,ALL -Wl,-Bsymbolic -Wl,--no-undefined -Wl,--enable-new-dtags)
endfunction()

# corvane_executable(<name> SOURCES <files...> LIBS <libs...>)
# A program of the program's folder, RUNPATH $ORIGIN.
function(corvane_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN"
    BUILD_WITH_INSTALL_RPATH ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--enable-new-dtags)
endfunction()
