#include "page_refresh/page_file_path.h"

#ifndef PAGE_FILE_PATH
#error "PAGE_FILE_PATH must name the wiki page file"
#endif

namespace basPelorin {

const char kPageFilePath[] = PAGE_FILE_PATH;

}  // namespace basPelorin
