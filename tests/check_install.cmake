# Installs the build tree into a fresh PREFIX and runs the installed program, which must find the installed
# library. Arguments: BUILD_DIR, PREFIX, VERSION.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file bin/kelvara lib/libkv.so lib/libkv.so.4 include/kv/kv.h include/kv/design.h
             share/applications/kelvara.desktop share/icons/hicolor/scalable/apps/kelvara.svg)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND "${PREFIX}/bin/kelvara" --version OUTPUT_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT output STREQUAL "kelvara ${VERSION} (engine interface 400)\n")
  message(FATAL_ERROR "installed kelvara --version gave ${result}: ${output}")
endif()
execute_process(COMMAND ldd "${PREFIX}/bin/kelvara" OUTPUT_VARIABLE libraries)
string(FIND "${libraries}" "libkv.so.4 => ${PREFIX}/bin/../lib/libkv.so.4" found)
if(found EQUAL -1)
  message(FATAL_ERROR "installed kelvara does not bind the installed library:\n${libraries}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
