# Install step: writes the desktop entry with Exec naming the installed program, whose path is known only now
# (`cmake --install --prefix`). Expects `template` (the entry, with @program@) and `staged` (a file in the build tree).
get_filename_component(program "${CMAKE_INSTALL_PREFIX}/zelvaro" ABSOLUTE)
# Exec quotes the path, so spaces are fine; these characters would need escaping at two levels and are refused.
if(program MATCHES "[\"`$\\\\%\n]")
  message(FATAL_ERROR "The desktop entry cannot name a program whose path holds \", `, $, \\, % or a line break: "
                      "${program}")
endif()
configure_file("${template}" "${staged}" @ONLY)
file(INSTALL "${staged}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
