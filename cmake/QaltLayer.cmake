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
#
# qalt_add_layer_module(NAME
#   LAYER layer                  the layer it belongs to
#   ENTRY symbol                 the one symbol it exports
#   SOURCES file.cpp...          its translation units, in the layer's folder
#   [PRIVATE_LIBRARIES lib...])  what it uses
#
# A shared module qalt_<NAME>.so beside the executables, which its layer
# loads when first needed: for code whose libraries cost every start of a
# program that links them. Its sources see what the layer's own sources see
# and nothing more; it links the layer (and so the layers below) statically,
# and exports its entry point alone. qalt_<NAME>_internals links its objects
# directly (tests of its internals), with the layer's private headers.

include_guard(GLOBAL)

set(QALT_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

function(qalt_link_into_root source destination)
  get_filename_component(folder ${destination} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${source} ${destination} SYMBOLIC)
endfunction()

# A layer's module links the layers into a shared object, so they are
# position-independent; a call to one of their own functions still binds
# (and inlines) as in an executable, since nothing can interpose it: the
# module exports its entry point alone.
function(qalt_position_independent target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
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
  qalt_position_independent(${target})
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

function(qalt_add_layer_module name)
  cmake_parse_arguments(M "" "LAYER;ENTRY" "SOURCES;PRIVATE_LIBRARIES" ${ARGN})
  set(objects qalt_${name}_objects)
  add_library(${objects} OBJECT ${M_SOURCES})
  qalt_position_independent(${objects})
  target_link_libraries(${objects} PUBLIC qalt_${M_LAYER}_internals ${M_PRIVATE_LIBRARIES})
  # Instrumented (fuzzing) and checked like the layers.
  set_property(GLOBAL APPEND PROPERTY QALT_LAYERS ${objects})

  set(exports ${CMAKE_CURRENT_BINARY_DIR}/qalt_${name}.map)
  file(CONFIGURE OUTPUT ${exports} CONTENT "{\n  global: ${M_ENTRY};\n  local: *;\n};\n")
  add_library(qalt_${name} MODULE $<TARGET_OBJECTS:${objects}>)
  target_link_libraries(qalt_${name} PRIVATE qalt_${M_LAYER} ${M_PRIVATE_LIBRARIES})
  target_link_options(qalt_${name} PRIVATE -Wl,--version-script=${exports})
  # The sanitizers' runtime comes with the executable that loads it.
  if(NOT QALT_SANITIZE AND NOT QALT_BUILD_FUZZERS)
    target_link_options(qalt_${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(qalt_${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    LINK_DEPENDS ${exports})

  add_library(qalt_${name}_internals INTERFACE)
  target_sources(qalt_${name}_internals INTERFACE $<TARGET_OBJECTS:${objects}>)
  target_link_libraries(qalt_${name}_internals INTERFACE qalt_${M_LAYER}_internals ${M_PRIVATE_LIBRARIES})
endfunction()
