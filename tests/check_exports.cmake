# Fails unless the dynamic symbols that LIBRARY defines are exactly its KV_ functions of kv.h: the engine's, or
# for libkv_json those of the design's JSON form.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
set(expected KV_getVersion KV_loadMaterial KV_loadSetup KV_process KV_processWith KV_renderInto KV_saveMaterial
    KV_saveSetup KV_traceRays)
if(LIBRARY MATCHES "libkv_json")
  set(expected KV_designFromJson KV_designToJson KV_loadDesignJson KV_saveDesignJson)
endif()
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "libkv exports ${exported}; expected ${expected}")
endif()
