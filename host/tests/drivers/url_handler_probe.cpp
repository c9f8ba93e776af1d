// Stands in for a program registered as the handler of a URL scheme: writes the one argument
// it was given, as UTF-8, to the file named by PARVELLA_HANDLER_OUT, then ends.
#include "platform/platform.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const auto args = expenses::utf8_arguments(argc, argv);
    const char* out = std::getenv("PARVELLA_HANDLER_OUT");
    if (!out || args.size() != 2) return 2;
    const std::string temp = std::string(out) + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return 3;
    std::fwrite(args[1].data(), 1, args[1].size(), f);
    std::fclose(f);
    // Appears whole: the test waits for the name.
    return std::rename(temp.c_str(), out) == 0 ? 0 : 4;
}
