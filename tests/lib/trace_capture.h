// Routes the library's trace into a temporary file for the duration of a test.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "trace.h"

namespace ostrel::testing {

class TraceCapture {
public:
    TraceCapture() : file_(std::tmpfile()) { previous_ = trace_detail::exchangeStream(file_); }
    ~TraceCapture() {
        trace_detail::exchangeStream(previous_);
        std::fclose(file_);
    }
    // Messages written so far, without the time and thread prefix.
    std::vector<std::string> messages() const {
        std::fflush(file_);
        std::rewind(file_);
        std::vector<std::string> out;
        char line[4096];
        while (std::fgets(line, sizeof line, file_)) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            const auto close = s.find("]", s.find("][") + 2);
            out.push_back(close == std::string::npos ? s : s.substr(close + 1));
        }
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

private:
    std::FILE* file_;
    std::FILE* previous_;
};

}  // namespace ostrel::testing
