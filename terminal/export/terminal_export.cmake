# The xlsx export writes through libxlsxwriter.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
target_link_libraries(terminal_core PRIVATE PkgConfig::XLSXWRITER)
