# Build conventions shared by every folder.
#
# The product folder (TAVREL_PRODUCT_DIR) is a complete, runnable installation: programs, modules
# (NAME.so, loaded by absolute path), the platform library and the seed data files. Everything finds
# its libraries through an $ORIGIN run path, so the folder runs from wherever it is.

set(TAVREL_PRODUCT_DIR ${CMAKE_BINARY_DIR}/product CACHE INTERNAL "")
file(MAKE_DIRECTORY ${TAVREL_PRODUCT_DIR})

# `cmake --install` lays the same product folder out under the prefix (TAVREL_INSTALL_DIR), each program
# with a link in bin/. Targets and files defined below tests/ serve the tests only and are not installed.
set(TAVREL_INSTALL_DIR lib/tavrel CACHE INTERNAL "")

function(_tavrel_install target)
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
    return()
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${TAVREL_INSTALL_DIR} LIBRARY DESTINATION ${TAVREL_INSTALL_DIR})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    install(CODE "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
      file(CREATE_LINK ../${TAVREL_INSTALL_DIR}/${target} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${target}\" SYMBOLIC)")
  endif()
endfunction()

# Data files of the product folder: copied there at configure time (and again whenever they change)
# and installed. DESTINATION is a folder inside the product folder ("." for the folder itself).
function(tavrel_product_files)
  cmake_parse_arguments(F "" "DESTINATION" "FILES" ${ARGN})
  set(sub "")
  if(F_DESTINATION AND NOT F_DESTINATION STREQUAL ".")
    set(sub "/${F_DESTINATION}")
  endif()
  foreach(f ${F_FILES})
    get_filename_component(name ${f} NAME)
    configure_file(${f} ${TAVREL_PRODUCT_DIR}${sub}/${name} COPYONLY)
  endforeach()
  install(FILES ${F_FILES} DESTINATION ${TAVREL_INSTALL_DIR}${sub})
endfunction()

set(TAVREL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough -Werror=return-type)

if(TAVREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(_tavrel_common target)
  target_compile_options(${target} PRIVATE ${TAVREL_WARNINGS})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()

# A static subsystem library, linked into each deliverable, symbols hidden.
function(tavrel_static_library name)
  add_library(${name} STATIC ${ARGN})
  _tavrel_common(${name})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# A module loaded at run time by absolute path: NAME.so in the product folder. Only the names listed
# in EXPORTS are exported (version script).
function(tavrel_module name)
  cmake_parse_arguments(M "" "" "SOURCES;EXPORTS;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  _tavrel_common(${name})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  list(JOIN M_EXPORTS "; " syms)
  file(WRITE ${script} "{ global: ${syms}; local: *; };\n")
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${TAVREL_PRODUCT_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN"
    LINK_DEPENDS ${script})
  target_link_options(${name} PRIVATE "-Wl,--version-script=${script}" "-Wl,--no-undefined")
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  _tavrel_install(${name})
endfunction()

# A program in the product folder.
function(tavrel_program name)
  add_executable(${name} ${ARGN})
  _tavrel_common(${name})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${TAVREL_PRODUCT_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  _tavrel_install(${name})
endfunction()

# A GoogleTest executable registered with CTest. LABELS: unit (fast, no servers) or server.
function(tavrel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  _tavrel_common(${name})
  target_link_libraries(${name} PRIVATE tvtestsupport ${T_LIBS})
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${TAVREL_PRODUCT_DIR}")
  # ENVIRONMENT holds one variable: test discovery splits a list of them into separate arguments.
  # The test main selects the offscreen platform itself.
  # Speech tests time real audio and speech-server answers: they run while nothing else loads the machine.
  set(serial)
  if("speech" IN_LIST T_LABELS)
    set(serial RUN_SERIAL ON)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}"
               ENVIRONMENT "TAVREL_PRODUCT_DIR=${TAVREL_PRODUCT_DIR}"
               ${serial})
endfunction()
