#pragma once
// A guard on the system resolver for the tests of one executable, on Linux: a look-up of any
// name but "localhost" fails at once and goes nowhere, and every name asked for is kept, so
// that a test can say that its client looked up nothing. Numeric addresses pass unrecorded.
// On Windows the client's resolver is out of reach: nothing is recorded there.

#include <string>
#include <vector>

namespace test_support {

// Whether this system's build has the guard.
bool HasResolverGuard();
// The names that the process asked the system resolver for since the last ForgetLookUps.
std::vector<std::string> LookedUpNames();
void ForgetLookUps();

}  // namespace test_support
