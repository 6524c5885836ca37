# The property checks, shared by the fuzzers and by the corpus replay of the
# ordinary test run, so both judge an input by the same rules.
include_guard(GLOBAL)

set(QALT_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(qalt_fuzz_properties STATIC
  ${QALT_FUZZ_DIR}/allocation_meter.cpp
  ${QALT_FUZZ_DIR}/byte_matrix.cpp
  ${QALT_FUZZ_DIR}/codec_property.cpp
  ${QALT_FUZZ_DIR}/dense_property.cpp
  ${QALT_FUZZ_DIR}/diagnosis_property.cpp
  ${QALT_FUZZ_DIR}/engines_property.cpp
  ${QALT_FUZZ_DIR}/number_paths_property.cpp
  ${QALT_FUZZ_DIR}/exact_property.cpp
  ${QALT_FUZZ_DIR}/factorability_property.cpp
  ${QALT_FUZZ_DIR}/pipeline_property.cpp
  ${QALT_FUZZ_DIR}/property_support.cpp
  ${QALT_FUZZ_DIR}/reader_property.cpp
  ${QALT_FUZZ_DIR}/table_property.cpp)
# The checks judge the reader, the engines, the report and the explanations,
# private headers included, and share helpers with the tests (the exact
# oracle's rationals among them). They link the precise module's objects
# directly, so its code is instrumented and searched like the rest.
target_include_directories(qalt_fuzz_properties PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qalt_fuzz_properties PUBLIC qalt_matrix_internals qalt_stats_internals qalt_report
                      qalt_output qalt_precise_internals gmpxx gmp)
