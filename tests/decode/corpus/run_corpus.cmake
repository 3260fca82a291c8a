# Decodes one corpus frame with `quorvel-cli decode --json` (the frame's hex
# on standard input, through the emulator when there is one) and compares the
# output with NAME.json byte for byte (line ends aside). The exit code is 0
# for a frame that passes the link checks and 1 for one that does not.
file(READ ${EXPECT_FILE} expected)
if(expected MATCHES "^{\"valid\": true")
  set(expect_exit 0)
else()
  set(expect_exit 1)
endif()
execute_process(COMMAND ${EMULATOR} ${CLI} decode --json INPUT_FILE ${HEX_FILE}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
string(REPLACE "\r" "" out "${out}")
if(NOT status EQUAL expect_exit)
  message(FATAL_ERROR "exit code ${status}, expected ${expect_exit}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "output differs from ${EXPECT_FILE}\n--- got:\n${out}\n--- expected:\n${expected}")
endif()
