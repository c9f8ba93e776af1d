// Line reading shared by both platforms' ChildProcess; only read_some differs.
#include "child_process.hpp"

namespace robustness {

std::optional<std::string> ChildProcess::read_line() {
    for (;;) {
        // The buffer is searched before eof_ is looked at, so lines that arrived together still
        // come out one by one. From "made a\npruned 1\nma" come two lines, then nothing: the
        // unfinished "ma" stays in the buffer.
        if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        if (eof_) return std::nullopt;
        char chunk[4096];
        const std::size_t n = read_some(chunk, sizeof chunk);
        if (n == 0) {
            eof_ = true;
            continue;
        }
        buffered_.append(chunk, n);
    }
}

std::vector<std::string> ChildProcess::read_remaining_lines() {
    std::vector<std::string> lines;
    while (auto line = read_line()) lines.push_back(std::move(*line));
    return lines;
}

}  // namespace robustness
