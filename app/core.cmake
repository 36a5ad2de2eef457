# dms_core: records + network + settings + stores + list tools + display formats. No widgets.
add_library(dms_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/classes/assets.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/kv_env_vars.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/kv_env_vars.cpp
  ${CMAKE_CURRENT_LIST_DIR}/constants_network.h
  ${CMAKE_CURRENT_LIST_DIR}/constants_network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/nv_network.h
  ${CMAKE_CURRENT_LIST_DIR}/core/nv_network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/nv_json.h
  ${CMAKE_CURRENT_LIST_DIR}/core/nv_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/local_time_zone.h
  ${CMAKE_CURRENT_LIST_DIR}/core/local_time_zone.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/transfer_thread.h
  ${CMAKE_CURRENT_LIST_DIR}/core/transfer_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/nv_utf8.h
  ${CMAKE_CURRENT_LIST_DIR}/core/nv_utf8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/log_categories.h
  ${CMAKE_CURRENT_LIST_DIR}/core/log_categories.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/log_file.h
  ${CMAKE_CURRENT_LIST_DIR}/core/log_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/request_log.h
  ${CMAKE_CURRENT_LIST_DIR}/core/request_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/providers/provider_client.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/providers/provider_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/providers/provider_donor.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/providers/provider_donor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/providers/provider_receipt.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/providers/provider_receipt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/receipt_numbers.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/receipt_numbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/retention_check.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/retention_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/providers/provider_statistics.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/providers/provider_statistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/providers/provider_staff.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/providers/provider_staff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_providers.h
  ${CMAKE_CURRENT_LIST_DIR}/main_providers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/kv_donor_filter.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/kv_donor_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/kv_donor_sort.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/kv_donor_sort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/donor_list_index.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/donor_list_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/donor_helper.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/donor_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/display_formats.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/display_formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/amount_helper.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/helper/amount_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/receipt_list_decoder.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/receipt_list_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/json_object_list.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/json_object_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/donor_list.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/donor_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classes/donor_list_decoder.h
  ${CMAKE_CURRENT_LIST_DIR}/classes/donor_list_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/off_thread.h
)
target_include_directories(dms_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# PUBLIC: what the headers show (records, QNetworkReply, QCoro::Task); PRIVATE: what only the
# sources use.
target_link_libraries(dms_core PUBLIC dms_records Qt6::Core Qt6::Network QCoro6::Core PRIVATE QCoro6::Network Qt6::Concurrent simdjson::simdjson)

# Deployment settings: written at configure time from the cache options, installed beside the
# program where a deployer may edit them without rebuilding.
set(_dms_release_env "${DMS_SHARE_DIR}/assets/constants_network/release.env")
function(_dms_json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
_dms_json_string(_api "${DMS_API_URL}")
_dms_json_string(_uploads "${DMS_UPLOADS_URL}")
_dms_json_string(_version "${DMS_VERSION}")
_dms_json_string(_api_version "${DMS_API_VERSION}")
file(CONFIGURE OUTPUT "${_dms_release_env}"
  CONTENT "{\"apiURL\": ${_api}, \"uploads\": ${_uploads}, \"version\": ${_version}, \"apiVersion\": ${_api_version}}\n")
install(FILES "${_dms_release_env}" DESTINATION share/dms/assets/constants_network COMPONENT dms)

# Every other packaged asset (fonts, images) is copied into the build tree's share folder, so a
# built program finds them without installing.
set(_dms_assets_src "${CMAKE_SOURCE_DIR}/assets")
file(GLOB_RECURSE _dms_asset_files CONFIGURE_DEPENDS
  LIST_DIRECTORIES false RELATIVE "${_dms_assets_src}" "${_dms_assets_src}/*")
list(FILTER _dms_asset_files EXCLUDE REGEX "^constants_network/")
set(_dms_asset_outputs "")
foreach(_rel IN LISTS _dms_asset_files)
  set(_out "${DMS_SHARE_DIR}/assets/${_rel}")
  add_custom_command(OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${_dms_assets_src}/${_rel}" "${_out}"
    DEPENDS "${_dms_assets_src}/${_rel}"
    COMMENT "Copying asset ${_rel}" VERBATIM)
  list(APPEND _dms_asset_outputs "${_out}")
  get_filename_component(_dir "${_rel}" DIRECTORY)
  install(FILES "${_dms_assets_src}/${_rel}" DESTINATION "share/dms/assets/${_dir}" COMPONENT dms)
endforeach()
add_custom_target(dms_assets ALL DEPENDS ${_dms_asset_outputs})
add_dependencies(dms_core dms_assets)
