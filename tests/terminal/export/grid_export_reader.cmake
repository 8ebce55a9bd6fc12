# The export tests read files back through this script (Debian's python3 with its csv,
# html.parser, xml.etree, python3-xlrd and python3-openpyxl).
target_compile_definitions(terminal_tests PRIVATE
  CORVANE_EXPORT_READER="${CMAKE_CURRENT_SOURCE_DIR}/support/read_export.py")
