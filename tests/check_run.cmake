# Runs COMMAND and checks its exit status, its whole standard output against
# the file EXPECTED_OUTPUT or the output of EXPECTED_COMMAND, and its standard
# error against the regex EXPECTED_ERROR; the checks whose variable is empty
# are skipped. STDOUT_TO, if set, receives standard output instead (to test
# write failures).
if(STDOUT_TO)
    execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_FILE "${STDOUT_TO}" ERROR_VARIABLE error)
else()
    execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
endif()

if(NOT "${status}" STREQUAL "${EXPECTED_STATUS}")
    message(SEND_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}")
endif()
if(EXPECTED_COMMAND)
    execute_process(COMMAND ${EXPECTED_COMMAND} RESULT_VARIABLE expected_status OUTPUT_VARIABLE expected)
    if(NOT expected_status EQUAL 0)
        message(FATAL_ERROR "${EXPECTED_COMMAND} failed: ${expected_status}")
    endif()
endif()
if(EXPECTED_OUTPUT)
    file(READ "${EXPECTED_OUTPUT}" expected)
endif()
if(EXPECTED_OUTPUT OR EXPECTED_COMMAND)
    if(NOT output STREQUAL expected)
        message(SEND_ERROR "standard output differs from ${EXPECTED_OUTPUT}${EXPECTED_COMMAND}:\n--- got\n${output}\n--- expected\n${expected}")
    endif()
endif()
if(NOT error MATCHES "${EXPECTED_ERROR}")
    message(SEND_ERROR "standard error does not match ${EXPECTED_ERROR}:\n${error}")
endif()
