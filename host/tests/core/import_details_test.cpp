// What an imported line gives its expense besides the amount: a tax line from its tax, rate or net
// columns (worked out to the cent), the amount in the currency it was paid in and its rate of
// exchange; what would be refused is left out with a warning by its exact text. The columns found
// by their names in several languages, and the other currencies of CAMT.053 and OFX files.

#include "fixture.hpp"
#include "commands/tax.hpp"
#include "import/csv_import.hpp"
#include "import/row_details.hpp"
#include "import/statement_import.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

using namespace test;
using namespace expenses;

namespace {

// The details as the preview answers them ("null" for none), then each warning on a line.
std::string shown(const RowDetails& d) {
    // The details JSON comes first and each warning follows after a newline, so one string
    // comparison covers the kept values, the exact warning texts, their order and their number. A
    // warning that a case doesn't expect therefore fails it too.
    std::string out;
    append_details_json(out, d.details);
    for (const auto& w : d.warnings) out += "\n" + w;
    return out;
}

// The braces fill RowDetails by position, details first and then warnings. The row's error isn't
// part of the text; expect_rows prints it when the row has no expense.
std::string shown(const ImportRow& r) { return shown(RowDetails{r.details, r.warnings}); }

// The numbers are passed as text and pasted in unquoted, so they must be spelled as the JSON
// writer spells them: "0.7" and "100", not "0.70" or "100.00".
std::string line(std::string_view rate, std::string_view net, std::string_view tax) {
    return R"({"tax":[{"rate":)" + std::string(rate) + R"(,"net":)" + std::string(net) + R"(,"tax":)" +
           std::string(tax) + R"(}],"deductible":null,"original":null})";
}

// The currency gets its quotes here, the amount and rate go in bare. The tax list is fixed as
// empty, so a row with both parts has to spell out its JSON, as EachPartIsKeptOrLeftOutByItself
// does.
std::string original(std::string_view amount, std::string_view currency, std::string_view rate) {
    return R"({"tax":[],"deductible":null,"original":{"amount":)" + std::string(amount) + R"(,"currency":")" +
           std::string(currency) + R"(","rate":)" + std::string(rate) + "}}";
}

ImportPreview preview_of(std::string_view file, const StoredKeys& stored) {
    auto p = read_import(file, {}, stored);
    if (!p) {
        // ADD_FAILURE records the failure without returning, which the fatal assertions can't do
        // in a function that returns a value. The empty preview returned next then fails the row
        // count in expect_rows instead of being indexed.
        ADD_FAILURE() << "refused: " << p.error();
        return {};
    }
    // The dereferenced result is an lvalue, so without the move the whole preview would be copied.
    return std::move(*p);
}

// Each row's expense amount and shown details.
void expect_rows(const ImportPreview& p, const std::vector<std::pair<double, std::string>>& want) {
    // The count must match before the loop indexes p.rows by the positions of want. A fatal
    // assertion leaves this helper but not the calling test, so a later import in the same test
    // still runs.
    ASSERT_EQ(p.rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Guards the dereference on the next line; a refused row ends the helper and prints its
        // error.
        ASSERT_TRUE(p.rows[i].expense) << i << ": " << p.rows[i].error;
        // Compared exactly, with no tolerance: an amount worked out from a rate must come out as
        // the same double as the literal, which an unrounded product might miss.
        EXPECT_EQ(p.rows[i].expense->amount, want[i].first) << i;
        EXPECT_EQ(shown(p.rows[i]), want[i].second) << i;
    }
}

// The currency decides what counts as foreign: with EUR set, the card row of 4.50 EUR and the CAMT
// entry of 12.00 EUR get no original amount, while USD and GBP ones do.
StoredKeys in_euros() {
    StoredKeys keys;
    keys.set_currency("EUR");
    return keys;
}

}  // namespace

// The row's amount is the gross, and what is missing is worked out from it. Tax 19 of 119 gives
// net 100 and 19 / 100 = 19 %; net 100 gives tax 19; the rate alone gives 119 / 1.19 = 100 and
// leaves 19 as tax. The sign of the tax cell is dropped.
TEST(ImportDetails, ATaxLineFromAnyTwoOfTaxNetAndGrossOrFromTheRateAlone) {
    struct Case {
        double amount;
        const char *tax, *rate, *net;
        // The decimal mark the cells are read with: under ',' the cell "15,96" is 15.96.
        char mark;
        std::string want;
    };
    // Rounding decides several rows. For 99.99 at 19 %, 99.99 / 1.19 = 84.025 rounds to 84.03 and
    // leaves 15.96, whereas 19 % of 84.03 would round to 15.97. So a rate tested against the net
    // alone would miss 19 and fall back to 15.96 / 84.03 = 18.99 %. The amount 114.975 carries
    // half a cent: its line adds up to 114.98 and is still accepted.
    const Case cases[] = {
        {119, "19", "", "", '.', line("19", "100", "19")},
        {119, "-19.00", "", "", '.', line("19", "100", "19")},  // signed as the bank's amounts are
        {119, "", "", "100", '.', line("19", "100", "19")},
        {119, "", "19 %", "", '.', line("19", "100", "19")},
        {119, "", "19%", "", '.', line("19", "100", "19")},
        {119, "19", "19", "100", '.', line("19", "100", "19")},
        // The file's own rate is kept, even where its tax is not that rate's.
        {119, "19", "20", "", '.', line("20", "100", "19")},
        // Out of the gross, the tax is a cent below the net's: the rate is still 19, not 18.99.
        {99.99, "15,96", "", "", ',', line("19", "84.03", "15.96")},
        {99.99, "", "19", "", '.', line("19", "84.03", "15.96")},
        {10.7, "0,70", "", "", ',', line("7", "10", "0.7")},
        {108.1, "8.10", "", "", '.', line("8.1", "100", "8.1")},
        {105.5, "", "", "100", '.', line("5.5", "100", "5.5")},
        {114.975, "14.98", "", "", '.', line("14.98", "100", "14.98")},
        // A rate that no short form gives to the cent keeps four decimals.
        {1.03, "0.03", "", "", '.', line("3", "1", "0.03")},
        {1.07, "0.07", "", "", '.', line("7", "1", "0.07")},
        {10.01, "0.01", "", "", '.', line("0.1", "10", "0.01")},
        {1000.07, "0.07", "", "", '.', line("0.007", "1000", "0.07")},
        // All of it net: a line at 0 %.
        {50, "", "", "50", '.', line("0", "50", "0")},
        // A 0 or nothing says nothing.
        {119, "0", "", "", '.', "null"},
        {119, "", "0", "", '.', "null"},
        {119, "0,00", "0 %", "", ',', "null"},
        {119, " ", "", "", '.', "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tax) + "|" + c.rate + "|" + c.net);
        // DetailCells is filled by position: tax, rate, net, then original amount, currency and
        // exchange rate. The last three stay empty, so the expected original is null and no
        // warning may come from that part.
        EXPECT_EQ(shown(details_from_cells(c.amount, DetailCells{c.tax, c.rate, c.net, "", "", ""}, c.mark, "EUR")),
                  c.want);
    }
}

// The derived value is checked as well as the given one: net 120 of 119 leaves a tax of -1, and
// tax 120 leaves a net of -1. Tax 5 of 5 leaves a net of 0, which can't be divided by to get a
// rate.
TEST(ImportDetails, ATaxLineThatWouldBeRefusedIsLeftOutAndSaysWhy) {
    struct Case {
        double amount;
        const char *tax, *rate, *net;
        std::string warning;
    };
    // The escapes are curly quotes in UTF-8. The literals are split after \x9C because a hex
    // escape takes in the hex digits that follow it: joined to "abc" or "19" it would become one
    // oversized escape.
    const Case cases[] = {
        {119, "19", "", "99",
         "The tax columns were left out: The tax lines add up to 118.00, not to the amount 119.00"},
        {119, "", "", "120", "The tax columns were left out: A tax line's tax cannot be negative"},
        {119, "120", "", "", "The tax columns were left out: A tax line's net amount cannot be negative"},
        {119, "", "150", "", "The tax columns were left out: A tax rate must be from 0 to 100 %"},
        {119, "", "-7", "", "The tax columns were left out: A tax rate must be from 0 to 100 %"},
        {5, "5", "", "", "The tax columns were left out: a net amount of 0 gives no rate"},
        {119, "abc", "", "",
         "The tax columns were left out: the tax column holds \xE2\x80\x9C"
         "abc\xE2\x80\x9D, not a number"},
        {119, "", "19 percent", "",
         "The tax columns were left out: the tax rate column holds \xE2\x80\x9C"
         "19 percent\xE2\x80\x9D, not a number"},
        {119, "19", "", "n/a",
         "The tax columns were left out: the net column holds \xE2\x80\x9C"
         "n/a\xE2\x80\x9D, not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        // One bad cell drops the whole tax part with a single warning: tax "19" beside net "n/a"
        // isn't used by itself, though it would be enough to work out a line.
        EXPECT_EQ(shown(details_from_cells(c.amount, DetailCells{c.tax, c.rate, c.net, "", "", ""}, '.', "EUR")),
                  "null\n" + c.warning);
    }
}

// The amount is fixed at 92.35. A given rate is tried as it stands, 100 x 0.9235 = 92.35, and the
// other way round, 100 / 1.0828 = 92.35, where 1 / 1.0828 = 0.92353158 is kept. Rate 2 gives 200
// or 50, so 92.35 / 100 replaces it with a warning. The amount's sign is dropped and the currency
// put in capitals.
TEST(ImportDetails, AnOriginalAmountKeepsARateThatGivesTheAmount) {
    struct Case {
        const char *amount, *currency, *rate;
        std::string want;
    };
    // Silence and warning are told apart here: the business's own currency or an empty amount
    // gives plain "null", even with a rate beside it, while an amount without a currency, or an
    // amount of 0, is reported. A tax of 0, by contrast, passes without a warning.
    const Case cases[] = {
        {"100.00", "USD", "0.9235", original("100", "USD", "0.9235")},
        {"-100.00", "usd", "0.9235", original("100", "USD", "0.9235")},
        // Quoted the other way round (1 EUR = 1.0828 USD): its inverse, to eight decimals.
        {"100.00", "USD", "1.0828", original("100", "USD", "0.92353158")},
        // No rate: the two amounts' own.
        {"100.00", "USD", "", original("100", "USD", "0.9235")},
        {"12.345,00", "JPY", "", original("12345", "JPY", "0.00748076")},
        // A rate that gives another amount is not kept; the amount is the bank's.
        {"100.00", "USD", "2",
         original("100", "USD", "0.9235") +
             "\nThe rate of exchange 2 does not give the amount; the rate of the two amounts, "
             "0.9235, is used"},
        // In the business's own currency it is no foreign amount; without an amount nothing is said.
        {"92.35", "EUR", "1", "null"},
        {"92.35", "eur", "", "null"},
        {"", "USD", "0.9235", "null"},
        {"100.00", "", "0.9235", "null\nThe original amount was left out: it has no currency"},
        {"0", "USD", "", "null\nThe original amount was left out: it is 0"},
        {"100.00", "US$", "",
         "null\nThe original amount was left out: The original currency must be a three-letter "
         "code such as EUR"},
        {"100.00", "USD", "-1", "null\nThe original amount was left out: The rate of exchange must be greater than 0"},
        {"100.00", "USD", "x",
         "null\nThe original amount was left out: the exchange rate column holds \xE2\x80\x9C"
         "x\xE2\x80\x9D, not a number"},
        {"hundred", "USD", "",
         "null\nThe original amount was left out: the original amount column holds "
         "\xE2\x80\x9C"
         "hundred\xE2\x80\x9D, not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " " + c.currency + " " + c.rate);
        // The mark is guessed from the amount cell and used for the rate cell too, so a comma in
        // this table's amounts must be the decimal mark, as in "12.345,00" for 12345.
        const char mark = std::string_view(c.amount).find(',') != std::string_view::npos ? ',' : '.';
        EXPECT_EQ(shown(details_from_cells(92.35, DetailCells{"", "", "", c.amount, c.currency, c.rate}, mark, "EUR")),
                  c.want);
    }
}

TEST(ImportDetails, EachPartIsKeptOrLeftOutByItself) {
    // Both parts are worked out from the same 92.35: 92.35 / 1.19 rounds to 77.61 and leaves
    // 14.74, so the rate is 19, and 92.35 / 100 gives the exchange rate.
    EXPECT_EQ(shown(details_from_cells(92.35, DetailCells{"14.74", "", "", "100", "USD", ""}, '.', "EUR")),
              R"({"tax":[{"rate":19,"net":77.61,"tax":14.74}],"deductible":null,)"
              R"("original":{"amount":100,"currency":"USD","rate":0.9235}})");
    // Tax 99 would leave a net of -6.65, so the tax goes and the original amount stays.
    EXPECT_EQ(shown(details_from_cells(92.35, DetailCells{"99", "", "", "100", "USD", ""}, '.', "EUR")),
              original("100", "USD", "0.9235") +
                  "\nThe tax columns were left out: A tax line's net amount cannot be negative");
    // The reverse: the tax line stays although the original amount has no currency.
    EXPECT_EQ(shown(details_from_cells(119, DetailCells{"19", "", "", "100", "", ""}, '.', "EUR")),
              line("19", "100", "19") + "\nThe original amount was left out: it has no currency");
}

TEST(ImportDetails, ColumnsAreFoundByTheirNamesInSeveralLanguages) {
    struct Case {
        std::vector<std::string> header;
        // tax, tax_rate, net, original_amount, original_currency, exchange_rate: a column or -1
        std::array<int, 6> want;
    };
    const Case cases[] = {
        {{"Date", "Payee", "Amount", "VAT", "VAT rate", "Net amount"}, {3, 4, 5, -1, -1, -1}},
        {{"Date", "Payee", "Amount", "Tax amount", "Tax %", "Subtotal"}, {3, 4, 5, -1, -1, -1}},
        {{"Buchungstag", "Empfänger", "Betrag (EUR)", "MwSt.", "MwSt.-Satz", "Nettobetrag"}, {3, 4, 5, -1, -1, -1}},
        {{"Datum", "Empfänger", "Brutto", "USt.-Betrag", "Steuersatz", "Netto"}, {3, 4, 5, -1, -1, -1}},
        {{"Date", "Libellé", "Montant", "Montant TVA", "Taux de TVA", "Montant HT"}, {3, 4, 5, -1, -1, -1}},
        {{"Fecha", "Concepto", "Importe", "Cuota IVA", "Tipo IVA", "Base imponible"}, {3, 4, 5, -1, -1, -1}},
        {{"Data", "Descrizione", "Importo", "Importo IVA", "Aliquota IVA", "Imponibile"}, {3, 4, 5, -1, -1, -1}},
        {{"Datum", "Omschrijving", "Bedrag", "BTW", "BTW %", "Netto bedrag"}, {3, 4, 5, -1, -1, -1}},
        {{"Data", "Descrição", "Valor", "Valor IVA", "Taxa IVA", "Valor sem IVA"}, {3, 4, 5, -1, -1, -1}},
        {{"Date", "Merchant", "Amount", "Original amount", "Original currency", "Exchange rate"},
         {-1, -1, -1, 3, 4, 5}},
        {{"Buchungsdatum", "Empfänger", "Betrag", "Originalbetrag", "Originalwährung", "Wechselkurs"},
         {-1, -1, -1, 3, 4, 5}},
        {{"Date", "Libellé", "Montant", "Montant en devise", "Devise", "Taux de change"}, {-1, -1, -1, 3, 4, 5}},
        {{"Fecha", "Comercio", "Importe", "Importe en divisa", "Divisa", "Tipo de cambio"}, {-1, -1, -1, 3, 4, 5}},
        // A currency column without an original amount is the account's: nothing to keep.
        {{"Date", "Description", "Amount", "Currency"}, {-1, -1, -1, -1, -1, -1}},
        {{"Datum", "Naam", "Bedrag", "Valuta", "Koers"}, {-1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        // Names 1 and 3 are read without a check, so a header added to the table needs at least
        // four columns; the shortest here has exactly four.
        SCOPED_TRACE(c.header[1] + " " + c.header[3]);
        const Mapping m = detect_mapping(c.header);
        // Pointers to members let one loop check six fields. Their order must match the order of
        // want, or a right mapping would be compared with another field's column.
        const std::optional<std::size_t> Mapping::*fields[] = {&Mapping::tax,
                                                               &Mapping::tax_rate,
                                                               &Mapping::net,
                                                               &Mapping::original_amount,
                                                               &Mapping::original_currency,
                                                               &Mapping::exchange_rate};
        for (std::size_t k = 0; k < 6; ++k) {
            const auto& col = m.*fields[k];
            // An unset column becomes -1 because 0 is a real column index.
            EXPECT_EQ(col ? static_cast<int>(*col) : -1, c.want[k]) << k;
        }
        // The expense's own columns are as they were.
        EXPECT_EQ(m.date, 0u);
        EXPECT_EQ(m.vendor, 1u);
        // Date, payee and amount must come first in each header of the table. This catches a tax
        // name that takes the amount's place, or the reverse, where names overlap: "Montant"
        // beside "Montant TVA" and "Montant HT", or "Valor" beside "Valor IVA".
        EXPECT_EQ(m.amount, 2u);
    }
}

TEST(ImportDetails, AGermanExportWithVatAndACardStatementInDollars) {
    // Runs the whole path from text to rows, with semicolons, decimal commas and a point for
    // thousands: "1.190,00" is 1190. The signed cells give positive amounts. Empty tax cells leave
    // the bank row without details or warning, and the last row keeps the file's 19 % although 30
    // of 70 is far more.
    const ImportPreview vat = preview_of(
        "Buchungstag;Empfänger;Betrag (EUR);MwSt.;MwSt.-Satz\n"
        "03.01.2024;Bürobedarf GmbH;-119,00;-19,00;19 %\n"
        "04.01.2024;Bäckerei;-10,70;;7 %\n"
        "05.01.2024;Bank;-4,80;;\n"
        "06.01.2024;Kunde AG;1.190,00;190,00;19 %\n"
        "07.01.2024;Falsch;-100,00;30,00;19 %\n",
        in_euros());
    expect_rows(vat, {{119, line("19", "100", "19")},
                      {10.7, line("7", "10", "0.7")},
                      {4.8, "null"},
                      {1190, line("19", "1000", "190")},
                      {100, line("19", "70", "30")}});

    // The hotel's 1.0828 is dollars per euro, so its inverse is expected. The café row is in the
    // business's own currency and the shop row has empty cells; neither gives a warning.
    const ImportPreview card = preview_of(
        "Date,Merchant,Amount,Original amount,Original currency,Exchange rate\n"
        "2024-03-04,Hotel NYC,92.35,100.00,USD,1.0828\n"
        "2024-03-05,Café,4.50,4.50,EUR,1\n"
        "2024-03-06,Shop,10.00,,,\n",
        in_euros());
    expect_rows(card, {{92.35, original("100", "USD", "0.92353158")}, {4.5, "null"}, {10, "null"}});
}

TEST(ImportDetails, CamtAndOfxGiveTheOtherCurrencyAndItsRate) {
    // The first entry states its rate with EUR as the unit, so it is inverted like the card's. The
    // second has no rate and gets 46.18 / 40 = 1.1545. The batch entry of 30.00 splits into its
    // transactions, 18.47 and 11.53, so four entries make five rows.
    const std::string camt =
        "<?xml version=\"1.0\"?>\n"
        "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\"><BkToCstmrStmt><Stmt>\n"
        "<Acct><Id><IBAN>DE02120300000000202051</IBAN></Id><Ccy>EUR</Ccy></Acct>\n"
        "<Ntry><Amt Ccy=\"EUR\">92.35</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>\n"
        "<BookgDt><Dt>2024-03-04</Dt></BookgDt><AcctSvcrRef>R1</AcctSvcrRef><NtryDtls><TxDtls>\n"
        "<AmtDtls><InstdAmt><Amt Ccy=\"USD\">100.00</Amt><CcyXchg><SrcCcy>USD</SrcCcy><TrgtCcy>EUR</TrgtCcy>\n"
        "<UnitCcy>EUR</UnitCcy><XchgRate>1.0828</XchgRate></CcyXchg></InstdAmt></AmtDtls>\n"
        "<RltdPties><Cdtr><Nm>Hotel NYC</Nm></Cdtr></RltdPties></TxDtls></NtryDtls></Ntry>\n"
        "<Ntry><Amt Ccy=\"EUR\">46.18</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>\n"
        "<BookgDt><Dt>2024-03-05</Dt></BookgDt><AcctSvcrRef>R2</AcctSvcrRef><NtryDtls><TxDtls>\n"
        "<AmtDtls><TxAmt><Amt Ccy=\"GBP\">40.00</Amt></TxAmt></AmtDtls>\n"
        "<RltdPties><Cdtr><Nm>Shop London</Nm></Cdtr></RltdPties></TxDtls></NtryDtls></Ntry>\n"
        "<Ntry><Amt Ccy=\"EUR\">12.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>\n"
        "<BookgDt><Dt>2024-03-06</Dt></BookgDt><AcctSvcrRef>R3</AcctSvcrRef><NtryDtls><TxDtls>\n"
        "<AmtDtls><TxAmt><Amt Ccy=\"EUR\">12.00</Amt></TxAmt></AmtDtls>\n"
        "<RltdPties><Cdtr><Nm>Local</Nm></Cdtr></RltdPties></TxDtls></NtryDtls></Ntry>\n"
        // A batch whose transactions were paid in dollars: each keeps the account's amount.
        "<Ntry><Amt Ccy=\"EUR\">30.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>\n"
        "<BookgDt><Dt>2024-03-07</Dt></BookgDt><AcctSvcrRef>R4</AcctSvcrRef><NtryDtls>\n"
        "<TxDtls><Amt Ccy=\"EUR\">18.47</Amt><AmtDtls><TxAmt><Amt Ccy=\"USD\">20.00</Amt></TxAmt></AmtDtls>\n"
        "<RltdPties><Cdtr><Nm>One</Nm></Cdtr></RltdPties></TxDtls>\n"
        "<TxDtls><Amt Ccy=\"EUR\">11.53</Amt><AmtDtls><TxAmt><Amt Ccy=\"USD\">12.49</Amt></TxAmt></AmtDtls>\n"
        "<RltdPties><Cdtr><Nm>Two</Nm></Cdtr></RltdPties></TxDtls></NtryDtls></Ntry>\n"
        "</Stmt></BkToCstmrStmt></Document>\n";
    // Each batch row gets its own rate from its own two amounts: 18.47 / 20 = 0.9235, and 11.53 /
    // 12.49 = 0.92313851, kept to eight decimals.
    expect_rows(
        preview_of(camt, in_euros()),
        {{92.35, original("100", "USD", "0.92353158")},
         {46.18, original("40", "GBP", "1.1545")},
         {12, "null"},
         {18.47, original("20", "USD", "0.9235")},
         {11.53, original("12.49", "USD", "0.92313851")}});

    // The two currency tags work in opposite directions. Under CURRENCY the amount is foreign and
    // is multiplied, 100 x 0.9235 = 92.35; under ORIGCURRENCY it is already in euros and is
    // divided, 46.18 / 1.1545 = 40. Mixing them up would change the expense amount itself.
    const std::string ofx =
        "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>EUR\n"
        "<BANKACCTFROM><ACCTID>123</BANKACCTFROM><BANKTRANLIST>\n"
        // Its amount is in dollars: the account's is that at the rate.
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240304<TRNAMT>-100.00<FITID>1<NAME>Hotel NYC\n"
        "<CURRENCY><CURRATE>0.9235<CURSYM>USD</CURRENCY></STMTTRN>\n"
        // Converted already: the original is the amount back at the rate.
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240305<TRNAMT>-46.18<FITID>2<NAME>Shop London\n"
        "<ORIGCURRENCY><CURRATE>1.1545<CURSYM>GBP</ORIGCURRENCY></STMTTRN>\n"
        "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240306<TRNAMT>-10.00<FITID>3<NAME>No rate\n"
        "<CURRENCY><CURSYM>USD</CURRENCY></STMTTRN>\n"
        "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
    // Without a rate the dollar amount can't be converted: the row is still imported with its
    // 10.00 as it stands, and the warning tells why no original amount is kept.
    expect_rows(preview_of(ofx, in_euros()),
                {{92.35, original("100", "USD", "0.9235")},
                 {46.18, original("40", "GBP", "1.1545")},
                 {10, "null\nThe original amount was left out: the file gives no rate of exchange"}});
}
