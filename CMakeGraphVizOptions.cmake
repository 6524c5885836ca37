# `cmake --graphviz=FILE` draws the layers and the two programs, without the
# tests, benchmarks, fuzzers and the build's own helper targets.
set(GRAPHVIZ_GRAPH_NAME "QALT layers")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
# qalt_stats is an interface library: the faces over the folders of stats.
set(GRAPHVIZ_INTERFACE_LIBS TRUE)
set(GRAPHVIZ_OBJECT_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "^test_" "_test$" "^bench_" "^fuzz_" "^qalt_test" "^qalt_fuzz" "^qalt-screenshots$"
                           "_internals$" "^qalt_bench_access$" "^qalt_precise_libraries$")
