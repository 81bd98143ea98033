# Sanitizer flags for the whole tree; presets choose them through LUMARO_SANITIZE.
# LUMARO_NO_UNDEFINED: the link option that makes a shared library name every
# library it needs. clang's sanitizer runtimes are linked into the executable
# only, so its sanitized shared libraries leave their symbols to it.
set(LUMARO_NO_UNDEFINED -Wl,--no-undefined)
if(LUMARO_SANITIZE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(LUMARO_NO_UNDEFINED)
  endif()
  string(REPLACE ";" "," _san "${LUMARO_SANITIZE}")
  add_compile_options(-fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_san})
  if(_san MATCHES "undefined")
    # vptr checks need RTTI across Qt's plugin boundaries, which Debian's Qt builds do not give us.
    add_compile_options(-fno-sanitize=vptr)
  endif()
endif()
if(LUMARO_FUZZ)
  # The fuzz programs link the tree's own ASan+UBSan objects.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT "address" IN_LIST LUMARO_SANITIZE)
    message(FATAL_ERROR "LUMARO_FUZZ needs clang and LUMARO_SANITIZE=address;undefined")
  endif()
endif()
