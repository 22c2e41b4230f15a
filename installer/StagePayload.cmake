# Copies one build artefact into the payload: debug information stripped, the runtime path of
# the installed layout (RPATH empty: none).
file(REMOVE ${DST}.tmp)
file(COPY_FILE ${SRC} ${DST}.tmp)
if(STRIP)
  execute_process(COMMAND ${STRIP} --strip-debug ${DST}.tmp COMMAND_ERROR_IS_FATAL ANY)
endif()
if(RPATH)
  file(RPATH_SET FILE ${DST}.tmp NEW_RPATH "${RPATH}")
else()
  file(RPATH_REMOVE FILE ${DST}.tmp)
endif()
file(RENAME ${DST}.tmp ${DST})
