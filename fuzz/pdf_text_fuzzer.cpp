// libFuzzer target over reading a PDF for a scan (QPDF's parser, our content-stream text reader
// and CMap reader, attachments and pictures): any bytes give contents or a fault, never a crash
// or an exception past read_pdf, and the text is UTF-8.
#include "scan/pdf_file.hpp"
#include "text/utf8.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = expenses::read_pdf(std::string_view(reinterpret_cast<const char*>(data), size));
    if (read && expenses::utf8_error(read->text)) {
        std::fprintf(stderr, "\n*** text that is not UTF-8\n");
        std::abort();
    }
    return 0;
}
