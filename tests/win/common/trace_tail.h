// The trace lines this test program writes through trace_printf: the program switches its own trace on
// (a "<program>.log" beside it), and a TraceTail hands out the messages written since it was made.
#pragma once

#include <string>
#include <vector>

namespace ostrel::test {

class TraceTail {
public:
    TraceTail();
    // The messages (the text after the time and thread fields) written since construction.
    std::vector<std::string> messages() const;

private:
    std::size_t start_;
};

}  // namespace ostrel::test
