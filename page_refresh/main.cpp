// refresh-icons: refreshes the profile images on the wiki page built from "template.txt".

#include <cstdio>
#include <exception>

#include "page_refresh/bas_pelorin.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s (takes no arguments)\n", argv[0]);
    return 2;
  }
  try {
    basPelorin::Main();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "refresh-icons: %s\n", e.what());
    return 1;
  }
  return 0;
}
