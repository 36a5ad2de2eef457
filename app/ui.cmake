# dms_widgets: the theme, the field rules and the shared widgets (dialogs, floating message,
# spinner, file opener). dms_ui: the screens, the drawer, the navigator and the root view.
# dms: the program.
add_library(dms_widgets STATIC
  ${CMAKE_CURRENT_LIST_DIR}/theme/theme.h
  ${CMAKE_CURRENT_LIST_DIR}/theme/theme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme/raised_button.h
  ${CMAKE_CURRENT_LIST_DIR}/theme/raised_button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme/input_decorations.h
  ${CMAKE_CURRENT_LIST_DIR}/theme/input_decorations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme/validators.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/validation/kv_email_validator.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/validation/kv_email_validator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/dialogs.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/floating_message.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/floating_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/first_show.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/first_show.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/circular_progress.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/circular_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/file_opener.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/file_opener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/document_opener.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/document_opener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/title_bar.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/title_bar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/edit_form_frame.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/edit_form_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/enter_key_activation.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/enter_key_activation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/date_picker.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/date_picker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/lazy_rows.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/lazy_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme/multi_line_field.h
  ${CMAKE_CURRENT_LIST_DIR}/theme/multi_line_field.cpp
)
target_include_directories(dms_widgets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dms_widgets PUBLIC Qt6::Widgets QCoro6::Core)
# The theme's style sheet images (the tick of a check box, the arrow of a drop-down), at 1x and 2x.
qt_add_resources(dms_widgets "theme_images" PREFIX "/theme" BASE "${CMAKE_CURRENT_LIST_DIR}/theme/images" FILES
  ${CMAKE_CURRENT_LIST_DIR}/theme/images/check.png
  ${CMAKE_CURRENT_LIST_DIR}/theme/images/check@2x.png
  ${CMAKE_CURRENT_LIST_DIR}/theme/images/arrow_down.png
  ${CMAKE_CURRENT_LIST_DIR}/theme/images/arrow_down@2x.png
  ${CMAKE_CURRENT_LIST_DIR}/theme/images/arrow_up.png
  ${CMAKE_CURRENT_LIST_DIR}/theme/images/arrow_up@2x.png
)

add_library(dms_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/navigator.h
  ${CMAKE_CURRENT_LIST_DIR}/navigator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kv_pleo_donor.h
  ${CMAKE_CURRENT_LIST_DIR}/kv_pleo_donor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kv_drawer.h
  ${CMAKE_CURRENT_LIST_DIR}/kv_drawer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/screen_request.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/screen_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/export_log.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/export_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/splash_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/splash_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/client/login_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/client/login_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/home_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/home_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/stats_container_widget.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/stats_container_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/dashboard_bar_chart.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/dashboard_bar_chart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/dashboard_active_donors.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/dashboard_active_donors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/dashboard_donations_per_month.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/dashboard_donations_per_month.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/profile_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/profile_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/staff/staff_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/staff/staff_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/staff/staff_member_form.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/staff/staff_member_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/profile_list_tile.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/profile_list_tile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/logo_container_widget.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/logo_container_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/company_logo_main_widget.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/company_logo_main_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/about_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/about_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/change_password_widget.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/change_password_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/client/client_edit_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/client/client_edit_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/donors_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/donors_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/import/import_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/import/import_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/import/import_preview_model.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/import/import_preview_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/donor_detail_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/donor_detail_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/donor_edit_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/donor_edit_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/helper/donor_dropdown_helper.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/helper/donor_dropdown_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/sort_by_segmented_button_widget.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/sort_by_segmented_button_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/table_header_widget.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/table_header_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/table_cell_widget.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/table_cell_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/donor_table_model.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/donor_table_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/donor_details.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/donor_details.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/receipts_report_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/receipts_report_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/drawer_export_actions.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/drawer_export_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/tax_certificates_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/tax_certificates_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/it3d_return_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/it3d_return_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/receipt_numbers_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/receipt_numbers_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/retention_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/main/widgets/retention_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/excel_export_functions.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/excel_export_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/receipts_table.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/receipts_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/receipt_documents.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/receipt_documents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/receipt_register_actions.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/receipt_register_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/record_history.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/donors/widgets/record_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/receipts/receipt_edit_screen.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/receipts/receipt_edit_screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets/loading_spinner.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets/loading_spinner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/mail/mail_settings_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/mail/mail_settings_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screens/mail/email_document_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/screens/mail/email_document_dialog.cpp
)
target_include_directories(dms_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dms_ui PUBLIC dms_reports dms_documents dms_core dms_import dms_mail dms_widgets Qt6::Widgets Qt6::Charts)

add_executable(dms ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(dms PRIVATE dms_ui)
install(TARGETS dms RUNTIME DESTINATION bin COMPONENT dms)
