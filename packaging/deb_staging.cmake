# Run by CPack on the staged files before the Debian package is made: man
# pages compressed as Debian wants them (gzip -9n), and the Debian changelog.
# CPACK_FORMPRNT_DEB_* come from packaging.cmake through CPackConfig.cmake.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(GLOB man_pages ${root}/${CPACK_FORMPRNT_DEB_MANDIR}/man*/*.[0-9])
foreach(page IN LISTS man_pages)
  execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()
file(COPY_FILE ${CPACK_FORMPRNT_DEB_CHANGELOG} ${root}/${CPACK_FORMPRNT_DEB_DOCDIR}/changelog.Debian)
execute_process(COMMAND gzip -9nf ${root}/${CPACK_FORMPRNT_DEB_DOCDIR}/changelog.Debian
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip changelog.Debian failed")
endif()

# What Debian's own tools leave out of a binary too (dh_strip does the same).
file(GLOB programs ${root}/bin/* ${root}/lib/cups/filter/*)
foreach(program IN LISTS programs)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${program}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()
