# dms_reports: the donor list and receipts report documents, the workbooks, and the drawer's
# report panel and export actions. Built on dms_documents (layout engine, PDFHelper) and dms_core.
if(NOT TARGET dms_core OR NOT TARGET dms_documents)
  message(STATUS "dms_reports: waiting for dms_core and dms_documents")
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)

set(_dms_reports_sources
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/excel_helper.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/excel_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/excel_export_functions.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/excel_export_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_donor_export.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_donor_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_receipts_report.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_receipts_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/tax_certificate_run.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/tax_certificate_run.cpp
)
# The drawer's pieces need the shared widgets (dialogs, floating message), defined in ui.cmake.
set(DMS_REPORTS_HAS_DRAWER_PIECES OFF)
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/ui.cmake")
  set(DMS_REPORTS_HAS_DRAWER_PIECES ON)
  list(APPEND _dms_reports_sources
    ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/receipts_report_panel.h
    ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/receipts_report_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/drawer_export_actions.h
    ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/drawer_export_actions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/tax_certificates_panel.h
    ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/tax_certificates_panel.cpp
  )
endif()

add_library(dms_reports STATIC ${_dms_reports_sources})
target_include_directories(dms_reports PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dms_reports PUBLIC dms_documents dms_core dms_records PkgConfig::XLSXWRITER
  Qt6::Gui Qt6::Concurrent QCoro6::Core)
if(DMS_REPORTS_HAS_DRAWER_PIECES)
  target_link_libraries(dms_reports PUBLIC dms_widgets Qt6::Widgets)
endif()
target_compile_options(dms_reports PUBLIC $<$<CXX_COMPILER_ID:GNU>:-fcoroutines>)
