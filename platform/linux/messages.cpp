#include "platform/messages.h"

#include <cstring>

namespace platform {

std::string SystemErrorReason(int code) { return std::strerror(code); }

}  // namespace platform
