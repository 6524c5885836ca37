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
# A layer may instead be a stack of folders, each its own library with the
# same rules among them as between layers:
#
# qalt_add_layer_folder(LAYER FOLDER
#   SOURCES file.cpp...          its translation units, in LAYER/FOLDER
#   PUBLIC_HEADERS file.h...     the headers that the folders above may include
#   FOLDERS lower...             the folders of LAYER it builds on (linked publicly)
#   LAYERS lower...              the layers below it builds on (linked publicly)
#   LINK_ONLY folder...          folders it takes definitions from, never headers
#   [PRIVATE_LIBRARIES lib...])
#
# is the library qalt_<LAYER>_<FOLDER> (slashes become underscores), its
# headers included as "LAYER/FOLDER/header.h". Then
#
# qalt_add_layer_faces(LAYER FACES face.h...)
#
# makes qalt_<LAYER>, linking every folder added before it: the faces are
# the headers in LAYER's own folder that the layers above include, and
# qalt_<LAYER>_internals adds every folder's private headers.
#
# qalt_add_layer_module(NAME
#   LAYER layer                  the layer it belongs to
#   [FOLDER folder]              the layer's folder its sources are in
#   ENTRY symbol                 the one symbol it exports
#   SOURCES file.cpp...          its translation units, in the layer's folder
#   [FOLDERS lower...]           with FOLDER: the folders whose public headers it sees
#   [PRIVATE_LIBRARIES lib...])  what it uses
#
# A shared module qalt_<NAME>.so beside the executables, which its layer
# loads when first needed: for code whose libraries cost every start of a
# program that links them. Its sources see what the layer's own sources see
# (with FOLDER: that folder's files and the public headers of FOLDERS) and
# nothing more; it links the layer (and so the layers below) statically,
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

# One library of the build: `path` is how its headers are included
# ("core", "stats/sweep"), `folder` the folder of its files, `uses` the
# libraries it links publicly, `link_only` those it links without seeing
# their headers.
function(qalt_add_library target path folder)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_HEADERS;USES;LINK_ONLY;PRIVATE_LIBRARIES" ${ARGN})
  string(MAKE_C_IDENTIFIER ${path} stem)
  set(root ${QALT_LAYER_ROOT}/${stem})
  file(REMOVE_RECURSE ${root})
  foreach(header ${L_PUBLIC_HEADERS})
    if(NOT EXISTS ${folder}/${header})
      message(FATAL_ERROR "Library ${path}: no public header ${header}")
    endif()
    qalt_link_into_root(${folder}/${header} ${root}/public/${path}/${header})
  endforeach()
  qalt_link_into_root(${folder} ${root}/own/${path})

  list(TRANSFORM L_SOURCES PREPEND ${folder}/)
  add_library(${target} STATIC ${L_SOURCES})
  qalt_position_independent(${target})
  target_include_directories(${target} PRIVATE ${root}/own INTERFACE ${root}/public)
  list(TRANSFORM L_LINK_ONLY REPLACE "(.+)" "$<LINK_ONLY:\\1>")
  target_link_libraries(${target} PUBLIC ${L_USES} ${L_LINK_ONLY} PRIVATE ${L_PRIVATE_LIBRARIES})

  # Every public header compiles on its own with what the library links: a
  # header that leans on something its own library cannot see fails here.
  set(probes)
  foreach(header ${L_PUBLIC_HEADERS})
    string(MAKE_C_IDENTIFIER ${path}/${header} probe_stem)
    set(probe ${CMAKE_CURRENT_BINARY_DIR}/header_probes/${probe_stem}.cpp)
    file(CONFIGURE OUTPUT ${probe} CONTENT "#include \"${path}/${header}\"\n")
    list(APPEND probes ${probe})
  endforeach()
  if(probes)
    add_library(${target}_headers OBJECT ${probes})
    target_include_directories(${target}_headers PRIVATE ${root}/own)
    target_link_libraries(${target}_headers PRIVATE ${L_USES} ${L_PRIVATE_LIBRARIES})
  endif()

  add_library(${target}_internals INTERFACE)
  target_include_directories(${target}_internals INTERFACE ${root}/own)
  target_link_libraries(${target}_internals INTERFACE ${target})
  set_property(GLOBAL APPEND PROPERTY QALT_LAYERS ${target})
endfunction()

function(qalt_add_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_HEADERS;LAYERS;PRIVATE_LIBRARIES" ${ARGN})
  list(TRANSFORM L_LAYERS PREPEND qalt_)
  qalt_add_library(qalt_${name} ${name} ${CMAKE_CURRENT_SOURCE_DIR}
    SOURCES ${L_SOURCES} PUBLIC_HEADERS ${L_PUBLIC_HEADERS} USES ${L_LAYERS}
    PRIVATE_LIBRARIES ${L_PRIVATE_LIBRARIES})
endfunction()

function(qalt_add_layer_folder layer folder)
  cmake_parse_arguments(F "" "" "SOURCES;PUBLIC_HEADERS;FOLDERS;LAYERS;LINK_ONLY;PRIVATE_LIBRARIES" ${ARGN})
  string(MAKE_C_IDENTIFIER ${layer}/${folder} target)
  set(uses)
  foreach(used ${F_FOLDERS})
    string(MAKE_C_IDENTIFIER ${layer}/${used} used_target)
    list(APPEND uses qalt_${used_target})
  endforeach()
  foreach(used ${F_LAYERS})
    list(APPEND uses qalt_${used})
  endforeach()
  set(link_only)
  foreach(used ${F_LINK_ONLY})
    string(MAKE_C_IDENTIFIER ${layer}/${used} used_target)
    list(APPEND link_only qalt_${used_target})
  endforeach()
  qalt_add_library(qalt_${target} ${layer}/${folder} ${CMAKE_CURRENT_SOURCE_DIR}/${folder}
    SOURCES ${F_SOURCES} PUBLIC_HEADERS ${F_PUBLIC_HEADERS} USES ${uses} LINK_ONLY ${link_only}
    PRIVATE_LIBRARIES ${F_PRIVATE_LIBRARIES})
  set_property(GLOBAL APPEND PROPERTY QALT_${layer}_FOLDERS qalt_${target})
endfunction()

function(qalt_add_layer_faces layer)
  cmake_parse_arguments(F "" "" "FACES" ${ARGN})
  set(root ${QALT_LAYER_ROOT}/${layer})
  file(REMOVE_RECURSE ${root})
  foreach(face ${F_FACES})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${face})
      message(FATAL_ERROR "Layer ${layer}: no face ${face}")
    endif()
    qalt_link_into_root(${CMAKE_CURRENT_SOURCE_DIR}/${face} ${root}/public/${layer}/${face})
  endforeach()
  get_property(folders GLOBAL PROPERTY QALT_${layer}_FOLDERS)
  add_library(qalt_${layer} INTERFACE)
  target_include_directories(qalt_${layer} INTERFACE ${root}/public)
  target_link_libraries(qalt_${layer} INTERFACE ${folders})

  set(probes)
  foreach(face ${F_FACES})
    string(MAKE_C_IDENTIFIER ${layer}/${face} probe_stem)
    set(probe ${CMAKE_CURRENT_BINARY_DIR}/header_probes/${probe_stem}.cpp)
    file(CONFIGURE OUTPUT ${probe} CONTENT "#include \"${layer}/${face}\"\n")
    list(APPEND probes ${probe})
  endforeach()
  if(probes)
    add_library(qalt_${layer}_headers OBJECT ${probes})
    target_link_libraries(qalt_${layer}_headers PRIVATE qalt_${layer})
  endif()

  add_library(qalt_${layer}_internals INTERFACE)
  list(TRANSFORM folders APPEND _internals)
  target_link_libraries(qalt_${layer}_internals INTERFACE qalt_${layer} ${folders})
endfunction()

function(qalt_add_layer_module name)
  cmake_parse_arguments(M "" "LAYER;FOLDER;ENTRY" "SOURCES;FOLDERS;PRIVATE_LIBRARIES" ${ARGN})
  set(objects qalt_${name}_objects)
  if(M_FOLDER)
    string(MAKE_C_IDENTIFIER ${M_LAYER}/${M_FOLDER} own)
    list(TRANSFORM M_SOURCES PREPEND ${M_FOLDER}/)
    set(sees qalt_${own}_internals)
    foreach(used ${M_FOLDERS})
      string(MAKE_C_IDENTIFIER ${M_LAYER}/${used} used_target)
      list(APPEND sees qalt_${used_target})
    endforeach()
  else()
    set(sees qalt_${M_LAYER}_internals)
  endif()
  add_library(${objects} OBJECT ${M_SOURCES})
  qalt_position_independent(${objects})
  target_link_libraries(${objects} PUBLIC ${sees} ${M_PRIVATE_LIBRARIES})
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
  target_link_libraries(qalt_${name}_internals INTERFACE ${sees} ${M_PRIVATE_LIBRARIES})
endfunction()
