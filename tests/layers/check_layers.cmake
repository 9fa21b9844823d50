# Run by CTest: builds each layer probe and checks its outcome, then that no source of src/
# reaches around the include roots with a relative path.

foreach(probe ${PASS})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${probe}: an allowed include does not build:\n${out}")
  endif()
endforeach()

foreach(probe ${FAIL})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${probe}: an include of a layer the target does not link builds")
  endif()
  if(NOT out MATCHES "No such file or directory|file not found")
    message(FATAL_ERROR "${probe}: failed for another reason than the missing header:\n${out}")
  endif()
endforeach()

file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(\\.\\.|/)")
  if(lines)
    message(FATAL_ERROR "${source} includes by a relative or absolute path: ${lines}")
  endif()
endforeach()

list(LENGTH PASS passed)
list(LENGTH FAIL refused)
message(STATUS "${passed} allowed includes build, ${refused} includes across layers refused")
