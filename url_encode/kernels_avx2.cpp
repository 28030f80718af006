// The vector kernels for AVX2.

#define URLENC_NS avx2
#define URLENC_TARGET __attribute__((target("avx2")))
#define URLENC_AVX2 1
#include "url_encode/vector_kernels.inc"
