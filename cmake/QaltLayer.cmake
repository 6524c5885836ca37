# The library is built as layers, one static library per folder, lowest
# first: core, matrix, stats, report, output. A layer links only the layers
# below it and sees only their public headers.
#
# qalt_add_layer(NAME
#   SOURCES file.cpp...          its translation units
#   PUBLIC_HEADERS file.h...     the headers that layers above may include
#   LAYERS lower...              the layers it builds on (linked publicly)
#   [PRIVATE_LIBRARIES lib...])  what it uses without showing it
#
# Headers are included as "layer/header.h". A layer's include root holds its
# own folder and the public headers of the layers it links, nothing else, so
# a header of a layer above, of a layer it does not link, or a private header
# of another layer is not found and the file fails to compile.
#
# qalt_<NAME>_internals adds the layer's private headers, for its tests.

include_guard(GLOBAL)

set(QALT_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

function(qalt_link_into_root source destination)
  get_filename_component(folder ${destination} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${source} ${destination} SYMBOLIC)
endfunction()

function(qalt_add_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_HEADERS;LAYERS;PRIVATE_LIBRARIES" ${ARGN})
  set(target qalt_${name})
  set(root ${QALT_LAYER_ROOT}/${name})
  file(REMOVE_RECURSE ${root})
  foreach(header ${L_PUBLIC_HEADERS})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "Layer ${name}: no public header ${header}")
    endif()
    qalt_link_into_root(${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/public/${name}/${header})
  endforeach()
  qalt_link_into_root(${CMAKE_CURRENT_SOURCE_DIR} ${root}/own/${name})

  add_library(${target} STATIC ${L_SOURCES})
  target_include_directories(${target} PRIVATE ${root}/own INTERFACE ${root}/public)
  list(TRANSFORM L_LAYERS PREPEND qalt_)
  target_link_libraries(${target} PUBLIC ${L_LAYERS} PRIVATE ${L_PRIVATE_LIBRARIES})

  # Every public header compiles on its own with what the layer links: a
  # header that leans on something its own layer cannot see fails here.
  set(probes)
  foreach(header ${L_PUBLIC_HEADERS})
    string(MAKE_C_IDENTIFIER ${header} stem)
    set(probe ${CMAKE_CURRENT_BINARY_DIR}/header_probes/${stem}.cpp)
    file(CONFIGURE OUTPUT ${probe} CONTENT "#include \"${name}/${header}\"\n")
    list(APPEND probes ${probe})
  endforeach()
  if(probes)
    add_library(${target}_headers OBJECT ${probes})
    target_include_directories(${target}_headers PRIVATE ${root}/own)
    target_link_libraries(${target}_headers PRIVATE ${L_LAYERS} ${L_PRIVATE_LIBRARIES})
  endif()

  add_library(${target}_internals INTERFACE)
  target_include_directories(${target}_internals INTERFACE ${root}/own)
  target_link_libraries(${target}_internals INTERFACE ${target})
  set_property(GLOBAL APPEND PROPERTY QALT_LAYERS ${target})
endfunction()
