# Fails when a symbol of LIBRARY contains FORBIDDEN (run with cmake -P).
execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(FIND "${symbols}" "${FORBIDDEN}" at)
if(NOT at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} contains ${FORBIDDEN}")
endif()
