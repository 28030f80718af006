// getaddrinfo of the test executable: it stands before the C library's for every library that
// the executable loads (libcurl's resolver thread included).

#include "tests/support/resolver_guard.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <string_view>

namespace test_support {
namespace resolver_guard {

// A function's static, made at its first call, so a look-up made while other statics are still
// being set up finds a working mutex.
std::mutex& NamesMutex() {
  static std::mutex mutex;
  return mutex;
}

// Holds repeats too, in the order asked; callers hold NamesMutex while they use the reference.
std::vector<std::string>& Names() {
  static std::vector<std::string> names;
  return names;
}

bool IsNumeric(const char* node) {
  unsigned char address[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, node, address) == 1 || ::inet_pton(AF_INET6, node, address) == 1;
}

}  // namespace resolver_guard

using resolver_guard::Names;
using resolver_guard::NamesMutex;

bool HasResolverGuard() { return true; }

std::vector<std::string> LookedUpNames() {
  const std::lock_guard lock(NamesMutex());
  return Names();
}

void ForgetLookUps() {
  const std::lock_guard lock(NamesMutex());
  Names().clear();
}

}  // namespace test_support

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) noexcept {
  using Resolver = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  // RTLD_NEXT gives the next getaddrinfo after this one in the search order; a plain call by name
  // would come back here without end.
  static const auto next = reinterpret_cast<Resolver>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  namespace guard = test_support::resolver_guard;
  // A null node names no host, so it passes on unrecorded.
  if (node != nullptr && !guard::IsNumeric(node)) {
    {
      // The lock ends with this block, before next, so a slow resolver does not hold up other
      // threads.
      const std::lock_guard lock(guard::NamesMutex());
      guard::Names().emplace_back(node);
    }
    // "localhost" is recorded as well, then resolved.
    if (std::string_view(node) != "localhost") return EAI_NONAME;
  }
  return next(node, service, hints, result);
}
