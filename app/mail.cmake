# dms_mail: sending certificates and receipts by e-mail (libcurl over SMTP, its MIME API). Built
# on dms_core; no widgets and no documents: a caller hands it finished files.
find_package(CURL REQUIRED)

add_library(dms_mail STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mail/mail_error.h
  ${CMAKE_CURRENT_LIST_DIR}/mail/mail_settings.h
  ${CMAKE_CURRENT_LIST_DIR}/mail/mail_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mail/mail_message.h
  ${CMAKE_CURRENT_LIST_DIR}/mail/mail_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mail/mail_sender.h
  ${CMAKE_CURRENT_LIST_DIR}/mail/mail_sender.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mail/sent_mail_log.h
  ${CMAKE_CURRENT_LIST_DIR}/mail/sent_mail_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mail/certificate_mail_run.h
  ${CMAKE_CURRENT_LIST_DIR}/mail/certificate_mail_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mail/mail_backend.h
  ${CMAKE_CURRENT_LIST_DIR}/mail/mail_backend.cpp
)
target_include_directories(dms_mail PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# Qt Concurrent and libcurl stay inside: no header of dms_mail shows them.
target_link_libraries(dms_mail PUBLIC dms_core dms_records Qt6::Core Qt6::Network QCoro6::Core
  PRIVATE Qt6::Concurrent CURL::libcurl)
