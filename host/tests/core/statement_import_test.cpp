// Reading statements in the formats besides CSV (OFX 1.x and 2.x, QIF, CAMT.053 and ZIPs of it,
// MT940) into the import preview: their lines, their own ids flagging lines met before, and the
// files and lines that cannot be read, by their exact texts.

#include "fixture.hpp"
#include "files/zip_archive.hpp"
#include "import/statement_import.hpp"
#include "text/xml_reader.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace test;
using namespace expenses;

namespace {

// "date|vendor|amount|category|notes" plus " income", " duplicate" and " #id", or "line N: error".
std::vector<std::string> rows_of(const ImportPreview& p) {
    // Turns each row into one line of text, so a test can compare a whole preview at once and a
    // failure prints readable rows.
    std::vector<std::string> out;
    for (const auto& r : p.rows) {
        // A row that could not be read has no expense, just its line in the file and the reason,
        // so it must be handled before the expense is used.
        if (!r.expense) {
            out.push_back("line " + std::to_string(r.line) + ": " + r.error);
            continue;
        }
        const ExpenseInput& e = *r.expense;
        // Empty fields keep their bars: an expense with neither category nor notes ends in two
        // bars, as in "2024-03-07|Kontoführung|4.8||".
        std::string s = e.expense_date + "|" + e.vendor + "|" + exact(e.amount) + "|" + e.category + "|" + e.notes;
        // The marks come in this fixed order, income, duplicate, id, and the expected texts have
        // to follow it.
        if (r.income) s += " income";
        if (r.duplicate) s += " duplicate";
        if (!r.id.empty()) s += " #" + r.id;
        out.push_back(s);
    }
    return out;
}

// Reads a file that should be accepted. By default nothing is stored, so a duplicate can then only
// be a repeat within the file itself.
ImportPreview preview_of(std::string_view file, const StoredKeys& stored = {}, const ImportOptions& options = {}) {
    auto p = read_import(file, options, stored);
    if (!p) {
        // ADD_FAILURE because ASSERT returns without a value and cannot be used in a function that
        // returns one. The empty preview then goes back to the caller.
        ADD_FAILURE() << "refused: " << p.error();
        return {};
    }
    return std::move(*p);
}

// The counterpart of preview_of: the file must be refused, and the error text is the result. An
// accepted file fails the test and gives "".
std::string refusal_of(std::string_view file) {
    auto p = read_import(file, {}, {});
    if (p) {
        // Only the first 200 bytes are printed, to keep a long statement out of the test's output.
        ADD_FAILURE() << "accepted: " << file.substr(0, 200);
        return "";
    }
    return p.error();
}

using Rows = std::vector<std::string>;

// The SGML form leaves its value elements unclosed, so a value ends at the line's end or the next
// tag. The transactions are a debit with a time and zone, a credit, a debit with a memo but no
// name, the same one again, and one whose date and amount are both bad.
const std::string kOfxSgml =
    "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\nCHARSET:1252\r\n"
    "COMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n"
    "<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS><DTSERVER>20240401120000</SONRS>"
    "</SIGNONMSGSRSV1>\r\n"
    "<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>121000248<ACCTID>1234567"
    "<ACCTTYPE>CHECKING</BANKACCTFROM>\r\n"
    "<BANKTRANLIST><DTSTART>20240301<DTEND>20240331\r\n"
    "<STMTTRN>\r\n<TRNTYPE>DEBIT\r\n<DTPOSTED>20240304120000.000[-5:EST]\r\n<TRNAMT>-42.10\r\n"
    "<FITID>2024030401\r\n<NAME>JOE'S DINER &amp; BAR\r\n<MEMO>Lunch\r\n</STMTTRN>\r\n"
    "<STMTTRN>\r\n<TRNTYPE>CREDIT\r\n<DTPOSTED>20240305\r\n<TRNAMT>1500.00\r\n<FITID>2024030501\r\n"
    "<NAME>ACME CORP PAYROLL\r\n</STMTTRN>\r\n"
    "<STMTTRN>\r\n<TRNTYPE>DEBIT\r\n<DTPOSTED>20240306\r\n<TRNAMT>-9.99\r\n<FITID>2024030601\r\n"
    "<MEMO>STREAMING SERVICE\r\n</STMTTRN>\r\n"
    "<STMTTRN>\r\n<TRNTYPE>DEBIT\r\n<DTPOSTED>20240306\r\n<TRNAMT>-9.99\r\n<FITID>2024030601\r\n"
    "<MEMO>STREAMING SERVICE\r\n</STMTTRN>\r\n"
    "<STMTTRN>\r\n<TRNTYPE>DEBIT\r\n<DTPOSTED>2024\r\n<TRNAMT>x\r\n<FITID>2024030701\r\n</STMTTRN>\r\n"
    "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";

// Four entries, each different: one with a booking and a value date, one with its status inside
// Cd, a time in its date and the name inside Pty, one still pending, and one with neither a
// reference nor a name, just a note from the bank.
const std::string kCamt =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\">\n"
    "<BkToCstmrStmt><GrpHdr><MsgId>STMT-1</MsgId></GrpHdr>\n"
    "<Stmt><Id>1</Id><Acct><Id><IBAN>DE02120300000000202051</IBAN></Id></Acct>\n"
    "<Ntry>\n"
    "  <Amt Ccy=\"EUR\">23.45</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>\n"
    "  <BookgDt><Dt>2024-03-04</Dt></BookgDt><ValDt><Dt>2024-03-05</Dt></ValDt>\n"
    "  <AcctSvcrRef>REF-0001</AcctSvcrRef>\n"
    "  <NtryDtls><TxDtls><RltdPties><Cdtr><Nm>REWE Markt GmbH</Nm></Cdtr></RltdPties>\n"
    "  <RmtInf><Ustrd>Einkauf</Ustrd><Ustrd>Filiale 12</Ustrd></RmtInf></TxDtls></NtryDtls>\n"
    "</Ntry>\n"
    "<Ntry>\n"
    "  <Amt Ccy=\"EUR\">1190.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts><Cd>BOOK</Cd></Sts>\n"
    "  <BookgDt><DtTm>2024-03-06T10:00:00</DtTm></BookgDt><AcctSvcrRef>REF-0002</AcctSvcrRef>\n"
    "  <NtryDtls><TxDtls><RltdPties><Dbtr><Pty><Nm>Kunde AG</Nm></Pty></Dbtr></RltdPties></TxDtls></NtryDtls>\n"
    "</Ntry>\n"
    "<Ntry><Amt Ccy=\"EUR\">5.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>PDNG</Sts>"
    "<BookgDt><Dt>2024-03-07</Dt></BookgDt></Ntry>\n"
    "<Ntry><Amt Ccy=\"EUR\">4.80</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>"
    "<BookgDt><Dt>2024-03-07</Dt></BookgDt><AddtlNtryInf>Kontoführung</AddtlNtryInf></Ntry>\n"
    "</Stmt></BkToCstmrStmt></Document>\n";

}  // namespace

TEST(StatementImport, OfxSgmlWithItsIds) {
    StoredKeys stored;
    // An id is made of the format, the account and the bank's own id for the line. It is enough by
    // itself to flag the payroll line, as no date, amount or vendor is stored here.
    stored.add_id("ofx:1234567:2024030501");
    const ImportPreview p = preview_of(kOfxSgml, stored);
    EXPECT_EQ(p.format, "OFX");
    // The sign of the amount becomes the income mark and the amount itself is positive. Without a
    // NAME the memo serves as the vendor and the notes stay empty. The fourth line repeats the
    // third one's id within the file and so is a duplicate too. In the last line the date is what
    // gets reported, not the bad amount.
    EXPECT_EQ(rows_of(p), (Rows{"2024-03-04|JOE'S DINER & BAR|42.1||Lunch #ofx:1234567:2024030401",
                                "2024-03-05|ACME CORP PAYROLL|1500|| income duplicate #ofx:1234567:2024030501",
                                "2024-03-06|STREAMING SERVICE|9.99|| #ofx:1234567:2024030601",
                                "2024-03-06|STREAMING SERVICE|9.99|| duplicate #ofx:1234567:2024030601",
                                "line 43: bad date “2024”"}));
    // The line where the transaction's STMTTRN opens: ten lines of header with the blank one,
    // three of wrapping, then this one.
    EXPECT_EQ(p.rows[0].line, 14u);
    std::string json;
    append_import_preview_json(json, p);
    const auto parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["format"], "OFX");
    // OFX has no columns to separate, so the key is there but null.
    EXPECT_EQ(parsed["separator"], nullptr);
    EXPECT_EQ(parsed["rows"][0]["id"], "ofx:1234567:2024030401");
}

TEST(StatementImport, OfxXmlAndTheSameLineByDateAmountAndVendor) {
    // The XML form closes its elements, and a card statement names its account in CCACCTFROM. Its
    // ids have the same shape as a bank account's, with 4111 as the account.
    const std::string ofx =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?OFX OFXHEADER=\"200\" VERSION=\"220\"?>\n"
        "<OFX><CREDITCARDMSGSRSV1><CCSTMTTRNRS><CCSTMTRS><CCACCTFROM><ACCTID>4111</ACCTID></CCACCTFROM>\n"
        "<BANKTRANLIST>\n"
        "<STMTTRN><TRNTYPE>DEBIT</TRNTYPE><DTPOSTED>20240310</DTPOSTED><TRNAMT>-120.00</TRNAMT>"
        "<FITID>A1</FITID><NAME>AWS &#x2013; EMEA</NAME></STMTTRN>\n"
        "<STMTTRN><TRNTYPE>CREDIT</TRNTYPE><DTPOSTED>20240320</DTPOSTED><TRNAMT>500.00</TRNAMT>"
        "<FITID>A2</FITID><NAME>PAYMENT THANK YOU</NAME></STMTTRN>\n"
        "</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>\n";
    StoredKeys stored;
    // Stored without an id, as for an expense entered by hand. The bytes are the UTF-8 of the dash
    // that &#x2013; stands for, so the match works only if the entity is decoded first. The space
    // after \x93 also keeps the E of EMEA out of the escape.
    stored.add("2024-03-10", 120, "AWS \xE2\x80\x93 EMEA");
    EXPECT_EQ(rows_of(preview_of(ofx, stored)), (Rows{"2024-03-10|AWS – EMEA|120|| duplicate #ofx:4111:A1",
                                                      "2024-03-20|PAYMENT THANK YOU|500|| income #ofx:4111:A2"}));
}

TEST(StatementImport, Qif) {
    // The account block at the top must not become a transaction. The first date has a padded day
    // and an apostrophe before its year, and the first amount a comma between thousands. U and T
    // give the same amount, which counts once.
    const std::string qif =
        "!Account\nNChecking\nTBank\n^\n"
        "!Type:Bank\n"
        "D3/ 4'24\nT-1,234.56\nPOffice Depot\nMChairs\nLOffice:Furniture\n^\n"
        "D03/15/2024\nU250.00\nT250.00\nPClient\nL[Savings]\n^\n"
        "D03/16/2024\nT0.00\nPNothing\n^\n"
        "D32/03/2024\nT-3\nPNo such day\n^\n";
    // 3/ 4'24 is read month first, as 4 March. A category in brackets names another account, so
    // [Savings] is left out. A bad record is reported at the line of its first field: 18 for the
    // zero amount and 22 for the day 32.
    EXPECT_EQ(rows_of(preview_of(qif)),
              (Rows{"2024-03-04|Office Depot|1234.56|Office:Furniture|Chairs", "2024-03-15|Client|250|| income",
                    "line 18: amount is 0", "line 22: bad date “32/03/2024”"}));
}

TEST(StatementImport, Camt053AndItsZip) {
    StoredKeys stored;
    stored.add_id("camt:DE02120300000000202051:REF-0002");
    // The booking date is taken, 4 March, and not the value date of the 5th. The two Ustrd texts
    // are joined by a space. The pending entry stays in the list as an error, so the user sees
    // that it was left out. Without a reference the last entry has no id, and the bank's note
    // becomes its vendor.
    const Rows want{"2024-03-04|REWE Markt GmbH|23.45||Einkauf Filiale 12 #camt:DE02120300000000202051:REF-0001",
                    "2024-03-06|Kunde AG|1190|| income duplicate #camt:DE02120300000000202051:REF-0002",
                    "line 17: the entry is not booked", "2024-03-07|Kontoführung|4.8||"};
    const ImportPreview p = preview_of(kCamt, stored);
    EXPECT_EQ(p.format, "CAMT.053");
    EXPECT_EQ(rows_of(p), want);

    TempDir dir;
    const std::string zip_path = dir.file("statements.zip");
    {
        // The block ends the archive's life before the file is read back below.
        auto zip = ZipArchive::create(zip_path);
        ASSERT_TRUE(zip) << zip.error();
        ASSERT_TRUE(zip->add("march.xml", kCamt, true));
        // A folder holds no statement and must be passed over, not refused as a file of another
        // format.
        ASSERT_TRUE(zip->add_folder("april/"));
        ASSERT_TRUE(zip->add("april.xml", kCamt, true));
        ASSERT_TRUE(zip->commit());
    }
    // Binary, as any translation of line ends would damage the archive.
    std::ifstream in(fs_path(zip_path), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const ImportPreview z = preview_of(bytes, stored);
    EXPECT_EQ(z.format, "CAMT.053");
    // Four rows from each of the two files; the folder adds none. ASSERT, because row 4 is read
    // next.
    ASSERT_EQ(z.rows.size(), 8u);
    // The second file's lines are numbered on, and repeat the first file's.
    EXPECT_EQ(z.rows[4].line, z.rows[0].line + static_cast<std::size_t>(std::count(kCamt.begin(), kCamt.end(), '\n')));
    // REF-0001 is not among the stored ids, so this flag can only come from the first file in the
    // same archive.
    EXPECT_TRUE(z.rows[4].duplicate);
}

// The import has made a Windows-1252 file UTF-8 already: the encoding it declares must not decode it again.
TEST(StatementImport, Camt053DeclaredEncodingIsNotAppliedTwice) {
    // \xFC is ü in Windows-1252 and the escape ends there, as h is no hex digit. Once converted, ü
    // is the two bytes C3 BC; reading those as the declared ISO-8859-1 would give two wrong
    // characters in its place.
    const std::string camt =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<Document><BkToCstmrStmt><Stmt><Acct><Id><IBAN>DE1</IBAN></Id></Acct>\n"
        "<Ntry><Amt>4.80</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2024-03-07</Dt></BookgDt>"
        "<AddtlNtryInf>Kontof\xFChrung</AddtlNtryInf></Ntry>\n"
        "</Stmt></BkToCstmrStmt></Document>\n";
    EXPECT_EQ(rows_of(preview_of(camt)), (Rows{"2024-03-07|Kontoführung|4.8||"}));
}

TEST(StatementImport, Camt053BatchEntryIsOneLinePerTransaction) {
    // The first entry pays 30.00 in two transactions, 10.00 and 20.00, which give their amounts in
    // different elements. The second entry has two transactions as well, but neither says how much
    // of the 7.00 is its own.
    const std::string camt =
        "<Document><BkToCstmrStmt><Stmt><Acct><Id><IBAN>DE1</IBAN></Id></Acct>\n"
        "<Ntry><Amt>30.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2024-03-08</Dt></BookgDt>"
        "<AcctSvcrRef>B-9</AcctSvcrRef><NtryDtls>\n"
        "<TxDtls><AmtDtls><TxAmt><Amt>10.00</Amt></TxAmt></AmtDtls><RltdPties><Cdtr><Nm>Ann</Nm></Cdtr></RltdPties>"
        "</TxDtls>\n"
        "<TxDtls><Refs><AcctSvcrRef>T-2</AcctSvcrRef></Refs><Amt>20.00</Amt><RltdPties><Cdtr><Nm>Bob</Nm></Cdtr>"
        "</RltdPties></TxDtls>\n"
        "</NtryDtls></Ntry>\n"
        "<Ntry><Amt>7.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2024-03-09</Dt></BookgDt><NtryDtls>"
        "<TxDtls><RltdPties><Cdtr><Nm>Cid</Nm></Cdtr></RltdPties></TxDtls><TxDtls/></NtryDtls></Ntry>\n"
        "</Stmt></BkToCstmrStmt></Document>\n";
    const ImportPreview p = preview_of(camt);
    // Ann's transaction has no reference of its own and gets the entry's with its position, B-9/1,
    // so the lines of a batch do not share an id. Bob's own T-2 is used as it is. The 7.00 cannot
    // be split, so it stays one line, with the name found in its first transaction.
    EXPECT_EQ(rows_of(p),
              (Rows{"2024-03-08|Ann|10|| #camt:DE1:B-9/1", "2024-03-08|Bob|20|| #camt:DE1:T-2", "2024-03-09|Cid|7||"}));
    EXPECT_EQ(p.rows[1].line, 4u);
}

TEST(StatementImport, Mt940) {
    // A :61: field runs together the value date, an optional booking day, the mark for debit or
    // credit, the amount with a decimal comma, a type and the references, the bank's own after //.
    // The :86: fields show three layouts: numbered subfields, /NAME/ and /REMI/ parts, and plain
    // text over two lines.
    const std::string mt940 =
        "{1:F01BANKDEFFAXXX0000000000}{2:O9400000000000BANKDEFFXXXX00000000000000000000N}{4:\r\n"
        ":20:STARTUMS\r\n"
        ":25:10020030/1234567890\r\n"
        ":28C:1/1\r\n"
        ":60F:C240301EUR1000,00\r\n"
        ":61:2403040304D23,45NDDTREF-77//B123\r\n"
        ":86:105?00LASTSCHRIFT?20Vertrag 4711?21 Strom Maerz?32Stadtwerke Muster\r\n"
        "?33stadt GmbH\r\n"
        ":61:240305C1190,00NTRFNONREF//B124\r\n"
        ":86:/NAME/Kunde AG/REMI/Rechnung 17/\r\n"
        ":61:240306RD5,00NCHGNONREF\r\n"
        ":86:Storno Gebuehr\r\nMaerz\r\n"
        ":61:2403XX\r\n"
        ":62F:C240331EUR2161,55\r\n"
        "-}\r\n";
    const ImportPreview p = preview_of(mt940);
    EXPECT_EQ(p.format, "MT940");
    // The name's parts ?32 and ?33 are joined without a space, as the bank cuts mid-word: Muster
    // and stadt. NONREF is no reference, so the second line's id uses the bank's //B124, and the
    // third, with neither, has no id. RD takes back a debit, so it counts as income.
    EXPECT_EQ(rows_of(p), (Rows{"2024-03-04|Stadtwerke Musterstadt GmbH|23.45||Vertrag 4711 Strom Maerz "
                                "#mt940:10020030/1234567890:REF-77",
                                "2024-03-05|Kunde AG|1190||Rechnung 17 income #mt940:10020030/1234567890://B124",
                                "2024-03-06|Storno Gebuehr|5||Maerz income", "line 14: bad :61: field “2403XX”"}));
}

TEST(StatementImport, FilesThatCannotBeReadSayWhy) {
    // Each file is refused as a whole, with the line where reading stopped when the fault has a
    // place. Some look right at first: BkToCstmrStmt as mere text does not make a statement, and a
    // prefix makes a closing tag a different one. A document type is refused even if its entities
    // are never used. Files that are well formed but empty say that they hold no transactions.
    const std::pair<std::string, std::string> cases[] = {
        {"OFXHEADER:100\n\n<OFX><BANKMSGSRSV1></BANKMSGSRSV1></OFX>", "The file holds no transactions."},
        {"OFXHEADER:100\n\nnothing", "This is not a readable OFX file: it has no <OFX> element (line 1)."},
        {"OFXHEADER:100\n<OFX>\n<STMTTRN><NAME>A &bogus; B</STMTTRN></OFX>",
         "This is not a readable OFX file: an entity is not known (line 3)."},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE OFX [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<OFX></OFX>",
         "The file declares a document type or entities, which are not read."},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE Document [<!ENTITY a \"aaaa\">]>\n<Document><BkToCstmrStmt/></Document>",
         "The file declares a document type or entities, which are not read."},
        {"<Document><BkToCstmrStmt><Stmt>\n<Ntry></Stmt></BkToCstmrStmt></Document>",
         "This is not a readable XML file: </Stmt> closes <Ntry> (line 2)."},
        {"<Document><BkToCstmrStmt><Stmt>\n<Ntry>", "This is not a readable XML file: <Ntry> is not closed (line 2)."},
        {"<Document><BkToCstmrStmt>&lt;<Stmt/></BkToCstmrStmt></Document>\nx",
         "This is not a readable XML file: text follows the root element (line 2)."},
        {"<Document><BkToCstmrStmt>\n&bogus;</BkToCstmrStmt></Document>",
         "This is not a readable XML file: an entity is not known (line 2)."},
        {"<Document>\n<BkToCstmrStmt", "This is not a readable XML file: a tag is not closed (line 2)."},
        {"<Document>\n<BkToCstmrStmt a=></BkToCstmrStmt></Document>",
         "This is not a readable XML file: not well-formed (invalid token) (line 2)."},
        {"<Document><BkToCstmrStmt></ns:BkToCstmrStmt></Document>",
         "This is not a readable XML file: </ns:BkToCstmrStmt> closes <BkToCstmrStmt> (line 1)."},
        {"<Document>\n<BkToCstmrStmt/></Document>", "The file holds no transactions."},
        {"<Document><Other/><X>BkToCstmrStmt</X></Document>",
         "This is not a readable CAMT.053 file: it has no BkToCstmrStmt element (line 1)."},
        {"!Type:Bank\n^\n", "The file holds no transactions."},
        {":20:X\n:25:Y\n", "The file holds no transactions."},
        {"{1:F01}{4:\nhello\n", "This is not a readable MT940 file: it does not start with a :20: field (line 2)."},
        {std::string("PK\x03\x04", 4) + "garbage", "The ZIP file cannot be read: Not a zip archive"},
    };
    for (const auto& [file, error] : cases) {
        // Names the case in a failure by the start of its file, since several cases expect the
        // same error.
        SCOPED_TRACE(file.substr(0, 60));
        EXPECT_EQ(refusal_of(file), error);
    }
    // The two outer elements and 70 more make 72 levels, past the limit of 64. None of them is
    // closed, so the depth has to be noticed while reading, before the end of the file brings up
    // the unclosed tags.
    std::string deep = "<Document><BkToCstmrStmt>";
    for (int i = 0; i < 70; ++i) deep += "<a>";
    EXPECT_EQ(refusal_of(deep), "This is not a readable XML file: it nests more than 64 elements deep (line 1).");

    TempDir dir;
    const std::string zip_path = dir.file("mixed.zip");
    {
        auto zip = ZipArchive::create(zip_path);
        ASSERT_TRUE(zip);
        // A header that would do for a CSV import by itself; inside a ZIP, only CAMT.053 files are
        // taken.
        ASSERT_TRUE(zip->add("notes.txt", std::string("Date,Vendor,Amount\n"), true));
        ASSERT_TRUE(zip->commit());
    }
    std::ifstream in(fs_path(zip_path), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The entry is named, so the user knows which file to take out of the archive.
    EXPECT_EQ(refusal_of(bytes), "The ZIP file holds “notes.txt”, which is not a CAMT.053 file.");
}

TEST(StatementImport, XmlTextIsDecodedWithThePredefinedEntitiesOnly) {
    // The five names that XML itself defines, then a character by its decimal number and one by
    // its hexadecimal number.
    EXPECT_EQ(decode_xml_text("a &amp; b &lt;&gt; &quot;&apos; &#233;&#x20AC;"), "a & b <> \"' é€");
    // In turn: a name that HTML knows but XML does not, the null character, a surrogate, a number
    // past the last code point 10FFFF, a missing semicolon, no digits at all, and a hex digit in a
    // decimal number.
    for (const char* bad : {"&nbsp;", "&#0;", "&#xD800;", "&#x110000;", "&amp", "&#;", "&#12a;"}) {
        SCOPED_TRACE(bad);
        const auto decoded = decode_xml_text(bad);
        // ASSERT, since an accepted text would have no error to read on the next line.
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), "an entity is not known");
    }
}
