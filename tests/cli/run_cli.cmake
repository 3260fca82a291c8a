# Runs quorvel-cli (through the emulator when there is one) and compares its
# standard output with a file and its exit code with a number; INPUT_FILE,
# when given, is its standard input.
set(args ${ARGS})
set(emulator ${EMULATOR})
set(input)
if(INPUT_FILE)
  set(input INPUT_FILE ${INPUT_FILE})
endif()
execute_process(COMMAND ${emulator} ${CLI} ${args} ${input}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r" "" out "${out}")
file(READ ${EXPECT_FILE} expected)
if(NOT status EQUAL EXPECT_EXIT)
  message(FATAL_ERROR "exit code ${status}, expected ${EXPECT_EXIT}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "stdout differs from ${EXPECT_FILE}\n--- got:\n${out}\n--- expected:\n${expected}")
endif()
if(EXPECT_EXIT EQUAL 2 AND NOT err MATCHES "quorvel-cli decode: ")
  message(FATAL_ERROR "no error message on stderr: ${err}")
endif()
