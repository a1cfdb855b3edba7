# The cross build for Windows on a system without Windows builds of OpenCV,
# fmt, libcurl or Qt: the platform seam, the Win32 desktop and its tests, with
# GoogleTest built from its sources for the target. The rest of the program
# is checked by the cross compiler's syntax check (scripts/cross-syntax-check.sh).
# On Windows the same option builds the backend's tests with Visual Studio.
include(cmake/warnings.cmake)

add_library(kelvaro_platform STATIC src/platform/clock.cpp src/platform/desktop.cpp)
target_include_directories(kelvaro_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(kelvaro_platform PRIVATE kelvaro_flags)
add_subdirectory(src/platform/win32)
# The file layer on the Win32 disk, which every file the program writes goes through.
add_library(kelvaro_files STATIC src/core/files.cpp src/core/disk_win32.cpp)
target_include_directories(kelvaro_files PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(kelvaro_files PRIVATE kelvaro_flags)

if(KELVARO_BUILD_TESTS)
  # GoogleTest from its sources (Debian's googletest package) when they are
  # there, as no build of it for the target is; else an installed one (vcpkg).
  set(KELVARO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources, built for the target")
  if(EXISTS ${KELVARO_GOOGLETEST_SOURCE}/CMakeLists.txt)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${KELVARO_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
  enable_testing()
  add_subdirectory(tests/win32)
endif()

