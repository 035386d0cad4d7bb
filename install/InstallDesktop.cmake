# Install-time part of the desktop integration (included by the install script with
# TAVREL_INSTALL_DIR, TAVREL_INSTALL_SOURCE and TAVREL_MACHINE_REG set).

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(product "${CMAKE_INSTALL_PREFIX}/${TAVREL_INSTALL_DIR}")

# A program path as a desktop-entry Exec argument: quoted with \, ", ` and $ escaped, then escaped
# once more as a desktop-entry string value; % is doubled.
function(tavrel_exec_arg path out)
  string(REPLACE "\\" "\\\\" q "${path}")
  string(REPLACE "\"" "\\\"" q "${q}")
  string(REPLACE "`" "\\`" q "${q}")
  string(REPLACE "$" "\\$" q "${q}")
  set(q "\"${q}\"")
  string(REPLACE "\\" "\\\\" q "${q}")
  string(REPLACE "%" "%%" q "${q}")
  set(${out} "${q}" PARENT_SCOPE)
endfunction()

tavrel_exec_arg("${product}/tavrel" TAVREL_EXEC)
tavrel_exec_arg("${product}/tvmailwt" TVMAILWT_EXEC)
# TryExec is a plain string value (no quoting rules of Exec).
string(REPLACE "\\" "\\\\" TAVREL_TRYEXEC "${product}/tavrel")
string(REPLACE "\\" "\\\\" TVMAILWT_TRYEXEC "${product}/tvmailwt")
foreach(entry tavrel tvmailwt)
  message(STATUS "Installing: ${root}/share/applications/${entry}.desktop")
  configure_file("${TAVREL_INSTALL_SOURCE}/${entry}.desktop.in" "${root}/share/applications/${entry}.desktop" @ONLY)
endforeach()

# The machine registry: the shipped file plus the folders of this installation.
function(tavrel_reg_string text out)
  string(REPLACE "%" "%25" t "${text}")
  string(REPLACE "\"" "%22" t "${t}")
  set(${out} "${t}" PARENT_SCOPE)
endfunction()
tavrel_reg_string("${product}" reg_product)
tavrel_reg_string("${product}/manual" reg_manual)
file(MAKE_DIRECTORY "${root}/${TAVREL_INSTALL_DIR}/manual")
file(READ "${TAVREL_MACHINE_REG}" shipped)
file(WRITE "${root}/${TAVREL_INSTALL_DIR}/hklm.reg" "${shipped}"
  "\n[Software\\QRW\\Tavrel\\Directories]\n"
  "\"ProductDir\"=sz:\"${reg_product}\"\n"
  "\"ProductFile\"=sz:\"tavrel\"\n"
  "\"Manual\"=sz:\"${reg_manual}\"\n")

# Into the MIME database of the prefix, unless a package build (DESTDIR) leaves that to the package.
find_program(UPDATE_MIME update-mime-database)
if(UPDATE_MIME AND "$ENV{DESTDIR}" STREQUAL "")
  execute_process(COMMAND "${UPDATE_MIME}" "${root}/share/mime" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
endif()
