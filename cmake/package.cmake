# The player's package: kelvaro.exe with the libraries it loads, beside the
# read-only resources it looks for next to itself (templates/, assets/), as
# one ZIP file (cpack -G ZIP, or the "windows-msvc" package preset).
if(TARGET kelvaro)
  install(TARGETS kelvaro RUNTIME DESTINATION .)
  if(WIN32)
    # The DLLs of the imported libraries it links (vcpkg's OpenCV, libcurl,
    # fmt, Qt), beside it.
    install(FILES $<TARGET_RUNTIME_DLLS:kelvaro> DESTINATION .)
  endif()
  # Qt finds its platform plugin (qwindows.dll) only in a plugins folder
  # beside the executable: Qt's own deployment tool puts it there.
  if(WIN32)
    find_program(KELVARO_WINDEPLOYQT NAMES windeployqt windeployqt6 HINTS ${Qt6_DIR}/../../../tools/Qt6/bin)
    if(KELVARO_WINDEPLOYQT)
      install(CODE "execute_process(COMMAND \"${KELVARO_WINDEPLOYQT}\" --no-translations --no-compiler-runtime
                    \"\${CMAKE_INSTALL_PREFIX}/kelvaro.exe\" COMMAND_ERROR_IS_FATAL ANY)")
    endif()
  endif()
endif()
foreach(dir templates assets)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir})
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} DESTINATION .)
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)

set(CPACK_PACKAGE_NAME KELVARO)
set(CPACK_PACKAGE_VENDOR KELVARO)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "kelvaro-${PROJECT_VERSION}-windows-x64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
