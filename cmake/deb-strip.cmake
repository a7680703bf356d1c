# Run by CPack after it has installed the package's files into its staging
# folder: strips the executables there the way Debian's own packages are
# stripped (symbols, and the .comment and .note sections, which lintian reports
# as unneeded).  CPACK_STRIP_FILES alone leaves .comment in.
file(GLOB executables "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
if(NOT executables)
  message(FATAL_ERROR "deb-strip: no executable under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(executable IN LISTS executables)
  execute_process(
    COMMAND "${CPACK_ORVANEL_STRIP}" --remove-section=.comment --remove-section=.note "${executable}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
