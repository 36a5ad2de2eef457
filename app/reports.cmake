# dms_reports: the donor list and receipts report documents, the workbooks and the year-end
# certificate run. Built on dms_documents (layout engine, PDFHelper) and dms_core; no widgets.

find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)

add_library(dms_reports STATIC
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/excel_helper.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/excel_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/excel_workbooks.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/excel_workbooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_donor_export.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_donor_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_donor_data_export.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_donor_data_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_receipts_report.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_receipts_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/tax_certificate_run.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/tax_certificate_run.cpp
)
target_include_directories(dms_reports PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# libxlsxwriter and Qt Concurrent stay inside: no header of this library shows them.
target_link_libraries(dms_reports PUBLIC dms_documents dms_core dms_records Qt6::Gui QCoro6::Core
  PRIVATE PkgConfig::XLSXWRITER Qt6::Concurrent)
