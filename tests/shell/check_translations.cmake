# check_translations.cmake: lupdate over SOURCES into a copy of TS; fails when
# the copy then holds a text without its finished translation.
file(COPY_FILE "${TS}" "${COPY}")
execute_process(COMMAND "${LUPDATE}" -silent -no-obsolete -locations none ${SOURCES} -ts "${COPY}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed: ${status}")
endif()
file(READ "${COPY}" text)
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" missing "${text}")
if(missing)
  string(REPLACE ";" "\n" missing "${missing}")
  message(FATAL_ERROR "texts without English (run the update_translations target, then translate):\n${missing}")
endif()
message(STATUS "every text has its English")
