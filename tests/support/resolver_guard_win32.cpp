/*
 * Answers with no guard and an empty list of names.
 */
#include "tests/support/resolver_guard.h"

namespace test_support {

bool HasResolverGuard() { return false; }
std::vector<std::string> LookedUpNames() { return {}; }
void ForgetLookUps() {}

}  // namespace test_support
