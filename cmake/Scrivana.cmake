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

# Precompiled headers -------------------------------------------------------
#
# Every C++ target that links Qt takes the Qt and standard headers almost all
# files include from one precompiled header, compiled once per kind of target
# and shared through REUSE_FROM: one for Qt Core, one for Qt Widgets, and each
# again with GoogleTest for the test programs. Only system headers in angle
# brackets go in, so the header and its compile command are the same in every
# clone and the compiler cache can hand a fresh clone the same precompiled
# file (and with it every object compiled against it).
#
# GCC refuses a precompiled header built with other macros or code-generation
# options than the file being compiled (-Winvalid-pch says so) and reads the
# headers themselves instead: slower, never wrong. SCRIVANA_PRECOMPILED_HEADERS
# (top-level CMakeLists.txt) turns it on.

set(SCRIV_PCH_CORE
  <algorithm> <cmath> <cstring> <functional> <limits> <memory> <optional> <vector>
  <QCoreApplication> <QDate> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
  <QLocale> <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet> <QSettings>
  <QString> <QStringList> <QTemporaryDir> <QTextStream> <QTimer> <QVariant>)
set(SCRIV_PCH_WIDGETS
  <QApplication> <QCheckBox> <QCloseEvent> <QComboBox> <QDialog> <QFrame>
  <QGroupBox> <QGuiApplication> <QHBoxLayout> <QLabel> <QLineEdit> <QMessageBox>
  <QPlainTextEdit> <QPushButton> <QScreen> <QTabWidget> <QVBoxLayout> <QWidget>)
set(SCRIV_PCH_TESTS <gtest/gtest.h>)

# Every target that <target> links, directly or through other targets.
function(_scriv_link_closure target out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(libs)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(lib IN LISTS libs)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(TARGET ${lib})
        get_target_property(aliased ${lib} ALIASED_TARGET)
        if(aliased)
          set(lib ${aliased})
        endif()
        list(APPEND todo ${lib})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The target holding the precompiled header of one kind, made on first use.
function(_scriv_pch_host kind out)
  set(host scriv_pch_${kind})
  if(NOT TARGET ${host})
    set(src ${PROJECT_BINARY_DIR}/pch/${host}.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// Holds the precompiled header of its kind; compiles to nothing.\n")
    endif()
    add_library(${host} OBJECT ${src})
    set_target_properties(${host} PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
    set(headers ${SCRIV_PCH_CORE})
    if(kind MATCHES "widgets")
      target_link_libraries(${host} PRIVATE Qt6::Widgets)
      list(APPEND headers ${SCRIV_PCH_WIDGETS})
    else()
      target_link_libraries(${host} PRIVATE Qt6::Core)
    endif()
    if(kind MATCHES "tests")
      target_link_libraries(${host} PRIVATE GTest::gtest)
      list(APPEND headers ${SCRIV_PCH_TESTS})
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

# Gives <target> the precompiled header of its kind, when it is a C++ target
# linking Qt that brings no precompiled header or compile options of its own.
function(scriv_use_precompiled_headers target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  get_target_property(disabled ${target} DISABLE_PRECOMPILE_HEADERS)
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_directory_property(common DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  if(imported OR own_pch OR reused OR disabled OR NOT "${options}" STREQUAL "${common}")
    return()
  endif()
  _scriv_link_closure(${target} closure)
  if("Qt6::Widgets" IN_LIST closure)
    set(kind widgets)
  elseif("Qt6::Core" IN_LIST closure)
    set(kind core)
  else()
    return()
  endif()
  if("GTest::gtest" IN_LIST closure)
    set(kind ${kind}_tests)
  endif()
  _scriv_pch_host(${kind} host)
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# Applies scriv_use_precompiled_headers to every target defined in <dir> and
# the folders below it; called once, after every part has been added, so a
# target added later to any part takes the precompiled headers unasked.
function(scriv_precompile_all dir)
  if(NOT SCRIVANA_PRECOMPILED_HEADERS)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    if(NOT t MATCHES "^scriv_pch_")
      scriv_use_precompiled_headers(${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    scriv_precompile_all(${sub})
  endforeach()
endfunction()
