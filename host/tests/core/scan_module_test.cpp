// Linux's receipt scan as a module loaded on the first scan: found beside the programs, loaded once
// whichever thread asks first, and a module that cannot be loaded told by its text.
#include "scan/scan_module.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace expenses;

TEST(ScanModule, LoadFailuresAreToldByTheirText) {
    struct Case {
        const char* file;
        std::string error;
    };
    const std::vector<Case> cases{
        {"libparvella-expenses-missing.so",
         "The receipt scanner cannot be loaded: libparvella-expenses-missing.so: "
         "cannot open shared object file: No such file or directory"},
        // A library that loads, but is not the scan's.
        {"libc.so.6", "The receipt scanner cannot be loaded: libc.so.6 has no expenses_scan_module"},
    };
    for (const auto& c : cases) {
        const auto loaded = load_scan_module_from(c.file);
        ASSERT_FALSE(loaded) << c.file;
        EXPECT_EQ(loaded.error(), c.error);
    }
}

TEST(ScanModule, IsLoadedOnceFromAnyThreadAndScans) {
    std::vector<const ScanModule*> seen(4);
    {
        std::vector<std::jthread> threads;
        for (auto& module : seen)
            threads.emplace_back([&module] {
                auto loaded = scan_module();
                module = loaded ? *loaded : nullptr;
            });
    }
    ASSERT_NE(seen[0], nullptr) << scan_module().error();
    for (const auto* module : seen) EXPECT_EQ(module, seen[0]);
    // The core's entries reach it.
    const std::string invoice =
        "<Invoice><IssueDate>2024-05-06</IssueDate><DocumentCurrencyCode>EUR</DocumentCurrencyCode>"
        "<LegalMonetaryTotal><TaxInclusiveAmount>12.34</TaxInclusiveAmount></LegalMonetaryTotal></Invoice>";
    const auto scanned = scan_receipt_bytes("invoice.xml", invoice);
    ASSERT_TRUE(scanned) << scanned.error();
    EXPECT_EQ(scanned->source, ScanSource::e_invoice);
    EXPECT_EQ(scanned->fields.amount, 12.34);
    EXPECT_TRUE(receipt_text_without_ocr(invoice));
}
