# Runs COMMAND and checks its exit status, its whole standard output against
# the file EXPECTED_OUTPUT and its standard error against the regex
# EXPECTED_ERROR; the checks whose variable is empty are skipped. STDOUT_TO,
# if set, receives standard output instead (to test write failures).
if(STDOUT_TO)
    execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_FILE "${STDOUT_TO}" ERROR_VARIABLE error)
else()
    execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
endif()

set(failed FALSE)
if(NOT "${status}" STREQUAL "${EXPECTED_STATUS}")
    message(SEND_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}")
endif()
if(EXPECTED_OUTPUT)
    file(READ "${EXPECTED_OUTPUT}" expected)
    if(NOT output STREQUAL expected)
        message(SEND_ERROR "standard output differs from ${EXPECTED_OUTPUT}:\n--- got\n${output}\n--- expected\n${expected}")
    endif()
endif()
if(NOT error MATCHES "${EXPECTED_ERROR}")
    message(SEND_ERROR "standard error does not match ${EXPECTED_ERROR}:\n${error}")
endif()
