# The Python of the package, for the whole project: the package's build and tests, and `kelvara dataset`, which
# starts it. Included from the top level, so that its variables reach every folder.
# The Python the package is for must have numpy: a python3 first on the PATH that lacks the system's packages
# (pyenv's, say) gives way to the system's own.
if(NOT Python3_EXECUTABLE)
  foreach(candidate python3 /usr/bin/python3)
    find_program(kv_python_candidate NAMES ${candidate} NO_CACHE)
    if(kv_python_candidate)
      execute_process(COMMAND ${kv_python_candidate} -c "import numpy" RESULT_VARIABLE kv_no_numpy OUTPUT_QUIET ERROR_QUIET)
      if(kv_no_numpy EQUAL 0)
        set(Python3_EXECUTABLE ${kv_python_candidate} CACHE FILEPATH "The Python of the kelvara package")
        break()
      endif()
    endif()
    unset(kv_python_candidate)
  endforeach()
endif()
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter Development.Module)
# Installed into the prefix's site-packages of this Python (lib/python3.X/site-packages: a user's ~/.local and a
# virtual environment search it); the module finds the engine libraries in the prefix's library folder.
set(KV_PYTHON_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/site-packages"
    CACHE STRING "Where cmake --install puts the kelvara package, relative to the prefix")
