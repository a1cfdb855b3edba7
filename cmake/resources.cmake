# The program looks for its read-only resources beside its executable, so the
# build folder gets links to the shipped ones.
set(KELVARO_RESOURCE_DIRS templates assets)
foreach(dir IN LISTS KELVARO_RESOURCE_DIRS)
  file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  if(NOT EXISTS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${dir} SYMBOLIC)
  endif()
endforeach()
