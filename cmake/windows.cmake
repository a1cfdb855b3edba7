# Windows executables: the icon, the application manifest (per-monitor DPI
# awareness v2) and the version, compiled in as resources.

if(MINGW AND NOT KELVARO_WINDOWS_DEPS)
  message(FATAL_ERROR "The Windows program's libraries are not given: set KELVARO_WINDOWS_DEPS to the prefix "
                      "scripts/build-windows-deps.sh prints (its last line)")
endif()
set(KELVARO_WINDOWS_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/../src/gui/windows)

# The manifest's version has four parts, the version resource's too.
set(KELVARO_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
string(REPLACE "." "," KELVARO_VERSION_COMMAS "${KELVARO_VERSION_QUAD}")
configure_file(${KELVARO_WINDOWS_RESOURCES}/kelvaro.manifest ${CMAKE_BINARY_DIR}/windows/kelvaro.manifest @ONLY)

# kelvaro_windows_resources(target "description"): the resources of `target`.
function(kelvaro_windows_resources target description)
  set(KELVARO_TARGET ${target})
  set(KELVARO_DESCRIPTION "${description}")
  set(KELVARO_ICON ${PROJECT_SOURCE_DIR}/assets/icon.ico)
  set(KELVARO_MANIFEST ${CMAKE_BINARY_DIR}/windows/kelvaro.manifest)
  configure_file(${KELVARO_WINDOWS_RESOURCES}/kelvaro.rc.in ${CMAKE_BINARY_DIR}/windows/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/windows/${target}.rc)
endfunction()
