# Runs inside `cmake --install`, after the files are in place, with CMAKE_INSTALL_PREFIX the prefix being installed
# to and the folders below it set by cmake/install.cmake. Makes the systemd units from their templates, naming the
# installed programs, and the links in bin/ to the programs that live in folders of their own.

# A folder below the prefix as the installed system will see it (without DESTDIR).
function(kest_full out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

kest_full(CMAKE_INSTALL_FULL_BINDIR "${KEST_INSTALL_BINDIR}")
kest_full(KEST_INSTALL_FULL_CONSOLEDIR "${KEST_INSTALL_CONSOLEDIR}")
kest_full(KEST_INSTALL_FULL_SNMPDIR "${KEST_INSTALL_SNMPDIR}")
kest_full(unit_dir "${KEST_INSTALL_UNITDIR}")

# The templates name programs as @CMAKE_INSTALL_FULL_BINDIR@/kestserv or @KEST_INSTALL_FULL_SNMPDIR@/kestsnmp-agentx.
foreach(template IN LISTS KEST_UNIT_TEMPLATES)
  get_filename_component(unit "${template}" NAME_WLE)
  set(out "$ENV{DESTDIR}${unit_dir}/${unit}")
  message(STATUS "Installing: ${out}")
  configure_file("${template}" "${out}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${out}")
endforeach()

# Relative links, so that the installed tree still works when it is moved as a whole.
set(links ${KEST_LINKED_PROGRAMS})
while(links)
  list(POP_FRONT links program folder)
  file(RELATIVE_PATH target "${CMAKE_INSTALL_FULL_BINDIR}" "${KEST_INSTALL_FULL_${folder}}/${program}")
  set(link "$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/${program}")
  message(STATUS "Installing: ${link} -> ${target}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}")
  file(REMOVE "${link}")
  file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
endwhile()
