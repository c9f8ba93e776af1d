// Reading a receipt's text into the expense's fields: receipts in the forms of several countries
// (the total among subtotals, taxes, tendered and change; the date among due dates and times, in
// each country's order; the business among addresses and numbers; tax lines; the currency).

#include "scan/receipt_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace expenses {
// Failures name the values.
void PrintTo(const TaxLine& t, std::ostream* os) {
    auto put = [&](const std::optional<double>& v) {
        if (v)
            *os << *v;
        else
            *os << "null";
    };
    *os << "{rate ";
    put(t.rate);
    *os << ", net ";
    put(t.net);
    *os << ", tax ";
    put(t.tax);
    *os << "}";
}
}  // namespace expenses

namespace {

using expenses::read_receipt_text;
using expenses::TaxLine;

struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> date;
    std::optional<double> amount;
    std::optional<std::string> vendor;
    std::optional<std::string> currency;
    std::vector<TaxLine> tax;
};

const Case kReceipts[] = {
    {"us_grocery",
     "TRADER BOB'S\n1240 Market St\nSan Francisco, CA 94102\n(415) 555-0199\n\n"
     "BANANAS 0.99\nOAT MILK 4.49\nCOFFEE BEANS 11.99\nSUBTOTAL 17.47\nSALES TAX 8.625% 1.51\n"
     "TOTAL 18.98\nVISA 18.98\nCHANGE 0.00\n03/04/2024 14:22\nTHANK YOU",
     "2024-03-04",
     18.98,
     "TRADER BOB'S",
     "USD",
     {{8.625, 17.47, 1.51}}},
    {"uk_cafe_vat_included",
     "The Kettle & Crumb\n14 High Street\nOxford OX1 4AA\nVAT No: GB 123 4567 89\n"
     "14/03/2024 09:15\nFlat White £3.20\nCroissant £2.80\nTOTAL £6.00\nCash £10.00\nChange £4.00\n"
     "VAT 20% £1.00",
     "2024-03-14",
     6.00,
     "The Kettle & Crumb",
     "GBP",
     {{20, 5.00, 1.00}}},
    {"de_supermarket_tax_table",
     "REWE Markt GmbH\nHauptstr. 12\n10115 Berlin\nUSt-IdNr.: DE812706034\n"
     "Milch 1,19 B\nBrot 2,49 B\nWein 6,99 A\n--------\nSUMME EUR 10,67\nGegeben Bar EUR 20,00\n"
     "Rückgeld EUR 9,33\nSteuer % Netto Steuer Brutto\nA= 19,0% 5,87 1,12 6,99\nB= 7,0% 3,44 0,24 3,68\n"
     "Datum: 05.03.2024 Uhrzeit: 18:02",
     "2024-03-05",
     10.67,
     "REWE Markt GmbH",
     "EUR",
     {{19, 5.87, 1.12}, {7, 3.44, 0.24}}},
    {"fr_restaurant_ttc",
     "Brasserie du Marché\n12 rue de la Paix\n75002 Paris\nSIRET 123 456 789 00012\n"
     "Le 12/03/2024 à 20:41\n2 Plat du jour 31,00\n1 Café 2,50\nTotal HT 27,92\nTVA 20,00% 5,58\n"
     "TOTAL TTC 33,50 €\nCB 33,50",
     "2024-03-12",
     33.50,
     "Brasserie du Marché",
     "EUR",
     {{20, 27.92, 5.58}}},
    {"es_factura_simplificada",
     "FACTURA SIMPLIFICADA\nFerretería López S.L.\nCIF B12345678\nCalle Mayor 3, Madrid\n"
     "Fecha: 07/02/2024\nTornillos 3,30\nMartillo 9,80\nBase imponible 10,83\nIVA 21% 2,27\n"
     "IMPORTE TOTAL 13,10 EUR\nEfectivo 20,00\nCambio 6,90",
     "2024-02-07",
     13.10,
     "Ferretería López S.L.",
     "EUR",
     {{21, 10.83, 2.27}}},
    {"it_scontrino",
     "Bar Centrale di Rossi\nVia Roma 21\n00184 Roma\nP.IVA 01234567890\n"
     "Caffè 1,20\nCornetto 1,30\nTOTALE EURO 2,50\nContanti 5,00\nResto 2,50\n15-03-2024 08:05",
     "2024-03-15",
     2.50,
     "Bar Centrale di Rossi",
     "EUR",
     {}},
    {"nl_kassabon",
     "Bakkerij de Vries\nKalverstraat 8\n1012 PX Amsterdam\nDatum 11-01-2024\n"
     "Brood 3,25\nKrentenbol 1,50\nTotaal 4,75\nPIN 4,75\nBTW 9% 0,39",
     "2024-01-11",
     4.75,
     "Bakkerij de Vries",
     "EUR",
     {{9, 4.36, 0.39}}},
    {"ca_month_name_gst_hst",
     "Maple Hardware\n55 King St W, Toronto ON\n\nMarch 12, 2024\nPaint 40.00\nSubtotal 40.00\n"
     "HST 13% 5.20\nTotal 45.20\nDebit 45.20",
     "2024-03-12",
     45.20,
     "Maple Hardware",
     "CAD",
     {{13, 40.00, 5.20}}},
    {"my_total_inclusive_of_gst",
     "Welcome to Kedai Runcit Ali\nNo 5 Jalan Ampang, 50450 KL\n"
     "Date: 02/01/2024\nTotal Sales (Inclusive of GST) RM 21.20\nGST 6% 1.20\nCash RM 50.00\nChange RM 28.80",
     "2024-01-02",
     21.20,
     "Kedai Runcit Ali",
     "MYR",
     {{6, 20.00, 1.20}}},
    {"fr_abbreviated_month_after_an_exchange_date",
     "Boulangerie Martin\n12 rue de la Paix\n75002 Paris\nEchange avant le 01/03/2024\n23 fevr. 2024 12:56\n"
     "Pain 7,10\nTOTAL HT 6,45\nTVA 10% 0,65\nTOTAL TTC € 7,10\nEspèces 10,00\nRendu 2,90",
     "2024-02-23",
     7.10,
     "Boulangerie Martin",
     "EUR",
     {{10, 6.45, 0.65}}},
    {"us_return_date_first_and_a_card_slip",
     "BLUE OAK HARDWARE\n1280 Market St\nRETURNS BY 08/09/2024\nPaint 24.65\nSUBTOTAL 24.65\n"
     "SALES TAX 7.25% 1.79\nTOTAL $ 26.44\nVISA 26.44\n07/10/2024 19:19\nVISA ****7565\nAUTH 459919\n"
     "07/10/24 13:24\nAMOUNT 26.44",
     "2024-07-10",
     26.44,
     "BLUE OAK HARDWARE",
     "USD",
     {{7.25, 24.65, 1.79}}},
    {"it_a_picture_border_read_above_the_business",
     "— — EEE —————— | Y\n‘ Bar Centrale —\nVia Roma 21\n00184 Roma\nCaffè 39,46\nTOTALE € 39,46\n"
     "IVA 22% 32,34 7,12\n02-07-2024 10:04\nCambio merce entro 16/07/2024",
     "2024-07-02",
     39.46,
     "Bar Centrale",
     "EUR",
     {{22, 32.34, 7.12}}},
    {"es_photo_edges_read_as_letters",
     "ee cece |,\n| I\n| Café Central I\n| calle Mayor 3 f\n28013 Madrid\nCIF B12345678\nCafé 3,00\n"
     "Base imponible 2,73\nIVA 10% 0,27\nIMPORTE TOTAL € 3,00\n24-01-2024 08:18\nDevoluciones hasta 07/02/2024",
     "2024-01-24",
     3.00,
     "Café Central",
     "EUR",
     {{10, 2.73, 0.27}}},
    {"ch_short_year_and_francs",
     "Confiserie Sprüngli\nBahnhofstrasse 21\n8001 Zürich\nCHE-123.456.789 MWST\nUmtausch bis 11.04.24\n"
     "12.03.24 10:15\nPralinen 24.60\nTOTAL CHF 24.60\nBar 50.00\nRückgeld 25.40\nMWST 2.6% 23.98 0.62",
     "2024-03-12",
     24.60,
     "Confiserie Sprüngli",
     "CHF",
     {{2.6, 23.98, 0.62}}},
};

class ReceiptText : public testing::TestWithParam<Case> {};

TEST_P(ReceiptText, ReadsTheFields) {
    const Case& c = GetParam();
    const auto read = read_receipt_text(c.text);
    EXPECT_EQ(read.fields.expense_date, c.date);
    EXPECT_EQ(read.fields.amount, c.amount);
    EXPECT_EQ(read.fields.vendor, c.vendor);
    EXPECT_EQ(read.fields.currency, c.currency);
    EXPECT_EQ(read.fields.tax, c.tax);
    EXPECT_GT(read.confidence.amount, 0.5);
    EXPECT_GT(read.confidence.expense_date, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Receipts, ReceiptText, testing::ValuesIn(kReceipts),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// A due date is not the receipt's date; an ambiguous one takes its order from the receipt's other dates.
TEST(ReceiptTextDates, TheReceiptsDateNotADueDateAndTheOrderFromTheOtherDates) {
    auto read = read_receipt_text("Acme Ltd\nDue date: 30/04/2024\nInvoice date 02/03/2024\nTotal 10.00 USD");
    EXPECT_EQ(read.fields.expense_date, "2024-03-02");  // day first: 30/04 shows the order, dollars or not
    read = read_receipt_text("Acme Inc\n03/04/2024\nTotal $10.00");
    EXPECT_EQ(read.fields.expense_date, "2024-03-04");  // dollars: month first
    read = read_receipt_text("Acme SA\n03/04/2024\nTotal 10,00 €");
    EXPECT_EQ(read.fields.expense_date, "2024-04-03");
    read = read_receipt_text("Acme\n31.02.2024 12:00\nTotal 1.00");
    EXPECT_EQ(read.fields.expense_date, std::nullopt);  // no such day
}

// Dates as OCR read them from faded thermal paper, each line as it was read from a receipt: a 0
// come out as 6, 8 or 9, a letter for a digit, a space for a separator or beside one, a comma
// for a dot; and what must stay no date.
TEST(ReceiptTextDates, WhatFadedPrintReadsForADate) {
    const struct {
        const char* line;
        const char* total;  // its currency decides an ambiguous order
        std::optional<std::string> date;
    } cases[] = {
        {"31.12.2624 14:18", "TOTAL CHF 88.56", "2024-12-31"},
        {"65-07-2024 12:04", "TOTAAL € 71,51", "2024-07-05"},
        {"04-97-2024 20:53", "IMPORTE TOTAL € 49,54", "2024-07-04"},
        {"68/11/2824 11:15", "TOTAL £ 68.79", "2024-11-08"},
        {"62/10/24 09:38", "TOTAL $ 12.40", "2024-02-10"},
        {"2O-07-2024 10:04", "TOTALE € 39,46", "2024-07-20"},
        {"1l/03/2024 10:04", "TOTAL £ 5.00", "2024-03-11"},
        {"18 06-2624 i8:57", "IMPORTE TOTAL € 9,00", "2024-06-18"},
        {"31. 12. 2024 14:18", "SUMME EUR 8,00", "2024-12-31"},
        {"31,12.2024 14:18", "SUMME EUR 8,00", "2024-12-31"},
        // No digit to put back: a 3 read for a 0, a 2 for a 1.
        {"36/06/24 20:48", "TOTAAL € 7,00", std::nullopt},
        {"30/22/2024 15:28", "TOTAL £ 70.43", std::nullopt},
        // Prices and a count beside each other are no date.
        {"2 12.50 2024", "TOTAL £ 25.00", std::nullopt},
        {"Gloves 12.05 2024", "TOTAL £ 12.05", std::nullopt},
        {"VAT 20% 57.32 11.47", "TOTAL £ 68.79", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_receipt_text(std::string("Harper & Sons\n") + c.line + "\nTea 3.00\n" + c.total);
        EXPECT_EQ(read.fields.expense_date, c.date) << c.line;
    }
}

// An American receipt's date that can only be read month first (07/24) shows its order; it is
// not taken for day first.
TEST(ReceiptTextDates, AMonthFirstDateShowsTheOrder) {
    const auto read =
        read_receipt_text("BLUE OAK HARDWARE\n07/10/2024 19:19\nTOTAL 26.44\nVISA 26.44\nRETURNS BY 07/24/2024");
    EXPECT_EQ(read.fields.expense_date, "2024-07-10");
}

// The business's line among what OCR reads of a photo's edges: stray letters and bars around it,
// and lines without capitals above it; a name without capitals when no line has them.
TEST(ReceiptTextVendor, TheNameAmongWhatAPhotosEdgesRead) {
    const struct {
        const char* text;
        const char* vendor;
    } cases[] = {
        {"| BLUE OAK HARDWARE i\n1280 Market St\nTOTAL 1.00", "BLUE OAK HARDWARE"},
        {"i Harper & Sons I\nTOTAL 1.00", "Harper & Sons"},
        {"I Love Sushi\nTOTAL 1.00", "I Love Sushi"},
        {"i hick :\nCartoleria Bianchi I\nTOTALE 1,00", "Cartoleria Bianchi"},
        {"“ — Boulangerie Martin ‘\nTOTAL 1,00", "Boulangerie Martin"},
        {"dm-drogerie markt\nFiliale 1234\nSumme 3,00", "dm-drogerie markt"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_receipt_text(c.text).fields.vendor, c.vendor) << c.text;
}

// Without a label the arithmetic decides, then the largest amount, always less sure.
TEST(ReceiptTextTotals, UnlabelledTotalsAreGuessedWithLowConfidence) {
    auto read = read_receipt_text("Shop\nA 3.00\nB 7.00\nCash 20.00\nChange 10.00");
    EXPECT_EQ(read.fields.amount, 10.00);
    read = read_receipt_text("Shop\nA 3.00\nB 7.00");
    EXPECT_EQ(read.fields.amount, 7.00);
    EXPECT_LT(read.confidence.amount, 0.5);
    read = read_receipt_text("");
    EXPECT_EQ(read.fields.amount, std::nullopt);
    EXPECT_EQ(read.confidence.amount, 0);
    EXPECT_EQ(read.fields.vendor, std::nullopt);
}

// Dates, times, percentages and codes are not amounts.
TEST(ReceiptTextTotals, NumbersThatAreNotAmounts) {
    const auto read = read_receipt_text("Shop\n12.03.24 10.30\nRef 1.234.567\nTotal 1.234,50");
    EXPECT_EQ(read.fields.amount, 1234.50);
}

}  // namespace
