# `cmake --graphviz=FILE` draws the layers and the two programs, without the
# tests, benchmarks, fuzzers and the build's own helper targets.
set(GRAPHVIZ_GRAPH_NAME "QALT layers")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_INTERFACE_LIBS FALSE)
set(GRAPHVIZ_OBJECT_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "^test_" "_test$" "^bench_" "^fuzz_" "^qalt_test" "^qalt_fuzz" "^qalt-screenshots$")
