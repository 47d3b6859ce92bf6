# Helpers shared by every part of the build.

# scriv_version_record(<target> "<file description>")
# Embeds the version record that the fileversion layer reads back from the binary.
function(scriv_version_record target description)
  set(SCRIV_VR_DESCRIPTION "${description}")
  string(MAKE_C_IDENTIFIER "${target}" SCRIV_VR_TARGET)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/platform/fileversion/version_record.cpp.in" "${out}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# scriv_add_gtest(<name> SOURCES ... LIBS ...)
# One test binary; each test runs in its own process, headless.
function(scriv_add_gtest name)
  if(NOT SCRIVANA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Qt6::Test)
  # The discovered tests' properties are one flat list, so ENVIRONMENT can carry
  # only one variable there; the variables go in through "cmake -E env" instead,
  # which runs both the discovery and every test.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen SCRIVANA_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    SCRIVANA_BINARY_DIR=${PROJECT_BINARY_DIR})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               TIMEOUT 300)
endfunction()
