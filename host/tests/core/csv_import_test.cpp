// Reading CSV files for import: bank and card statements as they come, our own export exactly,
// duplicates, money in, and the files and lines that cannot be read.

#include "fixture.hpp"
#include "import/csv_import.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>
#include <utility>

using namespace test;
using namespace expenses;

namespace {

// An unexpected refusal marks the test as failed with its message and gives back an empty preview,
// so the caller needs no error branch of its own. ADD_FAILURE is used because the ASSERT macros
// only work in functions that return void.
ImportPreview preview_of(std::string_view csv, const ImportOptions& options = {}, const StoredKeys& stored = {}) {
    auto p = read_csv_import(csv, options, stored);
    if (!p) {
        ADD_FAILURE() << "refused: " << p.error();
        return {};
    }
    // `*p` is an lvalue inside the result object, so without the move this return would copy the
    // preview with all its rows.
    return std::move(*p);
}

// The mirror of `preview_of`: here an accepted file is the failure. No stored keys are passed,
// since a refusal concerns the file and not its duplicates.
std::string refusal_of(std::string_view csv, const ImportOptions& options = {}) {
    auto p = read_csv_import(csv, options, {});
    if (p) {
        // The message is cut to 200 bytes because some callers pass texts of many megabytes.
        ADD_FAILURE() << "accepted: " << csv.substr(0, 200);
        return "";
    }
    return p.error();
}

// A row in one line of text: "2024-03-05|Vendor|12.5|category|payment|notes" plus " income",
// " payment" and " duplicate", or "line N: error".
std::string row_text(const ImportRow& r) {
    // The line number appears only for rows in error. For rows that hold an expense, tests that
    // care about it compare `line` separately.
    if (!r.expense) return "line " + std::to_string(r.line) + ": " + r.error;
    const ExpenseInput& e = *r.expense;
    // Expected amounts carry no sign and no trailing zeros: 2.000,00 is written as 2000 and -89,90
    // as 89.9. The direction of the money shows only in the flags below.
    std::string s = e.expense_date + "|" + e.vendor + "|" + exact(e.amount) + "|" + e.category + "|" +
                    e.payment_method + "|" + e.notes;
    // The flags come in this fixed order and follow the notes even when these are empty, so
    // "500||| income" is an empty category, payment method and notes, then one flag. Expected
    // strings must keep the order, as in " income payment".
    if (r.income) s += " income";
    if (r.payment) s += " payment";
    if (r.duplicate) s += " duplicate";
    return s;
}

// One string for each row in file order, errors included, so a single comparison catches a
// missing, extra, changed or reordered line.
std::vector<std::string> rows_of(const ImportPreview& p) {
    std::vector<std::string> out;
    for (const auto& r : p.rows) out.push_back(row_text(r));
    return out;
}

using Rows = std::vector<std::string>;

}  // namespace

TEST(CsvImport, GermanBankExportWithAccountLinesAboveTheHeader) {
    const std::string csv =
        "Kontonummer:;DE12 3456 7890 1234 5678 90;\r\n"
        "Zeitraum:;01.03.2024 - 31.03.2024;\r\n"
        "\r\n"
        "Buchungstag;Valuta;Auftraggeber/Empfänger;Verwendungszweck;Soll;Haben\r\n"
        "04.03.2024;04.03.2024;Bürobedarf Müller GmbH;Rechnung 4711;1.234,56;\r\n"
        "05.03.2024;05.03.2024;Kunde AG;Zahlung;;2.000,00\r\n"
        "06.03.24;06.03.2024;Stadtwerke;\"Strom; März\";-89,90;\r\n"
        ";;;;;\r\n"
        "Kontostand;31.03.2024;;;;675,54\r\n";
    const ImportPreview p = preview_of(csv);
    EXPECT_EQ(p.separator, ';');
    EXPECT_EQ(p.decimal_mark, ',');
    EXPECT_EQ(p.encoding, "UTF-8");
    EXPECT_EQ(p.header_line, 4u);
    EXPECT_EQ(p.columns, (std::vector<std::string>{"Buchungstag", "Valuta", "Auftraggeber/Empfänger",
                                                   "Verwendungszweck", "Soll", "Haben"}));
    // Columns count from 0. The fields not set here stay empty, so comparing the whole mapping
    // also proves that "Valuta" (column 1) was not taken for anything and that no single amount
    // column was chosen beside debit and credit.
    Mapping want;
    want.date = 0;
    want.vendor = 2;
    want.notes = 3;
    want.debit = 4;
    want.credit = 5;
    EXPECT_EQ(p.mapping, want);
    // -89,90 stands in the debit column and is still money out, with its sign dropped. The
    // 2.000,00 in the credit column is what makes the second row income.
    EXPECT_EQ(rows_of(p), (Rows{"2024-03-04|Bürobedarf Müller GmbH|1234.56|||Rechnung 4711",
                                "2024-03-05|Kunde AG|2000|||Zahlung income",
                                "2024-03-06|Stadtwerke|89.9|||Strom; März",
                                "line 9: bad date “Kontostand”"}));
    EXPECT_EQ(p.rows[0].line, 5u);
}

TEST(CsvImport, UsCardStatementWithQuotedPayeeAndDebitCredit) {
    // Commas inside quotes belong to the field, and a doubled quote stands for one quote.
    // "1,234.50" holds both marks, so the last one is the decimal mark and the comma only groups
    // thousands.
    const std::string csv =
        "Transaction Date,Posted Date,Payee,Memo,Debit,Credit\n"
        "03/04/2024,03/05/2024,\"ACME, INC.\",Office chairs,\"1,234.50\",\n"
        "03/15/2024,03/16/2024,Payment Thank You,,,500.00\n"
        "03/20/2024,03/21/2024,\"Joe's \"\"Diner\"\"\",Lunch,$42.10,\n";
    const ImportPreview p = preview_of(csv);
    EXPECT_EQ(p.separator, ',');
    EXPECT_EQ(p.decimal_mark, '.');
    // Stops the test here if no order was found, since dereferencing an empty optional on the next
    // line would be undefined.
    ASSERT_TRUE(p.date_order);
    EXPECT_EQ(*p.date_order, DateOrder::month_first);  // 03/15 and 03/20 prove it
    EXPECT_EQ(p.mapping.date, 0u);
    EXPECT_EQ(p.mapping.vendor, 2u);
    EXPECT_EQ(p.mapping.notes, 3u);
    // 03/04/2024 could be 3 April by itself; it becomes 4 March because the other lines settle the
    // order for the whole file. The payment is income by its credit column, and no " payment" flag
    // is expected with it.
    EXPECT_EQ(rows_of(p), (Rows{"2024-03-04|ACME, INC.|1234.5|||Office chairs",
                                "2024-03-15|Payment Thank You|500||| income",
                                "2024-03-20|Joe's \"Diner\"|42.1|||Lunch"}));
}

// A lone 0xE9 followed by an ASCII character is not valid UTF-8, so these bytes cannot pass for
// it. The amount on the third line is split into two literals because a hex escape takes every hex
// digit that follows: "\xA0234" would be one oversized escape instead of a no-break space and the
// digits.
TEST(CsvImport, FrenchStatementInWindows1252) {
    // "Libellé", "Catégorie", "Café Crème", "Électricité" and the euro sign as Windows-1252 bytes.
    const std::string csv =
        "Date;Libell\xE9;Cat\xE9gorie;Montant\r\n"
        "02/01/2024;Caf\xE9 Cr\xE8me;Repas;-4,50 \x80\r\n"
        "15/01/2024;\xC9lectricit\xE9;Logement;-1\xA0" "234,00\r\n"
        "31/01/2024;Remboursement;;12,00\r\n";
    const ImportPreview p = preview_of(csv);
    EXPECT_EQ(p.encoding, "Windows-1252");
    EXPECT_EQ(p.columns[1], "Libellé");
    EXPECT_EQ(p.mapping.vendor, 1u);
    EXPECT_EQ(p.mapping.category, 2u);
    EXPECT_EQ(p.mapping.amount, 3u);
    ASSERT_TRUE(p.date_order);
    // 15/01 and 31/01 have no month-first reading, so 02/01/2024 must come out as 2 January.
    EXPECT_EQ(*p.date_order, DateOrder::day_first);
    // Negative amounts are money out; so the positive one is money in.
    EXPECT_EQ(rows_of(p), (Rows{"2024-01-02|Café Crème|4.5|Repas||", "2024-01-15|Électricité|1234|Logement||",
                                "2024-01-31|Remboursement|12||| income"}));
}

TEST(CsvImport, TabSeparatedSpanishWithSpacesGroupingThousands) {
    // The unquoted comma in "Alquiler, local" must not split the field once the tab is the
    // separator. Thousands are grouped by a plain space in the first row and by the narrow
    // no-break space U+202F (E2 80 AF) in the second.
    const std::string csv =
        "Fecha\tConcepto\tImporte\tCategoría\tNotas\n"
        "2024-02-01\tMercadona\t1 234,56\tComida\tsemana 5\n"
        "2024-02-02\tAlquiler, local\t2\xE2\x80\xAF" "000,00\tAlquiler\t\n"
        "2024-02-03\tTaxi\t12,5\tTransporte\t\"de casa, al centro\"\n";
    const ImportPreview p = preview_of(csv);
    EXPECT_EQ(p.separator, '\t');
    EXPECT_EQ(p.decimal_mark, ',');
    EXPECT_EQ(rows_of(p), (Rows{"2024-02-01|Mercadona|1234.56|Comida||semana 5",
                                "2024-02-02|Alquiler, local|2000|Alquiler||",
                                "2024-02-03|Taxi|12.5|Transporte||de casa, al centro"}));
}

TEST(CsvImport, DateOrderIsProvenByTheFileOrAsked) {
    // Three kinds of date: 03/04 differs between the two orders, 05/05 gives the same day in both,
    // and 2024-06-07 depends on no order. Only the first may fail while the order is open.
    const std::string ambiguous = "Date,Vendor,Amount\n03/04/2024,A,1\n05/05/2024,B,2\n2024-06-07,C,3\n";
    ImportPreview p = preview_of(ambiguous);
    EXPECT_FALSE(p.date_order);
    EXPECT_TRUE(p.date_order_ambiguous);
    EXPECT_EQ(rows_of(p), (Rows{"line 2: date “03/04/2024” can be read two ways: choose the date order",
                                "2024-05-05|B|2|||", "2024-06-07|C|3|||"}));
    std::string json;
    append_import_preview_json(json, p);
    // "ask" is how the open question reaches the JSON. A file whose dates need no order gives null
    // instead, as `PreviewJsonForm` expects.
    EXPECT_EQ(nlohmann::json::parse(json)["date_order"], "ask");

    // The user's choice wins, also over what the file proves.
    for (const auto& [order, date] : {std::pair{DateOrder::day_first, "2024-04-03"},
                                      std::pair{DateOrder::month_first, "2024-03-04"}}) {
        // Only the date order is set; the mapping and the charges switch stay open. The
        // initialiser goes by position, so it must follow any change in the order of the members.
        // The added 13/01/2024 has no month-first reading, which is why only the first row is
        // checked.
        p = preview_of(ambiguous + "13/01/2024,D,4\n", ImportOptions{std::nullopt, order, std::nullopt});
        ASSERT_TRUE(p.rows[0].expense);
        EXPECT_EQ(p.rows[0].expense->expense_date, date);
    }
    // One day above 12 proves the order for every line.
    p = preview_of(ambiguous + "13/01/2024,D,4\n");
    // An optional compared with a plain value is equal only when it holds that value, so this also
    // proves that an order was found.
    EXPECT_EQ(p.date_order, DateOrder::day_first);
    EXPECT_EQ(p.rows[0].expense->expense_date, "2024-04-03");
    // Lines that prove both orders leave it open.
    p = preview_of(ambiguous + "13/01/2024,D,4\n01/13/2024,E,5\n");
    // 13/01/2024 can only be day first and 01/13/2024 only month first. Neither may win over the
    // other.
    EXPECT_TRUE(p.date_order_ambiguous);
}

TEST(CsvImport, QuotedFieldsSpanningLinesKeepTheLineNumbers) {
    const std::string csv =
        "Date,Vendor,Amount,Notes\r\n"
        "2024-01-01,A,1,\"first\r\nsecond, with comma\r\nthird \"\"quoted\"\"\"\r\n"
        "2024-01-02,B,x,\r\n"
        "\"2024-01-03\",\"C\nD\",3,\n";
    const ImportPreview p = preview_of(csv);
    // Line breaks inside quotes are kept byte for byte: \r\n in the notes of the first row, a bare
    // \n in the vendor of the last.
    EXPECT_EQ(rows_of(p), (Rows{"2024-01-01|A|1|||first\r\nsecond, with comma\r\nthird \"quoted\"",
                                "line 5: bad amount “x”", "2024-01-03|C\nD|3|||"}));
    EXPECT_EQ(p.rows[0].line, 2u);
    EXPECT_EQ(p.rows[2].line, 6u);
}

// The cases go from the weakest evidence to the strongest: plain signs, then the charges switch,
// then a direction column, then separate debit and credit columns. The amount in the row is
// positive in all of them.
TEST(CsvImport, SignRules) {
    // No negative amount: every amount is money out.
    EXPECT_EQ(rows_of(preview_of("Date,Payee,Amount\n2024-01-01,A,5\n2024-01-02,B,7.25\n")),
              (Rows{"2024-01-01|A|5|||", "2024-01-02|B|7.25|||"}));
    // Any negative amount: negatives are money out, positives money in; signs in all their forms.
    EXPECT_EQ(rows_of(preview_of("Date,Payee,Amount\n2024-01-01,A,-5\n2024-01-02,B,+7.25\n2024-01-03,C,(3.00)\n"
                                 "2024-01-04,D,4.00-\n2024-01-05,E,\xE2\x88\x92" "6\n")),
              (Rows{"2024-01-01|A|5|||", "2024-01-02|B|7.25||| income", "2024-01-03|C|3|||", "2024-01-04|D|4|||",
                    "2024-01-05|E|6|||"}));
    // Charges: positive amounts are money out, negative ones money in, and a payment pays the card.
    // {file, the switch as given, as answered, rows}
    const std::string card =
        "Date,Payee,Amount\n2024-01-01,A,5\n2024-01-02,Payment - thank you,-5\n"
        "2024-01-03,B,7\n";
    // An empty switch leaves the reading to the file. The same card file runs twice to show how
    // `false` turns each line around; the payment is then plain money out and loses its " payment"
    // flag. In the last case two of three amounts are negative, yet the given `true` still makes B
    // the only money out.
    const std::tuple<std::string, std::optional<bool>, bool, Rows> charges_cases[] = {
        {card,
         std::nullopt,
         true,
         {"2024-01-01|A|5|||", "2024-01-02|Payment - thank you|5||| income payment", "2024-01-03|B|7|||"}},
        // The user's switch wins both ways.
        {card,
         false,
         false,
         {"2024-01-01|A|5||| income", "2024-01-02|Payment - thank you|5|||", "2024-01-03|B|7||| income"}},
        {"Date,Payee,Amount\n2024-01-01,A,-5\n2024-01-02,B,7\n2024-01-03,C,-2\n",
         true,
         true,
         {"2024-01-01|A|5||| income", "2024-01-02|B|7|||", "2024-01-03|C|2||| income"}},
    };
    for (const auto& [file, given, answered, rows] : charges_cases) {
        SCOPED_TRACE(file);
        // Fresh options for each case, so that a switch from one file cannot carry over to the
        // next.
        ImportOptions options;
        options.charges = given;
        const ImportPreview p = preview_of(file, options);
        // The preview reports the reading it used, whether given or worked out. The check after
        // this loop has the same amounts as the card file (5, -5, 7) and differs in the payee of
        // the negative line, so that text is what separates a card from a bank account.
        EXPECT_EQ(p.charges, answered);
        EXPECT_EQ(rows_of(p), rows);
    }
    // More positive than negative, but no negative line pays or refunds: a bank account.
    EXPECT_EQ(preview_of("Date,Payee,Amount\n2024-01-01,A,5\n2024-01-02,B,-5\n2024-01-03,C,7\n").charges, false);
    // A direction column gives the sign of unsigned amounts, whatever they look like.
    ImportPreview p =
        preview_of("Datum;Naam;Af Bij;Bedrag\n01.02.2024;A;Af;1,00\n02.02.2024;B;Bij;2,00\n03.02.2024;C;af;-3,00\n");
    EXPECT_EQ(p.mapping.direction, 2u);
    EXPECT_FALSE(p.charges);
    // "af" is matched without regard to case, and the minus in -3,00 does not turn the row around:
    // the column says money out, so it stays money out.
    EXPECT_EQ(rows_of(p), (Rows{"2024-02-01|A|1|||", "2024-02-02|B|2||| income", "2024-02-03|C|3|||"}));
    // Found by its values alone when they are words; a text it does not know is the line's error.
    p = preview_of("Date,Payee,Type,Amount\n2024-01-01,A,DEBIT,5\n2024-01-02,B,Credit,7\n");
    EXPECT_EQ(p.mapping.direction, 2u);
    EXPECT_EQ(rows_of(p), (Rows{"2024-01-01|A|5|||", "2024-01-02|B|7||| income"}));
    // The direction column is set by hand so that it is used even though its values, "Refund" and
    // an empty cell, would not identify it.
    ImportOptions with_direction;
    with_direction.mapping = detect_mapping({"Date", "Payee", "Type", "Amount"});
    with_direction.mapping->direction = 2;
    // An unknown word is an error, but an empty direction cell is not: row B is still read, and
    // comes out as money out in line with its -7.
    EXPECT_EQ(rows_of(preview_of("Date,Payee,Type,Amount\n2024-01-01,A,Refund,5\n2024-01-02,B,,-7\n", with_direction)),
              (Rows{"line 2: direction “Refund” says neither money in nor out", "2024-01-02|B|7|||"}));
    // Debit and credit columns decide by column, whatever the sign.
    EXPECT_EQ(rows_of(preview_of("Date,Payee,Withdrawal,Deposit\n2024-01-01,A,-5,\n2024-01-02,B,,7\n")),
              (Rows{"2024-01-01|A|5|||", "2024-01-02|B|7||| income"}));
}

TEST(CsvImport, LinesThatCannotBeReadSayWhy) {
    const std::string long_vendor(60, 'v');
    // Each line breaks one rule, and the trailing numbers are the ones the errors must name.
    // Adding or removing a line shifts the rest of them.
    const std::string csv =
        "Date,Category,Vendor,Amount,Payment Method,Notes\n"    // line 1 (our own export's header)
        "31.31.2024,c,v,1,p,n\n"                                // 2
        "2024-01-01,c,v,abc,p,n\n"                              // 3
        "2024-01-01,c,v\n"                                      // 4
        ",c,v,1,p,n\n"                                          // 5
        "2024-01-01,c,v,,p,n\n"                                 // 6
        "2024-01-01,c,v,0,p,n\n"                                // 7
        "2024-01-01,c,v,1,p,n,extra\n"                          // 8
        "2024-02-30,c,v,1,p,n\n"                                // 9
        "2024-01-01,c,v," + long_vendor + ",p,n\n"              // 10
        "2024-01-01,c,v,1\n";                                   // 11: a single field short is also refused
    const ImportPreview p = preview_of(csv);
    EXPECT_EQ(rows_of(p), (Rows{"line 2: bad date “31.31.2024”", "line 3: bad amount “abc”",
                                "line 4: 3 fields where the header has 6", "line 5: no date", "line 6: no amount",
                                "line 7: amount is 0", "line 8: 7 fields where the header has 6",
                                "line 9: bad date “2024-02-30”",
                                "line 10: bad amount “" + std::string(40, 'v') + "…”",
                                "line 11: 4 fields where the header has 6"}));
    // Debit and credit both given.
    EXPECT_EQ(rows_of(preview_of("Datum;Empfänger;Soll;Haben\n01.02.2024;A;1,00;2,00\n01.02.2024;B;;\n")),
              (Rows{"line 2: both a debit and a credit", "line 3: no amount"}));
    // A trailing separator on the data lines only is no extra field.
    EXPECT_EQ(rows_of(preview_of("Datum;Empfänger;Betrag\n01.02.2024;A;-1,00;\n")), (Rows{"2024-02-01|A|1|||"}));
    // Nothing recognised: the first line is the header, and the rows say what is missing.
    EXPECT_EQ(rows_of(preview_of("a,b,c\n1,2,3\n")), (Rows{"line 2: no column is chosen for the date"}));
    // A given mapping replaces detection, so an empty `Mapping{}` means that no column is chosen.
    // With the date set, the amount is the next thing found missing; the vendor, also unset, is
    // not what the row complains about.
    ImportOptions only_date;
    only_date.mapping = Mapping{};
    only_date.mapping->date = 0;
    EXPECT_EQ(rows_of(preview_of("a,b,c\n2024-01-01,2,3\n", only_date)),
              (Rows{"line 2: no column is chosen for the amount"}));
}

TEST(CsvImport, FilesThatCannotBeReadWriteNothing) {
    const std::string header = "Date,Vendor,Amount\n";
    std::string long_line = header + "2024-01-01,A,1\n2024-01-02," + std::string(kMaxImportLineBytes, 'x') + ",3\n";
    // Each line below 1 MB, the quoted record they make above it.
    std::string long_record = header + "2024-01-01,A,1\n2024-01-02,\"";
    for (int i = 0; i < 11; ++i) long_record += std::string(100'000, 'y') + "\n";
    long_record += "\",3\n";
    // Texts that contain NUL bytes are built with an explicit length (16, 16 and 8), because the
    // plain constructor would stop at the first NUL and the case would test something else. These
    // lengths must change with the text. A byte order mark alone counts as empty, and a line of
    // separators alone does not count as data.
    const std::pair<std::string, std::string> cases[] = {
        {"", "The file is empty."},
        {"\xEF\xBB\xBF", "The file is empty."},
        {" \r\n\r\n\t\n", "The file is empty."},
        {header, "The file has no lines after its header."},
        {header + "\r\n\r\n,,\n", "The file has no lines after its header."},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "This is not a CSV file: it holds binary data."},
        {header + std::string("2024-01-01,A,1\0\n", 16), "This is not a CSV file: it holds binary data."},
        {"\xFF\xFE" + std::string("D\0a\0t\0e\0", 8), "This is not a CSV file: it holds binary data."},
        {long_line, "Line 3 is longer than 1 MB."},
        {long_record, "Line 3 is longer than 1 MB."},
    };
    for (const auto& [csv, error] : cases) {
        // Cut to 40 bytes because two of the cases are about a megabyte long.
        SCOPED_TRACE(csv.substr(0, 40));
        EXPECT_EQ(refusal_of(csv), error);
    }
    // One byte past the limit is refused before anything is read.
    const std::string huge(kMaxImportBytes + 1, 'a');
    // The text is also a single line far above the line limit, so getting this message shows that
    // the total size is checked first.
    EXPECT_EQ(refusal_of(huge), "The file is larger than 100 MB.");

    // Columns count from 0, so 0 to 2 are valid here and 3 is the first one outside. The message
    // gives the index as it was passed. A mapping that does not fit refuses the whole file instead
    // of failing on each row.
    ImportOptions bad_mapping;
    bad_mapping.mapping = Mapping{};
    bad_mapping.mapping->amount = 3;
    EXPECT_EQ(refusal_of(header + "2024-01-01,A,1\n", bad_mapping),
              "The mapping names column 3, but the file has 3 columns.");
}

TEST(CsvImport, ReadingTheFileIsBoundedByTheLimit) {
    TempDir dir;
    const std::string big = dir.file("big.csv");
    {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written and closed before it is resized.
        std::ofstream(fs_path(big)) << "x";
    }
    // Sparse: the size is past the limit, and nothing of it may be read.
    std::filesystem::resize_file(fs_path(big), kMaxImportBytes + 1);
    // Reading from disk has its own size check, with the same message that `read_csv_import` gives
    // for a text that is too large.
    auto read = read_import_file(big);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "The file is larger than 100 MB.");

    // The name has a letter outside ASCII, so the test also covers turning a UTF-8 path into the
    // platform's form.
    const std::string small = dir.file("Übersicht.csv");
    write_file(small, "Date,Vendor,Amount\n2024-01-01,A,1\n");
    read = read_import_file(small);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "Date,Vendor,Amount\n2024-01-01,A,1\n");

    read = read_import_file(dir.file("missing.csv"));
    ASSERT_FALSE(read);
    // Only the fixed start of the message is compared; the reason after it is left open.
    EXPECT_TRUE(read.error().starts_with("The file cannot be read: ")) << read.error();
}

TEST(CsvImport, DuplicatesOfStoredExpensesAndOfEarlierLines) {
    StoredKeys stored;
    // A stored expense is known by its date, amount and vendor. The file's -12.50 has to match
    // this 12.5, so the comparison uses the amount without its sign.
    stored.add("2024-01-01", 12.5, "Acme");
    const std::string csv =
        "Date,Vendor,Amount\n"
        "2024-01-01,Acme,-12.50\n"   // stored
        "2024-01-01,Acme,-12.51\n"   // another amount
        "2024-01-02,Acme,-12.50\n"   // another day
        "2024-01-01,ACME,-12.50\n"   // another vendor
        "2024-01-02,Acme,-12.50\n"   // the same as line 4
        "2024-01-01,Acme,12.50\n"    // money in: never the stored expense
        "2024-01-01,Acme,12.50\n";   // but the same money in twice
    EXPECT_EQ(rows_of(preview_of(csv, {}, stored)),
              (Rows{"2024-01-01|Acme|12.5||| duplicate", "2024-01-01|Acme|12.51|||", "2024-01-02|Acme|12.5|||",
                    "2024-01-01|ACME|12.5|||", "2024-01-02|Acme|12.5||| duplicate", "2024-01-01|Acme|12.5||| income",
                    "2024-01-01|Acme|12.5||| income duplicate"}));
}

TEST(CsvImportValues, Amounts) {
    // Each case is {text, the file's decimal mark, the value or none}. The mark matters only where
    // the text leaves it open: "1.234" is 1.234 with '.' and 1234 with ',', while "12,5" is 12.5
    // even in a file that uses '.'. DR makes an amount negative and CR leaves it positive. Two
    // signs at once, as in "(-5)" or "-12.50 DR", are refused instead of cancelling out.
    const std::tuple<const char*, char, std::optional<double>> cases[] = {
        {"12", '.', 12},
        {"12.5", '.', 12.5},
        {"12,5", '.', 12.5},  // proves its own mark
        {"1.234,56", '.', 1234.56},
        {"1,234.56", ',', 1234.56},
        {"1.234", '.', 1.234},  // three digits after one mark: the file's mark decides
        {"1.234", ',', 1234},
        {"1,234", '.', 1234},
        {"1.234.567", '.', 1234567},
        {"1 234,56", ',', 1234.56},
        {"1\xC2\xA0"
         "234,56",
         ',', 1234.56},
        {"1\xE2\x80\xAF"
         "234,56",
         ',', 1234.56},
        {"1'234.50", '.', 1234.5},
        {"-1.234,56 EUR", ',', -1234.56},
        {"EUR -5", '.', -5},
        {"$-5.00", '.', -5},
        {"-$5.00", '.', -5},
        {"\xE2\x82\xAC"
         " 7,20",
         ',', 7.2},
        {"(42.00)", '.', -42},
        {"42.00-", '.', -42},
        {"12.50 DR", '.', -12.5},
        {"12.50cr", '.', 12.5},
        {"$12.50 CR", '.', 12.5},
        {"-12.50 DR", '.', std::nullopt},
        {",5", ',', 0.5},
        {"0.1", '.', 0.1},
        {"abc", '.', std::nullopt},
        {"", '.', std::nullopt},
        {"-", '.', std::nullopt},
        {"--5", '.', std::nullopt},
        {"(-5)", '.', std::nullopt},
        {"1.2.3,4.5", '.', std::nullopt},
        {"12,34,5", '.', std::nullopt},  // groups of three only
        {"1e5", '.', std::nullopt},
        {"nan", '.', std::nullopt},
        {"12 apples", '.', std::nullopt},
        {"1,5,", '.', std::nullopt},
    };
    for (const auto& [text, mark, want] : cases) {
        SCOPED_TRACE(std::string(text) + " mark " + mark);
        // The comparison is exact, with no tolerance, so the text must give the same double as the
        // literal in the table. An empty optional equals only another empty one.
        EXPECT_EQ(read_amount(text, mark), want);
    }
}

// Dots and month names settle the order, so 05.03.2024 has one fixed reading. Slashes and dashes
// between short numbers give both: 05/03/2024 is 5 March or 3 May. An order that would need month
// 13 is left out, which is how 13/03/2024 proves day first. Days must exist: 29.02.2024 is read,
// 29.02.2023 is not. A time after the date is dropped, but other text there spoils it.
TEST(CsvImportValues, Dates) {
    // {text, fixed, day first, month first}
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"2024-03-05", "2024-03-05", "", ""},
        {"2024/3/5", "2024-03-05", "", ""},
        {" 2024-03-05 14:22:01 ", "2024-03-05", "", ""},
        {"2024-03-05T14:22:01Z", "2024-03-05", "", ""},
        {"20240305", "2024-03-05", "", ""},
        {"05.03.2024", "2024-03-05", "", ""},
        {"5.3.24", "2024-03-05", "", ""},
        {"29.02.2024", "2024-02-29", "", ""},
        {"05/03/2024", "", "2024-03-05", "2024-05-03"},
        {"05-03-2024", "", "2024-03-05", "2024-05-03"},
        {"13/03/2024", "", "2024-03-13", ""},
        {"03/13/2024", "", "", "2024-03-13"},
        {"04/04/24", "", "2024-04-04", "2024-04-04"},
        {"29.02.2023", "", "", ""},
        {"31.31.2024", "", "", ""},
        {"2024-13-01", "", "", ""},
        {"13/13/2024", "", "", ""},
        {"2024-03", "", "", ""},
        {"05.03.2024 noon", "", "", ""},
        {"March 5, 2024", "2024-03-05", "", ""},
        {"05 Mar 2024", "2024-03-05", "", ""},
        {"5-MAR-24", "2024-03-05", "", ""},
        {"5. März 2024 10:15", "2024-03-05", "", ""},
        {"5 de marzo de 2024", "2024-03-05", "", ""},
        {"05 févr. 2024", "2024-02-05", "", ""},
        {"31 Feb 2024", "", "", ""},
        {"05 Mars 2024 noon", "", "", ""},
        {"Marc 5, 2024", "", "", ""},
        {"05/03/202", "", "", ""},
    };
    // A missing reading becomes an empty text, so "" in the table means that `read_date` must not
    // offer that reading.
    const auto text_of = [](const std::optional<std::string>& s) { return s.value_or(""); };
    for (const auto& [text, fixed, day_first, month_first] : cases) {
        SCOPED_TRACE(text);
        const DateCell cell = read_date(text);
        EXPECT_EQ(text_of(cell.fixed), fixed);
        EXPECT_EQ(text_of(cell.day_first), day_first);
        EXPECT_EQ(text_of(cell.month_first), month_first);
    }
}

// The same name can land in different fields depending on its neighbours: "Description" is the
// vendor until a "Payee" stands beside it, then it is the notes, and "Concepto" gives way to
// "Beneficiario" in the same way. "Booking Date" wins over "Value Date". Case, outer spaces,
// underscores and a unit in brackets do not matter, and "Balance" is never taken for the amount.
TEST(CsvImportColumns, HeaderNamesInSevenLanguages) {
    // {header, date, vendor, amount, debit, credit, category, notes}; -1: none.
    const std::tuple<std::vector<std::string>, std::array<int, 7>> cases[] = {
        {{"Date", "Description", "Amount"}, {0, 1, 2, -1, -1, -1, -1}},
        {{" BOOKING_DATE ", "Merchant", "Amount (USD)", "Category", "Memo"}, {0, 1, 2, -1, -1, 3, 4}},
        {{"Value Date", "Booking Date", "Payee", "Description", "Amount"}, {1, 2, 4, -1, -1, -1, 3}},
        {{"Datum", "Empfänger", "Betrag (EUR)", "Kategorie", "Verwendungszweck"}, {0, 1, 2, -1, -1, 3, 4}},
        {{"Buchungstag", "Beschreibung", "Soll", "Haben"}, {0, 1, -1, 2, 3, -1, -1}},
        {{"Date de l'opération", "Libellé", "Débit", "Crédit"}, {0, 1, -1, 2, 3, -1, -1}},
        {{"Date", "Bénéficiaire", "Montant", "Catégorie", "Référence"}, {0, 1, 2, -1, -1, 3, 4}},
        {{"Fecha", "Beneficiario", "Cargo", "Abono", "Concepto"}, {0, 1, -1, 2, 3, -1, 4}},
        {{"Fecha", "Concepto", "Importe"}, {0, 1, 2, -1, -1, -1, -1}},
        {{"Date", "Withdrawals", "Deposits", "Balance"}, {0, -1, -1, 1, 2, -1, -1}},
        {{"Data operazione", "Descrizione", "Uscite", "Entrate", "Causale"}, {0, 1, -1, 2, 3, -1, 4}},
        {{"Data movimento", "Descrição", "Valor", "Categoria", "Observações"}, {0, 1, 2, -1, -1, 3, 4}},
        {{"Datum", "Naam / Omschrijving", "Bedrag (EUR)", "Mededelingen"}, {0, 1, 2, -1, -1, -1, 3}},
        {{"When", "Who", "How much"}, {-1, -1, -1, -1, -1, -1, -1}},
    };
    // The table needs -1 for "none" because 0 is a real column, the first one.
    const auto col = [](int i) { return i < 0 ? std::optional<std::size_t>() : std::optional<std::size_t>(i); };
    for (const auto& [header, want] : cases) {
        SCOPED_TRACE(header[0] + "," + header[1]);
        // Only the names are passed, so this covers the choice by header alone;
        // `ChoicesCheckedAgainstTheValues` adds the values.
        const Mapping m = detect_mapping(header);
        EXPECT_EQ(m.date, col(want[0]));
        EXPECT_EQ(m.vendor, col(want[1]));
        EXPECT_EQ(m.amount, col(want[2]));
        EXPECT_EQ(m.debit, col(want[3]));
        EXPECT_EQ(m.credit, col(want[4]));
        EXPECT_EQ(m.category, col(want[5]));
        EXPECT_EQ(m.notes, col(want[6]));
    }
}

TEST(CsvImport, OptionsFromTheCommandArguments) {
    auto o = import_options_from_json("preview_import", nlohmann::json::parse(
                                                            R"({"mapping":{"date":2,"vendor":0,"notes":null},
                                                                "date_order":"month_first"})"));
    ASSERT_TRUE(o) << o.error();
    ASSERT_TRUE(o->mapping);
    // Fields that are null in the JSON, such as the notes, and fields left out of it, such as the
    // amount, must both end up unset, as they are in this mapping.
    Mapping want;
    want.date = 2;
    want.vendor = 0;
    EXPECT_EQ(*o->mapping, want);
    EXPECT_EQ(o->date_order, DateOrder::month_first);

    // A null argument counts as one not given, so detection and the file's own proof stay in
    // charge.
    o = import_options_from_json("preview_import", nlohmann::json::parse(R"({"mapping":null,"date_order":null})"));
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->mapping);
    EXPECT_FALSE(o->date_order);

    // Each message names the argument, the command passed in the call and, where it applies, the
    // field. A negative number and a number written as text are refused alike, because a column is
    // a plain index from 0.
    const std::pair<const char*, const char*> errors[] = {
        {R"({"mapping":[1]})",
         "invalid args `mapping` for command `preview_import`: expected a map of fields to "
         "column numbers"},
        {R"({"mapping":{"when":1}})", "invalid args `mapping` for command `preview_import`: unknown field `when`"},
        {R"({"mapping":{"date":-1}})",
         "invalid args `mapping` for command `preview_import`: expected a column "
         "number or null at field `date`"},
        {R"({"mapping":{"date":"1"}})",
         "invalid args `mapping` for command `preview_import`: expected a column "
         "number or null at field `date`"},
        {R"({"date_order":"dmy"})",
         "invalid args `date_order` for command `preview_import`: expected "
         "\"day_first\" or \"month_first\""},
        {R"({"charges":"yes"})", "invalid args `charges` for command `preview_import`: expected true or false"},
    };
    for (const auto& [args, error] : errors) {
        SCOPED_TRACE(args);
        o = import_options_from_json("preview_import", nlohmann::json::parse(args));
        ASSERT_FALSE(o);
        EXPECT_EQ(o.error(), error);
    }

    // A changed mapping reads the same file again: here the vendor becomes the notes' column.
    ImportOptions options;
    options.mapping = detect_mapping({"Date", "Payee", "Amount", "Memo"});
    // The vendor goes from column 1 to 3 and the notes from 3 to 1, so "chairs" and "Acme" trade
    // places in the row.
    std::swap(options.mapping->vendor, options.mapping->notes);
    EXPECT_EQ(rows_of(preview_of("Date,Payee,Amount,Memo\n2024-01-01,Acme,-3,chairs\n", options)),
              (Rows{"2024-01-01|chairs|3|||Acme"}));
}

TEST(CsvImport, PreviewJsonForm) {
    // One good line and one bad one, so that both forms of a row appear: an expense with a null
    // error, and a null expense with its error.
    const ImportPreview p = preview_of("Date,Payee,Amount\n2024-01-01,\"A \"\"B\"\"\",-3.5\nbad,C,1\n");
    std::string json;
    append_import_preview_json(json, p);
    // The whole text is compared, so key order, spacing and explicit nulls are all fixed here. A
    // field added to the JSON has to be added to this string too. `date_order` is null because an
    // ISO date leaves nothing to ask.
    EXPECT_EQ(json,
              R"({"format":"CSV","columns":["Date","Payee","Amount"],"header_line":1,)"
              R"("mapping":{"date":0,"vendor":1,"amount":2,"debit":null,"credit":null,"fee":null,"direction":null,)"
              R"("category":null,"payment_method":null,"notes":null,"tax":null,"tax_rate":null,"net":null,)"
              R"("original_amount":null,"original_currency":null,"exchange_rate":null},)"
              R"("date_order":null,"separator":",","decimal_mark":".",)"
              R"("encoding":"UTF-8","own_export":false,"charges":false,"remembered":false,"rows":[)"
              R"({"line":2,"expense":{"expense_date":"2024-01-01","category":"","vendor":"A \"B\"","amount":3.5,)"
              R"("payment_method":"","notes":""},"error":null,"duplicate":false,"income":false,"payment":false,)"
              R"("fee":null,"id":null,"details":null,"warnings":[]},)"
              R"({"line":3,"expense":null,"error":"bad date “bad”","duplicate":false,"income":false,"payment":false,)"
              R"("fee":null,"id":null,"details":null,"warnings":[]}]})");
}

// Export, then import into an empty file: the same rows, ids aside; a second import adds nothing.
TEST_F(CoreTest, OwnExportRoundTrips) {
    // The five saved rows hold what a CSV round trip loses most easily. This one has the separator
    // in the vendor, and quotes and both kinds of line break in the notes.
    save({{"expense_date", "2024-03-05"}, {"category", "Travel"}, {"vendor", "Rail, Ltd"}, {"amount", 12.5},
          {"payment_method", "Card"}, {"notes", "seat \"42\"\r\nreturn\nlast"}});
    // Spaces around a value are part of it and must come back untrimmed.
    save({{"expense_date", "2024-03-06"}, {"category", " Meals "}, {"vendor", " Café "}, {"amount", 40},
          {"payment_method", ""}, {"notes", ""}});
    // With three digits after the point, 1.234 would turn into 1234 if the file were taken for one
    // with decimal commas. The vendor has the same text and must stay text.
    save({{"expense_date", "2024-03-06"}, {"category", "x"}, {"vendor", "1.234"}, {"amount", 1.234},
          {"payment_method", "Cash"}, {"notes", "  "}});
    // This amount needs 17 significant digits to come back as the same double; anything shorter
    // would give 0.3. The vendor consists of separators only, and the notes must return with their
    // leading "=" and nothing added.
    save({{"expense_date", "2023-12-31"}, {"category", ""}, {"vendor", ";\t;"}, {"amount", 0.30000000000000004},
          {"payment_method", "Other"}, {"notes", "=SUM(A1)"}});
    save({{"expense_date", "2023-01-01"}, {"category", "Big"}, {"vendor", "Z"}, {"amount", 1234567.891},
          {"payment_method", ""}, {"notes", ""}});
    // The ids are left out and all six columns are sorted, so the two results can be compared
    // whatever order the rows were inserted in.
    const std::string select = "SELECT expense_date,category,vendor,amount,payment_method,notes FROM expenses "
                               "ORDER BY 1,2,3,4,5,6";
    const auto before = raw().rows(select);
    // The export has to be taken before the table is emptied below, since it is the only source
    // the rows are rebuilt from.
    const std::string csv = export_text();

    auto preview = read_csv_import(csv, {}, {});
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_TRUE(preview->own_export);
    // Checked before the delete: a quoted line break read as a new record would already show here
    // as a wrong number of rows.
    ASSERT_EQ(preview->rows.size(), before.size());
    raw().exec("DELETE FROM expenses");
    for (const auto& row : preview->rows) {
        ASSERT_TRUE(row.expense) << row.error;
        EXPECT_FALSE(row.income);
        EXPECT_FALSE(row.duplicate);
        const ExpenseInput& e = *row.expense;
        save({{"expense_date", e.expense_date}, {"category", e.category}, {"vendor", e.vendor}, {"amount", e.amount},
              {"payment_method", e.payment_method}, {"notes", e.notes}});
    }
    // Compares what was rebuilt from the CSV with the rows as first stored, so a loss in either
    // the export or the import shows up.
    EXPECT_EQ(raw().rows(select), before);

    // The keys are loaded through a connection of their own to the same database file, so they
    // come from what was actually stored.
    auto conn = Connection::open(path_);
    ASSERT_TRUE(conn);
    auto keys = load_stored_keys(*conn);
    ASSERT_TRUE(keys) << keys.error();
    // No two of the five rows share date, amount and vendor, so there must be one key for each
    // row.
    EXPECT_EQ(keys->size(), before.size());
    preview = read_csv_import(csv, {}, *keys);
    ASSERT_TRUE(preview);
    for (const auto& row : preview->rows) EXPECT_TRUE(row.duplicate) << row.line;
}

TEST(CsvImportColumns, ChoicesCheckedAgainstTheValues) {
    using Lines = std::vector<std::vector<std::string>>;
    // "KARTENZAHLUNG" stands in five of the six rows, so the second column has two different
    // values, while the third has six. That contrast is what the choice of vendor rests on.
    const Lines types = {{"01.03.2024", "KARTENZAHLUNG", "REWE", "-1"}, {"02.03.2024", "KARTENZAHLUNG", "Aral", "-2"},
                         {"03.03.2024", "GUTSCHRIFT", "Miete", "3"},    {"04.03.2024", "KARTENZAHLUNG", "Lidl", "-4"},
                         {"05.03.2024", "KARTENZAHLUNG", "Bahn", "-5"}, {"06.03.2024", "KARTENZAHLUNG", "Post", "-6"}};
    // A handful of booking types is no payee: the purpose names it instead.
    Mapping m = detect_mapping({"Datum", "Buchungstext", "Verwendungszweck", "Betrag"}, types);
    EXPECT_EQ(m.vendor, 2u);
    // The column that lost the vendor is not dropped; it becomes the notes.
    EXPECT_EQ(m.notes, 1u);
    // By name alone the description still is the vendor.
    EXPECT_EQ(detect_mapping({"Datum", "Buchungstext", "Verwendungszweck", "Betrag"}).vendor, 1u);
    // An empty payee column gives way to the description.
    const Lines empty_payee = {{"2024-03-01", "", "Shop", "1"}, {"2024-03-02", "", "Cafe", "2"}};
    EXPECT_EQ(detect_mapping({"Date", "Payee", "Description", "Amount"}, empty_payee).vendor, 2u);
    // No column named as a date: the first whose every value is one, with or without a time.
    const Lines timed = {{"x", "2024-03-01 10:15:30", "Shop", "1"}, {"y", "2024-03-02 11:00:00", "Cafe", "2"}};
    m = detect_mapping({"Ref", "When", "Description", "Amount"}, timed);
    // The values "x" and "y" rule out column 0, and the name "When" is not a known date name, so
    // only the values can point to column 1.
    EXPECT_EQ(m.date, 1u);
    // A column named as a date that holds none is not the date.
    const Lines no_dates = {{"10:15", "2024-03-01", "Shop", "1"}};
    // The "Date" column holds just a time, 10:15, so the date moves to "Started". A single line of
    // values is enough to overrule the name.
    EXPECT_EQ(detect_mapping({"Date", "Started", "Description", "Amount"}, no_dates).date, 1u);
    // Gross over net; the fee beside it.
    m = detect_mapping({"Date", "Name", "Net", "Fee", "Gross"});
    // Names alone again. The columns are Net 2, Fee 3 and Gross 4, so the amount is the last of
    // them although "Net" comes first.
    EXPECT_EQ(m.amount, 4u);
    EXPECT_EQ(m.fee, 3u);
}

TEST(CsvImport, AFileWithoutAHeaderIsReadByItsValues) {
    const ImportPreview p = preview_of("03/04/2024,-12.50,Shop\n03/15/2024,-3.00,Cafe\n");
    // Lines count from 1, so 0 is free to mean that the file has no header.
    EXPECT_EQ(p.header_line, 0u);
    // The names are empty but there is still one for each column, so a mapping by index keeps
    // working.
    EXPECT_EQ(p.columns, (std::vector<std::string>{"", "", ""}));
    // The vendor and amount columns are found from the values alone. 03/15/2024 proves month
    // first, which makes 03/04/2024 the 4th of March.
    EXPECT_EQ(rows_of(p), (Rows{"2024-03-04|Shop|12.5|||", "2024-03-15|Cafe|3|||"}));
    // The first line is data here and must not be used up as a header.
    EXPECT_EQ(p.rows[0].line, 1u);
    // A first line of names that are not known stays the header.
    EXPECT_EQ(preview_of("When,How much,Who\n03/04/2024,-12.50,Shop\n").header_line, 1u);
}
