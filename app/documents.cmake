# dms_documents: the PDF layout engine, PDFHelper, the donation receipts and the section 18A
# certificate. The sources are listed one by one: other documents in pdf/ belong to dms_reports.
add_library(dms_documents STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_fonts.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_layout.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_layout_p.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_layout_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_layout_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_layout_boxes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_layout_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_document.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_joiner.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/layout/pdf_joiner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/helper/pdf_helper.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/helper/pdf_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/helper/pdf_tax_certificate_helper.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/helper/pdf_tax_certificate_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/widgets/pdf_client_logo.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/widgets/pdf_address_contact_block_client.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/widgets/pdf_address_contact_block_client_row.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/widgets/pdf_address_contact_block_donor.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/widgets/pdf_receipt_details_row.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/widgets/pdf_widgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/widgets/pdf_donor_receipt_layout.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/widgets/pdf_donor_receipt_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_donor_receipt_english.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_donor_receipt_english.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_donor_receipt_afrikaans.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_donor_receipt_afrikaans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_tax_certificate.h
  ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_tax_certificate.cpp
)
# The footer's web address, written at configure time from the cache option.
_dms_json_string(_footer "${DMS_FOOTER_WEB_ADDRESS}")
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/generated/pdf/footer_web_address.h"
  CONTENT "#pragma once\n// Written by CMake from DMS_FOOTER_WEB_ADDRESS.\n#define DMS_FOOTER_WEB_ADDRESS ${_footer}\n")
target_include_directories(dms_documents PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(dms_documents PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(dms_documents PUBLIC dms_core Qt6::Gui QCoro6::Core PRIVATE Qt6::Network QCoro6::Network)
