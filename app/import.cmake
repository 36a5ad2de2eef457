# dms_import: reading donors and receipts from CSV and xlsx files, mapping their columns and
# checking their rows before an import. Built on dms_records only (Qt Core); minizip stays inside.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)

add_library(dms_import STATIC
  ${CMAKE_CURRENT_LIST_DIR}/import/import_table.h
  ${CMAKE_CURRENT_LIST_DIR}/import/csv_reader.h
  ${CMAKE_CURRENT_LIST_DIR}/import/csv_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/xlsx_reader.h
  ${CMAKE_CURRENT_LIST_DIR}/import/xlsx_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/import_columns.h
  ${CMAKE_CURRENT_LIST_DIR}/import/import_columns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/import_values.h
  ${CMAKE_CURRENT_LIST_DIR}/import/import_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import/import_check.h
  ${CMAKE_CURRENT_LIST_DIR}/import/import_check.cpp
)
set_target_properties(dms_import PROPERTIES AUTOMOC OFF)
target_include_directories(dms_import PUBLIC ${CMAKE_CURRENT_LIST_DIR}/import)
target_link_libraries(dms_import PUBLIC dms_records Qt6::Core PRIVATE PkgConfig::MINIZIP)
