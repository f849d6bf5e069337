# Installs the build tree into a fresh PREFIX, runs the installed program (which must find the installed library
# without help), and builds a C program against the installed engine twice: as a CMake package and through
# pkg-config. Arguments: BUILD_DIR, PREFIX, VERSION, LIBDIR, SOURCE_DIR, EDITOR (ON when kelvara-editor is built),
# SANITIZE (the sanitizers the library was built with, which its users must then link too), PYTHON and PYTHON_DIR
# (the Python of the package and its install folder, when the package is built).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected ${LIBDIR}/libkv.so ${LIBDIR}/libkv.so.4 ${LIBDIR}/libkv.so.${VERSION} ${LIBDIR}/libkv_json.so.4
    include/kv/kv.h include/kv/design.h include/kv/design_record.hpp ${LIBDIR}/cmake/kv/kvConfig.cmake
    ${LIBDIR}/cmake/kv/kvConfigVersion.cmake ${LIBDIR}/pkgconfig/kv.pc bin/kelvara share/man/man1/kelvara.1
    share/bash-completion/completions/kelvara share/zsh/site-functions/_kelvara)
if(EDITOR)
  list(APPEND expected bin/kelvara-editor share/applications/kelvara.desktop
       share/icons/hicolor/scalable/apps/kelvara.svg)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND objdump -p "${PREFIX}/${LIBDIR}/libkv.so" OUTPUT_VARIABLE headers)
if(NOT headers MATCHES "SONAME +libkv\\.so\\.4\n")
  message(FATAL_ERROR "libkv.so has no SONAME libkv.so.4:\n${headers}")
endif()

set(work "${PREFIX}-work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(design "${SOURCE_DIR}/examples/small-room.kvd")
set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags "-fsanitize=${SANITIZE}")
endif()

execute_process(COMMAND "${PREFIX}/bin/kelvara" --version OUTPUT_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT output STREQUAL "kelvara ${VERSION} (engine interface 400)\n")
  message(FATAL_ERROR "installed kelvara --version gave ${result}: ${output}")
endif()
set(programs kelvara)
if(EDITOR)
  list(APPEND programs kelvara-editor)
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND ldd "${PREFIX}/bin/${program}" OUTPUT_VARIABLE libraries)
  string(FIND "${libraries}" "libkv.so.4 => ${PREFIX}/bin/../${LIBDIR}/libkv.so.4" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "installed ${program} does not bind the installed library:\n${libraries}")
  endif()
endforeach()
# The command line runs where Qt is not installed.
execute_process(COMMAND ldd "${PREFIX}/bin/kelvara" OUTPUT_VARIABLE libraries)
if(libraries MATCHES "libQt")
  message(FATAL_ERROR "installed kelvara links Qt:\n${libraries}")
endif()

# The manual page formats without a warning and holds every command's help; the bash completion completes
# commands and each command's options.
execute_process(COMMAND groff -man -Tutf8 -ww -z "${PREFIX}/share/man/man1/kelvara.1" RESULT_VARIABLE result
                ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "the manual page does not format cleanly (${result}):\n${warnings}")
endif()
file(READ "${PREFIX}/share/man/man1/kelvara.1" page)
foreach(section IN ITEMS render info check export import analyze convolve help)
  if(NOT page MATCHES "\n\\.SS \"kelvara ${section}\"\n")
    message(FATAL_ERROR "the manual page has no section for kelvara ${section}")
  endif()
endforeach()
# Each case: the words typed before the cursor (a trailing space starts a new word) | what the completion
# offers, one word after another.
set(completions "kelvara ren|render" "kelvara help con|convolve" "kelvara render a.kvd --sc|--scale"
                "kelvara check a.kvd --no|--no-trace" "kelvara --vers|--version" "kelvara analyze x.wav --pl|--plot"
                "kelvara convolve --we|--wet")
set(complete [=[
source "$1"
read -ra COMP_WORDS <<<"$2"
[[ $2 == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_kelvara
echo "${COMPREPLY[*]}"
]=])
foreach(case IN LISTS completions)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} typed)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${case}" ${bar} -1 wanted)
  execute_process(COMMAND bash -c "${complete}" completion "${PREFIX}/share/bash-completion/completions/kelvara"
                          "${typed}"
                  OUTPUT_VARIABLE offered RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT offered STREQUAL "${wanted}\n")
    message(FATAL_ERROR "bash completion of '${typed}' offered '${offered}' ${errors}, not '${wanted}'")
  endif()
endforeach()

# The CMake package.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/consumer" -B "${work}/cmake"
                        "-DCMAKE_PREFIX_PATH=${PREFIX}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS=${sanitize_flags}"
                        "-DCMAKE_EXE_LINKER_FLAGS=${sanitize_flags}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${work}/cmake" RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a CMake project could not use the installed package:\n${output}")
endif()
execute_process(COMMAND "${work}/cmake/consumer" "${design}" "${work}/cmake.wav" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${work}/cmake.wav")
  message(FATAL_ERROR "the CMake consumer failed (${result}): ${output}")
endif()

# The Python package, when built: installed into the prefix's site-packages, it imports with that folder on the
# path, binds the installed libraries and reads a design through both of them.
if(PYTHON)
  set(package "${PREFIX}/${PYTHON_DIR}/kelvara")
  file(GLOB module "${package}/_engine*.so")
  if(NOT EXISTS "${package}/__init__.py" OR NOT EXISTS "${package}/datasets.py" OR NOT module)
    message(FATAL_ERROR "the Python package is not installed in ${package}")
  endif()
  execute_process(COMMAND ldd ${module} OUTPUT_VARIABLE libraries)
  foreach(library libkv.so.4 libkv_json.so.4)
    string(REGEX MATCH "${library} => ([^ ]+)" bound "${libraries}")
    file(REAL_PATH "${CMAKE_MATCH_1}" bound)
    file(REAL_PATH "${PREFIX}/${LIBDIR}/${library}" installed)
    if(NOT bound STREQUAL installed)
      message(FATAL_ERROR "the installed Python module does not bind the installed ${library}:\n${libraries}")
    endif()
  endforeach()
  set(ENV{PYTHONPATH} "${PREFIX}/${PYTHON_DIR}")
  execute_process(COMMAND "${PYTHON}" -c "import kelvara, sys; room = kelvara.load(sys.argv[1]); \
kelvara.save(room, sys.argv[2]); print(len(kelvara.load(sys.argv[2]).walls), kelvara.__file__)"
                          "${design}" "${work}/small-room.json"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  unset(ENV{PYTHONPATH})
  if(NOT result EQUAL 0 OR NOT output MATCHES "^[1-9][0-9]* ${package}/__init__.py\n$")
    message(FATAL_ERROR "the installed Python package does not work (${result}): ${output}")
  endif()
endif()

# pkg-config.
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs kv OUTPUT_VARIABLE flags RESULT_VARIABLE result
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know the installed kv")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
# The rpath as the README gives it, so that the program finds libkv.so.4 at run time.
execute_process(COMMAND pkg-config --variable=libdir kv OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND cc -std=c11 -Wall -Werror ${sanitize_flags} "${SOURCE_DIR}/tests/consumer/consumer.c" ${flags}
                        "-Wl,-rpath,${libdir}" -o "${work}/pkgconfig-consumer"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a C program could not be built with pkg-config's flags (${flags}):\n${output}")
endif()
execute_process(COMMAND "${work}/pkgconfig-consumer" "${design}" "${work}/pkgconfig.wav" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT EXISTS "${work}/pkgconfig.wav")
  message(FATAL_ERROR "the pkg-config consumer failed (${result}): ${output}")
endif()

file(REMOVE_RECURSE "${PREFIX}" "${work}")
