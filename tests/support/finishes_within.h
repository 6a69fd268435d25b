#pragma once
// For tests of work that must take time in proportion to its input: runs the
// work on a thread of its own and says whether it ended within the limit.
// Work still running past the limit is left to run out on its own (the test
// fails and the program's other tests go on); it owns everything it touches.
// Choose an input so large that a slower-growing version would not end for
// many minutes while the right one takes milliseconds: the limit then checks
// how the work grows, not how fast the machine is.
#include <functional>

namespace testing_support {

bool FinishesWithin(unsigned limitMs, std::function<void()> work);

}  // namespace testing_support
