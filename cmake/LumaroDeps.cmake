# Outside libraries found once for the whole tree.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Qml Quick Network Xml WebSockets WebView WebEngine WebEngineCore WebEngineWidgets Test QuickTest)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
# Qt 5's translation tools.
find_program(LUMARO_LUPDATE lupdate HINTS /usr/lib/qt5/bin REQUIRED)
find_program(LUMARO_LRELEASE lrelease HINTS /usr/lib/qt5/bin REQUIRED)
if(LUMARO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(LUMARO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
# After Qt5: its package file does not look for Qt itself.
find_package(QXmpp 1.4 REQUIRED)
