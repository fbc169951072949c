# The page bundles as the program embeds them, put together when the build is configured into
# ${TOLVARO_PAGE_DIR}: a bundle is platform/page/<name>.js, or the parts in the folder
# platform/page/<name>/, in name order, inside one function, so that the parts share its scope
# and none of it reaches the page's global scope.
set(TOLVARO_PAGE_DIR "${CMAKE_BINARY_DIR}/page")
set(page_source "${PROJECT_SOURCE_DIR}/platform/page")
file(GLOB page_files CONFIGURE_DEPENDS ${page_source}/*.js)
foreach(file ${page_files})
  get_filename_component(name "${file}" NAME)
  configure_file("${file}" "${TOLVARO_PAGE_DIR}/${name}" COPYONLY)
endforeach()
file(GLOB page_entries LIST_DIRECTORIES true ${page_source}/*)
foreach(dir ${page_entries})
  if(NOT IS_DIRECTORY "${dir}")
    continue()
  endif()
  get_filename_component(name "${dir}" NAME)
  file(GLOB parts CONFIGURE_DEPENDS ${dir}/*.js)
  list(SORT parts)
  # A changed part configures the build again, so the bundle follows it.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${parts})
  set(text "(function () {\n  'use strict';\n")
  foreach(part ${parts})
    file(READ "${part}" js)
    string(APPEND text "${js}")
  endforeach()
  string(APPEND text "})();\n")
  # Written only when it changes, so an unchanged bundle rebuilds nothing.
  file(WRITE "${TOLVARO_PAGE_DIR}/${name}.js.in" "${text}")
  configure_file("${TOLVARO_PAGE_DIR}/${name}.js.in" "${TOLVARO_PAGE_DIR}/${name}.js" COPYONLY)
endforeach()
file(GLOB TOLVARO_PAGE_BUNDLES "${TOLVARO_PAGE_DIR}/*.js")
