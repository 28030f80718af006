#pragma once
// Rows of a table of named cases, named by their `name` member: in the test's name and in a
// failure's message, in place of the row's bytes.
//
//   struct LineCase {
//     const char* name;
//     std::string bytes;
//   };
//   using test_support::PrintTo;  // in the namespace of LineCase, where gtest looks for it
//   INSTANTIATE_TEST_SUITE_P(Table, LineTest, testing::ValuesIn(kLineCases),
//                            test_support::CaseName());

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace test_support {

// A row of a table: its `name` says which case it is, as a gtest name ([A-Za-z0-9_]).
template <class Case>
concept NamedCase = requires(const Case& c) {
  {std::string(c.name)};
};

// The parameter name gtest gives a row: its name.
struct CaseName {
  template <NamedCase Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

// Prints a row by its name.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace test_support
