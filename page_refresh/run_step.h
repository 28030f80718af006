#pragma once
// The steps of the run: each failure reported as "STEP: REASON", so that every report says how
// far the run got and what it was doing there.

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace basPelorin {

// A failure that its step has named already ("resolving line 3 of PATH: REASON"). A step around
// it passes it on as it is.
class StepFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs one step of the run. A failure in it, an allocation failure included, is thrown on as a
// StepFailure "NAME: REASON" ("NAME: out of memory"); a StepFailure of a step inside it passes
// unchanged. Example: RunStep("writing out.txt", write) throws "writing out.txt: cannot write
// PATH: No space left on device".
template <typename Step>
auto RunStep(std::string_view name, Step&& step) {
  try {
    return step();
  } catch (const StepFailure&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw StepFailure(std::string(name) + ": out of memory");
  } catch (const std::exception& e) {
    throw StepFailure(std::string(name) + ": " + e.what());
  }
}

}  // namespace basPelorin
