# What `cmake --install` puts below the prefix, and where:
#   bin/                        kestserv, kestsim, kestremote, raidpass, reg_main; raidgui and kestsnmp-agentx as links
#                               into their folders below
#   lib/kestraid/console/       the console's program folder: raidgui, raidscrn.dat, language.so (and help/)
#   lib/kestraid/snmp/          kestsnmp-agentx with libkestsnmp.so beside it, where it loads it from by default
#   share/kestraid/             sim/ (the simulator's setups), snmp/snmpd.conf.sample, mib/ (KESTRAID-MIB, base/)
#   lib/systemd/system/         kestserv.service, kestsnmp-agentx.service, naming the installed programs
#   share/doc/kestraid/         the documents the programs and units point to, at their paths in the sources
# The console and the agent host find their files in the folder of the executable itself, not of a link to it, so
# each keeps its own folder and is reached from bin/ through a link. Folders are GNUInstallDirs' (bin and lib may be
# moved with CMAKE_INSTALL_BINDIR and CMAKE_INSTALL_LIBDIR); the prefix may be changed again at install time
# (`cmake --install build --prefix DIR`): the links and the units are made then, for the prefix installed to.

include(GNUInstallDirs)
set(KEST_INSTALL_CONSOLEDIR ${CMAKE_INSTALL_LIBDIR}/kestraid/console)
set(KEST_INSTALL_SNMPDIR ${CMAKE_INSTALL_LIBDIR}/kestraid/snmp)
set(KEST_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kestraid)
set(KEST_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestraid)
# systemd looks for the units of packages here, whatever the library folder is called on this machine.
set(KEST_INSTALL_UNITDIR lib/systemd/system)

# Everything the rules below take from the build (the install test builds them first).
set(KEST_INSTALLED_TARGETS kestserv kestsim kestremote raidpass reg_main language raidscrn_dat kestsnmp kestsnmp-agentx)

install(TARGETS kestserv kestsim kestremote raidpass reg_main RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(TARGETS language LIBRARY DESTINATION ${KEST_INSTALL_CONSOLEDIR})
install(FILES ${KEST_SCREEN_FILE} DESTINATION ${KEST_INSTALL_CONSOLEDIR})
if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/resources/help)
  # The console's help pages, opened at help/index.html in its program folder.
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/help/ DESTINATION ${KEST_INSTALL_CONSOLEDIR}/help)
endif()

install(TARGETS kestsnmp-agentx RUNTIME DESTINATION ${KEST_INSTALL_SNMPDIR})
install(TARGETS kestsnmp LIBRARY DESTINATION ${KEST_INSTALL_SNMPDIR})

file(GLOB kest_setups CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/sim/*.json)
install(FILES ${kest_setups} DESTINATION ${KEST_INSTALL_DATADIR}/sim)
install(FILES ${CMAKE_SOURCE_DIR}/resources/snmp/snmpd.conf.sample DESTINATION ${KEST_INSTALL_DATADIR}/snmp)
install(FILES ${CMAKE_SOURCE_DIR}/resources/mib/KESTRAID-MIB.txt DESTINATION ${KEST_INSTALL_DATADIR}/mib)
# The standard SNMPv2 modules the MIB imports, for machines without them (Debian ships none).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/mib/base/ DESTINATION ${KEST_INSTALL_DATADIR}/mib/base)

# The README (its Install and SNMP sections, named by the units), the kestsim control commands (named by kestsim's
# answer to an unknown one) and the registry file's format (named by the README for the schedule).
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${KEST_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/simulator/README.md DESTINATION ${KEST_INSTALL_DOCDIR}/simulator)
install(FILES ${CMAKE_SOURCE_DIR}/platform/win32/README.md DESTINATION ${KEST_INSTALL_DOCDIR}/platform/win32)

if(TARGET raidgui)
  install(TARGETS raidgui RUNTIME DESTINATION ${KEST_INSTALL_CONSOLEDIR})
  list(APPEND KEST_INSTALLED_TARGETS raidgui)
  set(kest_linked_programs "kestsnmp-agentx;SNMPDIR;raidgui;CONSOLEDIR")
else()
  set(kest_linked_programs "kestsnmp-agentx;SNMPDIR")
endif()

# The links in bin/ and the systemd units are made when installing, for the prefix installed to
# (cmake/install_time.cmake).
install(CODE "
  set(KEST_INSTALL_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
  set(KEST_INSTALL_CONSOLEDIR [[${KEST_INSTALL_CONSOLEDIR}]])
  set(KEST_INSTALL_SNMPDIR [[${KEST_INSTALL_SNMPDIR}]])
  set(KEST_INSTALL_UNITDIR [[${KEST_INSTALL_UNITDIR}]])
  set(KEST_UNIT_TEMPLATES [[${CMAKE_SOURCE_DIR}/resources/systemd/kestserv.service.in;${CMAKE_SOURCE_DIR}/resources/systemd/kestsnmp-agentx.service.in]])
  set(KEST_LINKED_PROGRAMS [[${kest_linked_programs}]])
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_time.cmake)
