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

# add_mediaframework(<target> PREFIX <word> NAMESPACE <a::b::c>
#                    [INTERFACE_HEADER <path from the source root>])
# Compiles the runtime and the media framework into <target> (normally the
# library's object library) with MF_PRODUCT=<word>, so MF_NAME(X) names
# <word>X, and MF_NAMESPACE=<a::b::c>. INTERFACE_HEADER is the library's
# public header with its frame buffers and callback interfaces, which the
# framework's decoders and renderers use. The definitions are PUBLIC so the
# tests that link the object library read the same headers the same way.
function(add_mediaframework target)
  cmake_parse_arguments(MF "" "PREFIX;NAMESPACE;INTERFACE_HEADER" "" ${ARGN})
  if(NOT MF_PREFIX OR NOT MF_NAMESPACE)
    message(FATAL_ERROR "add_mediaframework(${target}) needs PREFIX and NAMESPACE")
  endif()
  get_property(runtime GLOBAL PROPERTY LUMARO_RECEIVER_RUNTIME_SOURCES)
  get_property(framework GLOBAL PROPERTY LUMARO_RECEIVER_MEDIAFRAMEWORK_SOURCES)
  target_sources(${target} PRIVATE ${runtime} ${framework})
  target_compile_definitions(${target} PUBLIC MF_PRODUCT=${MF_PREFIX} MF_NAMESPACE=${MF_NAMESPACE})
  if(MF_INTERFACE_HEADER)
    target_compile_definitions(${target} PUBLIC "MF_INTERFACE_HEADER=\"${MF_INTERFACE_HEADER}\"")
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC OpenSSL::Crypto Threads::Threads)
  if(TARGET mediaframework_deps)
    target_link_libraries(${target} PUBLIC mediaframework_deps)
  endif()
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
