# Prints a field of the JSON file FILE: with WHAT=GET its value, with
# WHAT=TYPE its type, with WHAT=LENGTH the length of an array; KEYS is the
# path to it, a list of member names and indexes. Fails, naming the path,
# where the file does not parse or has no such field.
file(READ "${FILE}" text)
string(JSON value ERROR_VARIABLE error ${WHAT} "${text}" ${KEYS})
if(error)
    message(FATAL_ERROR "${FILE}: ${KEYS}: ${error}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${value}")
