// The vector kernels for SSSE3 with SSE4.1.

#define URLENC_NS sse41
#define URLENC_TARGET __attribute__((target("ssse3,sse4.1")))
#define URLENC_AVX2 0
#include "url_encode/vector_kernels.inc"
