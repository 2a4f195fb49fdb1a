# Version information and the application manifest of a Windows program:
#   ttr_windows_resources(TARGET DESCRIPTION [ICON file.ico])
# The manifest: Windows 10 and 11, per-monitor DPI awareness, the UTF-8
# active code page (so that the C library's narrow calls take UTF-8 too),
# no elevation (asInvoker).
function(ttr_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ICON" "")
  set(ttr_rc_name ${target})
  set(ttr_rc_description "${description}")
  set(ttr_rc_company "${TTR_DEVELOPER}")
  set(ttr_rc_product "${TTR_PRODUCT}")
  set(ttr_rc_version4 "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(ttr_rc_version_commas "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(ttr_rc_icon "")
  if(arg_ICON)
    set(ttr_rc_icon "IDI_ICON1 ICON \"${arg_ICON}\"")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(ttr_rc_manifest ${dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/app.manifest.in ${ttr_rc_manifest} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
endfunction()
