# cmake -P script: lists the built web UI (DIST) into a GResource manifest (XML) under PREFIX and
# compiles it into C source (OUT). Files are only rewritten when their contents change, so an
# unchanged web build does not relink the host.
file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
if(NOT files)
  message(FATAL_ERROR "no built web UI in ${DIST}: run the web build first")
endif()
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${PREFIX}\">\n")
foreach(f IN LISTS files)
  string(APPEND xml "    <file compressed=\"true\">${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${OUT}.xml.tmp" "${xml}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUT}.xml.tmp" "${OUT}.xml")
execute_process(
  COMMAND "${GLIB_COMPILE_RESOURCES}" --sourcedir "${DIST}" --generate-source --c-name qb_web
          --target "${OUT}.tmp" "${OUT}.xml"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUT}.tmp" "${OUT}")
