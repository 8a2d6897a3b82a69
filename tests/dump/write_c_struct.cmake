# Write the C struct that vestran-dump prints for FORMAT into OUT, for the
# test that reads a file through it.
#   cmake -DDUMP=<vestran-dump> -DFORMAT=<format> -DOUT=<header> -P write_c_struct.cmake
#   (-DEMULATOR=<words joined by "|"> runs it under an emulator)
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${DUMP} --c-struct ${FORMAT}
                OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vestran-dump --c-struct ${FORMAT} ended with ${status}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
