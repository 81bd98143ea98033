# The program's libraries link as layers: lumaro_check_layers(), called once at
# the end of configuration, walks what every lumaro_* target links and fails
# on a circle, spelled out ("lumaro_a -> lumaro_b -> lumaro_a"). A circle
# between static libraries still links, so nothing else would catch it.

# Every build-system target defined in dir and the folders below it.
function(_lumaro_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _lumaro_targets_below(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The lumaro_* targets that target links directly (PRIVATE, PUBLIC or INTERFACE).
function(_lumaro_linked target out)
  set(linked)
  foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(items ${target} ${property})
    if(NOT items)
      continue()
    endif()
    foreach(item IN LISTS items)
      # A PRIVATE link of a static library reaches its users as $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^lumaro_" AND TARGET ${item})
        list(APPEND linked ${item})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES linked)
  set(${out} ${linked} PARENT_SCOPE)
endfunction()

# Depth first from target; path is the chain of links that led here.
function(_lumaro_walk_links target path)
  get_property(done GLOBAL PROPERTY _LUMARO_LAYERS_DONE)
  if(target IN_LIST done)
    return()
  endif()
  list(FIND path ${target} at)
  if(at GREATER -1)
    list(SUBLIST path ${at} -1 circle)
    list(APPEND circle ${target})
    list(JOIN circle " -> " text)
    # Indented, so CMake prints the circle on one line, unwrapped.
    message(FATAL_ERROR "The program's libraries link in a circle:\n  ${text}\n"
      "The lower library declares an interface or a signal; the upper one implements or connects it.")
  endif()
  list(APPEND path ${target})
  _lumaro_linked(${target} below)
  foreach(next IN LISTS below)
    _lumaro_walk_links(${next} "${path}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY _LUMARO_LAYERS_DONE ${target})
endfunction()

function(lumaro_check_layers)
  _lumaro_targets_below(${CMAKE_SOURCE_DIR} targets)
  list(FILTER targets INCLUDE REGEX "^lumaro_")
  # Sorted, so a circle is always reported from the same library.
  list(SORT targets)
  set_property(GLOBAL PROPERTY _LUMARO_LAYERS_DONE "")
  foreach(target IN LISTS targets)
    _lumaro_walk_links(${target} "")
  endforeach()
endfunction()
