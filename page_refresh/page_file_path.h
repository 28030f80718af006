#pragma once
// The wiki page file that the run publishes to: a deployment setting compiled into the program.

namespace basPelorin {

extern const char kPageFilePath[];

}  // namespace basPelorin
