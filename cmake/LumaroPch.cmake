# Precompiled headers: most test programs are one small source behind the same
# heavy headers (GoogleTest, Qt), and so are many of the program's Qt classes.
# Each set is compiled once, in a host target of its own, and every user reads
# that one file (REUSE_FROM). GCC only takes a precompiled header made with the
# same -fpic/-fpie and the same definitions of the macros its headers test;
# -Winvalid-pch, which CMake adds, names a user that falls back to the text.
# clang is stricter: a user whose -fpic/-fpie, -pthread or sanitizers differ
# from the header's fails to compile.
# Only headers that rarely change belong here: any change rebuilds every user.
# CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.

# Chosen by how many of the tree's sources include them (through any header):
# those that a tenth or more of the sources read.
set(_lumaro_pch_std <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <deque>
  <functional> <future> <list> <map> <memory> <mutex> <optional> <set> <sstream> <string> <thread>
  <unordered_map> <variant> <vector>)
set(_lumaro_pch_qt <QObject> <QString> <QByteArray> <QVariant> <QList> <QHash> <QMap> <QTimer> <QThread>
  <QDateTime> <QUrl> <QFile> <QDir> <QFileInfo> <QJsonObject> <QJsonArray> <QJsonDocument> <QJsonValue>
  <QRegularExpression> <QElapsedTimer> <QPointer> <QSharedPointer> <QCoreApplication> <QProcess>
  <QTemporaryDir> <QMutex> <QUuid> <QDebug> <QEventLoop> <QMetaObject> <QCryptographicHash> <QSettings>
  <QAbstractItemModel> <QGuiApplication> <QImage> <QQmlEngine> <QQmlContext> <QQmlComponent> <QQuickItem>
  <QTcpSocket> <QSslSocket> <QHostAddress> <QNetworkAccessManager> <QNetworkReply> <QDomDocument>)
# QSignalSpy, not QTest: QtTest's main headers test QT_GUI_LIB, QT_WIDGETS_LIB
# and QT_NETWORK_LIB, which differ between the test programs.
set(_lumaro_pch_test <QSignalSpy> <gtest/gtest.h> <gmock/gmock.h> <fstream> <iostream>)

# _lumaro_pch_host(<name> HEADERS <header>... [INCLUDES_FROM <lib>...] [LIBS <lib>...]):
# a target that only compiles the precompiled header. A user must define every
# macro the host defined, so the host takes only the include folders of some
# libraries (Qt's QT_*_LIB definitions differ between users) and links only
# those that every user links.
function(_lumaro_pch_host name)
  cmake_parse_arguments(H "" "" "HEADERS;INCLUDES_FROM;LIBS" ${ARGN})
  # A source of its own: CMake makes a target's precompiled header per language of its sources.
  add_library(${name} OBJECT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pch_host.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  foreach(lib IN LISTS H_INCLUDES_FROM)
    target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_link_libraries(${name} PRIVATE ${H_LIBS})
  list(TRANSFORM H_HEADERS PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM H_HEADERS APPEND ">")
  target_precompile_headers(${name} PRIVATE ${H_HEADERS})
endfunction()

if(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  # Some packages' flags bring -pthread or -D_REENTRANT and others not, and
  # glibc's features.h tests it (clang refuses a header made with the other
  # -pthread): one setting for the whole tree keeps the precompiled headers
  # usable everywhere (glibc ignores it otherwise).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-pthread)
    # No build time in the header, so ccache can still hit its users after a rebuild.
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  else()
    add_compile_definitions(_REENTRANT)
  endif()
  # Every user links QtCore (QT_CORE_LIB, QT_NO_DEBUG outside Debug), and its
  # -fPIC reaches the Qt tests as it does the libraries.
  set(qt Qt5::Gui Qt5::Network Qt5::Xml Qt5::Qml Qt5::Quick)
  _lumaro_pch_host(lumaro_pch_program HEADERS ${_lumaro_pch_std} ${_lumaro_pch_qt} INCLUDES_FROM ${qt} LIBS Qt5::Core)
  if(LUMARO_FUZZ)
    # clang takes a header only with the same coverage instrumentation: one more
    # for the libraries the fuzz targets instrument.
    _lumaro_pch_host(lumaro_pch_program_fuzz HEADERS ${_lumaro_pch_std} ${_lumaro_pch_qt} INCLUDES_FROM ${qt} LIBS Qt5::Core)
    target_compile_options(lumaro_pch_program_fuzz PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(LUMARO_BUILD_TESTS)
    _lumaro_pch_host(lumaro_pch_test HEADERS ${_lumaro_pch_std} ${_lumaro_pch_qt} ${_lumaro_pch_test}
      INCLUDES_FROM ${qt} Qt5::Test LIBS Qt5::Core GTest::gtest GTest::gmock)
    # PLAIN tests have no Qt and are compiled as position-independent executables.
    _lumaro_pch_host(lumaro_pch_plain_test HEADERS ${_lumaro_pch_std} <gtest/gtest.h> <gmock/gmock.h> <fstream> <iostream>
      LIBS GTest::gtest GTest::gmock)
    set_target_properties(lumaro_pch_plain_test PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(lumaro_pch_plain_test PRIVATE -fPIE)
  endif()
endif()

# lumaro_use_pch(<target> <program|test|plain_test>)
function(lumaro_use_pch target kind)
  # A PLAIN test that links Qt gets Qt's -fPIC, as the Qt tests do.
  if(kind STREQUAL "plain_test")
    _lumaro_links_qt(${target} qt)
    if(qt)
      set(kind test)
    endif()
  endif()
  if(TARGET lumaro_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM lumaro_pch_${kind})
  endif()
endfunction()

# Whether target links Qt, directly or through the tree's own libraries.
function(_lumaro_links_qt target out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${target} ${property})
    foreach(item IN LISTS items)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^Qt5::")
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
      if(TARGET ${item} AND NOT item IN_LIST ARGN)
        get_target_property(imported ${item} IMPORTED)
        if(NOT imported)
          _lumaro_links_qt(${item} below ${ARGN} ${target})
          if(below)
            set(${out} TRUE PARENT_SCOPE)
            return()
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# The program's own static libraries that use Qt (not those under tests/; the
# precompiled header's Qt inlines would leave the others needing Qt to link),
# once all are defined.
function(lumaro_use_pch_in_program_libraries)
  if(NOT TARGET lumaro_pch_program)
    return()
  endif()
  _lumaro_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    if(target MATCHES "^lumaro_" AND type STREQUAL "STATIC_LIBRARY" AND NOT dir MATCHES "^${CMAKE_SOURCE_DIR}/tests(/|$)")
      _lumaro_links_qt(${target} qt)
      get_target_property(covered ${target} LUMARO_FUZZ_COVERAGE)
      if(qt AND covered)
        lumaro_use_pch(${target} program_fuzz)
      elseif(qt)
        lumaro_use_pch(${target} program)
      endif()
    endif()
  endforeach()
endfunction()
