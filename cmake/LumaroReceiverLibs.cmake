# Build machinery of the receiver libraries (AirPlay, Google Cast, Miracast).
#
# libs/runtime and libs/mediaframework are not libraries of their own: each
# receiver library compiles their sources again with its product word, so the
# same source yields PelorusThread in one library and RembrelThread in another.
# Sources register themselves here from their folders' CMakeLists.txt.
function(lumaro_receiver_sources kind)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY LUMARO_RECEIVER_${kind}_SOURCES ${abs})
  endforeach()
endfunction()

# Outside libraries that the registered sources call (imported targets made
# GLOBAL by the registering folder); add_mediaframework links them. Those the
# runtime's own sources call are listed with RUNTIME first.
function(lumaro_receiver_link)
  cmake_parse_arguments(L "RUNTIME" "" "" ${ARGN})
  if(L_RUNTIME)
    set_property(GLOBAL APPEND PROPERTY LUMARO_RECEIVER_RUNTIME_LINK_LIBRARIES ${L_UNPARSED_ARGUMENTS})
  else()
    set_property(GLOBAL APPEND PROPERTY LUMARO_RECEIVER_LINK_LIBRARIES ${L_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# add_mediaframework(<target> PREFIX <word> NAMESPACE <a::b::c> [RUNTIME_ONLY])
# Compiles the runtime and the media framework into <target> (normally the
# library's object library) with MF_PRODUCT=<word>, so MF_NAME(X) names
# <word>X, and MF_NAMESPACE=<a::b::c>. The definitions are PUBLIC so the tests
# that link the object library read the same headers the same way. With
# RUNTIME_ONLY only the runtime is compiled in, and the library needs no
# MF_INTERFACE_HEADER yet.
function(add_mediaframework target)
  cmake_parse_arguments(MF "RUNTIME_ONLY" "PREFIX;NAMESPACE" "" ${ARGN})
  if(NOT MF_PREFIX OR NOT MF_NAMESPACE)
    message(FATAL_ERROR "add_mediaframework(${target}) needs PREFIX and NAMESPACE")
  endif()
  get_property(runtime GLOBAL PROPERTY LUMARO_RECEIVER_RUNTIME_SOURCES)
  get_property(links GLOBAL PROPERTY LUMARO_RECEIVER_RUNTIME_LINK_LIBRARIES)
  set(framework)
  if(NOT MF_RUNTIME_ONLY)
    get_property(framework GLOBAL PROPERTY LUMARO_RECEIVER_MEDIAFRAMEWORK_SOURCES)
    get_property(framework_links GLOBAL PROPERTY LUMARO_RECEIVER_LINK_LIBRARIES)
    list(APPEND links ${framework_links})
  endif()
  target_sources(${target} PRIVATE ${runtime} ${framework})
  target_compile_definitions(${target} PUBLIC MF_PRODUCT=${MF_PREFIX} MF_NAMESPACE=${MF_NAMESPACE})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC OpenSSL::Crypto Threads::Threads ${links})
endfunction()

# Settings every receiver library's code shares: no symbol leaves the shared
# library unless it is marked for export, so three builds of one source never
# interpose on one another inside the program.
function(lumaro_receiver_object_library target)
  add_library(${target} OBJECT ${ARGN})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
endfunction()

# lumaro_receiver_layer(BELOW <folder>...): the calling folder is a layer of the
# receiver libraries that includes nothing of the named folders (under libs/),
# so the runtime, the platform layers and the media framework stay a stack.
function(lumaro_receiver_layer)
  cmake_parse_arguments(L "" "" "BELOW" ${ARGN})
  file(GLOB files ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(file IN LISTS files)
    foreach(upper IN LISTS L_BELOW)
      file(STRINGS ${file} hits REGEX "^#include \"libs/${upper}/")
      if(hits)
        message(FATAL_ERROR "${file} includes libs/${upper}, a layer above it")
      endif()
    endforeach()
  endforeach()
endfunction()
