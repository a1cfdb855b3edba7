# The player's package: kelvaro.exe and kelvaro-calibrate.exe with every
# library they load, beside the read-only resources they look for next to
# themselves (templates/, assets/) and the player's read-me, as one ZIP file
# that runs where it is unpacked (cpack, or the "windows-cross" and
# "windows-msvc" package presets).
set(KELVARO_PROGRAMS)
foreach(program kelvaro kelvaro-calibrate)
  if(TARGET ${program})
    list(APPEND KELVARO_PROGRAMS ${program})
  endif()
endforeach()
if(KELVARO_PROGRAMS)
  install(TARGETS ${KELVARO_PROGRAMS} RUNTIME DESTINATION .)
endif()

if(WIN32 AND KELVARO_PROGRAMS)
  # The DLLs of the imported libraries they link (OpenCV, libcurl, Qt, and
  # fmt where it is a DLL), beside them.
  foreach(program IN LISTS KELVARO_PROGRAMS)
    install(FILES $<TARGET_RUNTIME_DLLS:${program}> DESTINATION .)
  endforeach()
  if(MINGW)
    # MinGW's C++, GCC and thread runtimes, which the program and every DLL
    # load; the libraries' prefix holds them in bin/.
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
      find_file(KELVARO_RUNTIME_${dll} ${dll} PATHS ${KELVARO_WINDOWS_DEPS}/bin NO_DEFAULT_PATH)
      if(NOT KELVARO_RUNTIME_${dll})
        message(FATAL_ERROR "${dll} is not in ${KELVARO_WINDOWS_DEPS}/bin (scripts/build-windows-deps.sh puts it there)")
      endif()
      install(FILES ${KELVARO_RUNTIME_${dll}} DESTINATION .)
    endforeach()
    # Qt's plugins, in the folders Qt looks for them beside the executable:
    # the Windows platform (without it no window opens), Windows' own look
    # for the widgets, and the ICO reader for the window icon.
    if(TARGET kelvaro)
      # Qt's imported targets, its plugins among them, belong to the folder
      # that found Qt: found here again for this one.
      find_package(Qt6 REQUIRED COMPONENTS Widgets)
      foreach(entry "Qt6::QWindowsIntegrationPlugin|platforms" "Qt6::QWindowsVistaStylePlugin|styles"
                    "Qt6::QICOPlugin|imageformats")
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 plugin)
        list(GET entry 1 folder)
        if(NOT TARGET ${plugin})
          message(FATAL_ERROR "Qt's plugin ${plugin} is missing from the Qt build")
        endif()
        install(FILES $<TARGET_FILE:${plugin}> DESTINATION ${folder})
      endforeach()
    endif()
  elseif(TARGET kelvaro)
    # vcpkg's Qt: its deployment tool lays out the plugins.
    find_program(KELVARO_WINDEPLOYQT NAMES windeployqt windeployqt6 HINTS ${Qt6_DIR}/../../../tools/Qt6/bin)
    if(KELVARO_WINDEPLOYQT)
      install(CODE "execute_process(COMMAND \"${KELVARO_WINDEPLOYQT}\" --no-translations --no-compiler-runtime
                    \"\${CMAKE_INSTALL_PREFIX}/kelvaro.exe\" COMMAND_ERROR_IS_FATAL ANY)")
    endif()
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/docs/windows/LEIA-ME.txt DESTINATION .)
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
set(CPACK_PACKAGE_FILE_NAME "kelvaro-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
