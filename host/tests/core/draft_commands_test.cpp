// The scan's file kept for the form's save (scan_receipt's token, add_receipt {scanned}) and the
// Inbox's drafts (add_drafts, scan_draft, list_drafts, discard_draft, save_draft): what each answers,
// every refusal by its text with nothing kept, drafts kept across a restart, a draft's save as one
// transaction, and a file whose bytes are a stored receipt's named as already attached.

#include "commands/scan.hpp"
#include "fixture.hpp"

#include <string>
#include <vector>

using namespace test;
using namespace std::string_literals;

namespace {

// A UBL e-invoice read exactly, and its total.
const std::string kInvoice =
    "<Invoice><IssueDate>2024-05-06</IssueDate><DocumentCurrencyCode>EUR</DocumentCurrencyCode>"
    "<AccountingSupplierParty><Party><PartyName><Name>Acme GmbH</Name></PartyName></Party></AccountingSupplierParty>"
    "<LegalMonetaryTotal><TaxInclusiveAmount>12.34</TaxInclusiveAmount></LegalMonetaryTotal></Invoice>";
// The s suffix keeps all sixteen bytes. Built from a plain literal the string would end at the
// first NUL, after eight, because only the suffix carries the length along.
const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
// A picture's signature with nothing readable after it: the scan refuses it.
const std::string kBrokenJpeg = "\xFF\xD8\xFF\xE0 not really a JPEG";

// One file as the page sends it. The object serves whole as scan_receipt's arguments, as an
// element of add_drafts' array and, with its opening brace cut off, as further members of
// add_receipt's. Dumping it through the JSON library escapes a name like C:\scans\a.xml.
std::string file_json(std::string_view name, std::string_view bytes) {
    return ordered_json{{"name", std::string(name)}, {"data_base64", base64(bytes)}}.dump();
}

// The helpers build argument texts by pasting JSON together, so ids go in as bare numbers and the
// caller's members exactly as given. The counts read the tables directly, not through the
// commands, so a row left behind shows even if no command would list it.
class DraftTest : public CoreTest {
protected:
    // add_drafts with the page's files, each {name, bytes}.
    std::expected<std::string, std::string> add(const std::vector<std::pair<std::string, std::string>>& files) {
        std::string args = R"({"files":[)";
        for (std::size_t i = 0; i < files.size(); ++i)
            args += (i ? "," : "") + file_json(files[i].first, files[i].second);
        return call("add_drafts", args + "]}");
    }
    // Answers -1 after reporting a refusal, so a test fails with the refusal's text and not with
    // an exception from the parse. add_drafts answers an array even for one file, hence the [0].
    std::int64_t add_one(const std::string& name, const std::string& bytes) {
        auto r = add({{name, bytes}});
        if (!r) {
            ADD_FAILURE() << r.error();
            return -1;
        }
        return ordered_json::parse(*r)[0]["id"];
    }
    std::int64_t drafts() { return raw().integer("SELECT count(*) FROM receipt_drafts"); }
    std::int64_t receipts() { return raw().integer("SELECT count(*) FROM receipts"); }
    std::string id_args(std::int64_t id) { return R"({"id":)" + std::to_string(id) + "}"; }
    std::string save_args(std::int64_t id, const std::string& rest) {
        return R"({"id":)" + std::to_string(id) + "," + rest + "}";
    }
};

}  // namespace

TEST(ScannedFiles, LetGoOfTheOldestPastEightFilesOr100MegabytesInAll) {
    const std::size_t mb = 1024 * 1024;
    struct Case {
        const char* what;
        std::vector<std::size_t> sizes;  // held in this order
        std::vector<bool> still_held;    // after the last
    };
    // The limit counts the file bytes alone: four files of 25 MB are all held although each also
    // brings a name and a text. One byte more is over by one and costs the whole first file. In
    // the last case 10 + 10 + 70 + 25 is 115 MB; without the first it is 105, still too much, and
    // without the second 95, which fits.
    const Case cases[] = {
        {"eight small files", {1, 1, 1, 1, 1, 1, 1, 1}, {true, true, true, true, true, true, true, true}},
        {"a ninth", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {false, true, true, true, true, true, true, true, true}},
        {"exactly 100 MB", {25 * mb, 25 * mb, 25 * mb, 25 * mb}, {true, true, true, true}},
        {"a byte past 100 MB", {25 * mb, 25 * mb, 25 * mb, 25 * mb, 1}, {false, true, true, true, true}},
        {"two of the oldest for one large file", {10 * mb, 10 * mb, 70 * mb, 25 * mb}, {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expenses::ScannedFiles files;
        std::vector<std::string> tokens;
        for (std::size_t size : c.sizes) tokens.push_back(files.hold({"f", std::string(size, 'x'), "text"}));
        for (std::size_t i = 0; i < tokens.size(); ++i)
            EXPECT_EQ(files.find(tokens[i]) != nullptr, c.still_held[i]) << i;
    }
}

TEST(ScannedFiles, HandsOutDistinctTokensAndForgetsOne) {
    expenses::ScannedFiles files;
    const std::string a = files.hold({"a.jpg", "A", "text a"});
    const std::string b = files.hold({"b.jpg", "B", "text b"});
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    files.forget(a);
    EXPECT_EQ(files.find(a), nullptr);
    ASSERT_NE(files.find(b), nullptr);
    EXPECT_EQ(files.find(b)->text, "text b");
    EXPECT_EQ(files.find(""), nullptr);
}

#ifndef _WIN32
// The form's scan, then its save: the file goes in as the expense's receipt with the scan's text,
// once; the token then names nothing.
TEST_F(DraftTest, TheScannedFileIsAttachedByItsTokenOnce) {
    const auto scan = ok_json("scan_receipt", file_json("invoice.xml", kInvoice));
    EXPECT_EQ(keys_of(scan),
              (std::vector<std::string>{"fields", "confidence", "source", "text", "file_token", "already_attached"}));
    EXPECT_EQ(scan["already_attached"], nullptr);
    const std::string token = scan["file_token"];
    EXPECT_EQ(receipts(), 0) << "a scan stores nothing";

    const std::int64_t id = save({{"expense_date", "2024-05-06"}, {"vendor", "Acme GmbH"}, {"amount", 12.34}});
    const std::string attach = R"({"expense_id":)" + std::to_string(id) + R"(,"scanned":")" + token + "\"}";
    const auto stored = ok_json("add_receipt", attach);
    EXPECT_EQ(stored["file_name"], "invoice.xml");
    EXPECT_EQ(stored["size"], kInvoice.size());
    EXPECT_EQ(raw().text("SELECT data FROM receipts"), kInvoice);
    EXPECT_EQ(raw().text("SELECT text FROM receipt_texts WHERE receipt_id=" + std::to_string(stored["id"].get<int>())),
              scan["text"]);

    // The first attach succeeded and used the token up, so the same arguments now fail. A token
    // that was never handed out gets the same text, so a caller cannot tell a used token from an
    // invented one.
    EXPECT_EQ(err("add_receipt", attach), expenses::kScanNoLongerHeld);
    EXPECT_EQ(err("add_receipt", R"({"expense_id":1,"scanned":"0123456789abcdef"})"), expenses::kScanNoLongerHeld);
    EXPECT_EQ(receipts(), 1);
}

TEST_F(DraftTest, AFailedAttachKeepsTheTokenForAnotherTry) {
    const std::string token = ok_json("scan_receipt", file_json("invoice.xml", kInvoice))["file_token"];
    // Expense 9 does not exist. The token may be forgotten only once the receipt is stored;
    // dropped any earlier, the second attach below would be told that the scan is no longer held.
    EXPECT_EQ(err("add_receipt", R"({"expense_id":9,"scanned":")" + token + "\"}"),
              "Cannot attach the receipt: there is no expense with id 9");
    const std::int64_t id = save({{"amount", 1}});
    ok("add_receipt", R"({"expense_id":)" + std::to_string(id) + R"(,"scanned":")" + token + "\"}");
    EXPECT_EQ(receipts(), 1);
}

// Bytes stored as a receipt already are named with that receipt's expense, in the scan and in the
// drafts; other bytes are not.
TEST_F(DraftTest, AFileStoredAsAReceiptIsNamedAsAlreadyAttached) {
    const std::int64_t first = save({{"expense_date", "2024-05-06"}, {"vendor", "Acme GmbH"}, {"amount", 12.34}});
    const std::int64_t second = save({{"expense_date", "2024-06-01"}, {"vendor", "Later"}, {"amount", 2}});
    // The same bytes may hang on two expenses, since the unique key is (expense_id, sha256).
    // substr(1) drops the file object's opening brace, so that its name and data_base64 continue
    // the object begun with expense_id.
    for (std::int64_t id : {first, second})
        ok("add_receipt", R"({"expense_id":)" + std::to_string(id) + "," + file_json("a.xml", kInvoice).substr(1));
    const ordered_json attached = {
        {"expense_id", first}, {"expense_date", "2024-05-06"}, {"vendor", "Acme GmbH"}, {"amount", 12.34}};
    EXPECT_EQ(ok_json("scan_receipt", file_json("again.xml", kInvoice))["already_attached"], attached)
        << "the oldest receipt's expense";
    add({{"again.xml", kInvoice}, {"other.png", kPng}});
    const auto list = ok_json("list_drafts");
    EXPECT_EQ(list[0]["already_attached"], attached);
    EXPECT_EQ(list[1]["already_attached"], nullptr);
}
#endif

TEST_F(DraftTest, DraftsAreListedInAddedOrderAndOutliveARestart) {
    const auto added = ordered_json::parse(add({{"b.png", kPng}, {"C:\\scans\\a.xml", kInvoice}}).value());
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(keys_of(added[0]),
              (std::vector<std::string>{"id", "file_name", "media_type", "size", "added_at", "scanned", "fields",
                                        "confidence", "source", "error", "already_attached"}));
    EXPECT_EQ(added[0]["file_name"], "b.png");
    EXPECT_EQ(added[0]["media_type"], "image/png");
    EXPECT_EQ(added[0]["size"], kPng.size());
    EXPECT_EQ(added[0]["scanned"], false);
    for (const char* key : {"fields", "confidence", "source", "error", "already_attached"})
        EXPECT_EQ(added[0][key], nullptr) << key;
    EXPECT_EQ(added[1]["file_name"], "a.xml") << "the name without its folder";
    EXPECT_EQ(raw().text("SELECT sha256 FROM receipt_drafts WHERE id=" + added[0]["id"].dump()).size(), 64u);

    // The program closes and starts again, holding nothing of the last run.
    state_ = std::make_unique<expenses::CommandState>();
    restart();
    // Whole objects are compared, added_at included, so the time a draft was added has to come
    // back from the file and may not be taken anew while listing.
    EXPECT_EQ(ok_json("list_drafts"), added);
}

TEST_F(DraftTest, EveryRefusedFileIsNamedAndNoneOfTheFilesIsKept) {
    // The signature is right and the length is 16 bytes over 25 MB, so the size is the one thing
    // to refuse.
    const std::string huge = kPng + std::string(25 * 1024 * 1024, 'x');
    struct Case {
        std::string args;
        std::string error;
    };
    // This valid file stands before the refused one in the first two cases. Storing file by file
    // with no way back would leave one draft behind, and the count of 0 after each case would
    // catch it.
    const std::string good = file_json("good.png", kPng);
    // "/tmp/" has nothing after its last slash and its data is valid base64, so the name alone is
    // at fault. A missing key and an element that is no object get the same text. An empty array
    // is an error, unlike a missing files key, which opens the dialog.
    const Case cases[] = {
        {R"({"files":[)" + good + "," + file_json("notes.txt", "just words") + "]}",
         "notes.txt is not a receipt image, PDF or e-invoice"},
        {R"({"files":[)" + good + "," + file_json("empty.jpg", "") + "]}", "Receipt is empty: empty.jpg"},
        {R"({"files":[)" + file_json("huge.png", huge) + "]}", "Receipt is larger than 25 MB: huge.png"},
        {R"({"files":[{"name":"a.jpg","data_base64":"%%"}]})", "Receipt data is not valid base64: a.jpg"},
        {R"({"files":[{"name":"/tmp/","data_base64":"AAAA"}]})", "A receipt needs a file name"},
        {R"({"files":[{"name":"a.jpg"}]})",
         "invalid args `files` for command `add_drafts`: each file needs a name and data_base64"},
        {R"({"files":["a.jpg"]})",
         "invalid args `files` for command `add_drafts`: each file needs a name and data_base64"},
        {R"({"files":{}})", "invalid args `files` for command `add_drafts`: expected an array"},
        {R"({"files":[]})", "invalid args `files` for command `add_drafts`: no file was given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(err("add_drafts", c.args), c.error);
        EXPECT_EQ(drafts(), 0);
    }
}

TEST_F(DraftTest, TheOpenDialogPicksSeveralFilesOrIsCancelled) {
    // The dialog has no answer set yet, which stands for a cancel: the command answers null, not
    // an error. It still counts as an ask, hence the two entries in `asked` further down.
    EXPECT_EQ(ok("add_drafts", "{}"), "null");
    const std::string a = dir_.file("a.png"), b = dir_.file("b.xml");
    write_file(a, kPng);
    write_file(b, kInvoice);
    open_dialog_.answer = a;
    open_dialog_.also = {b};
    const auto added = ok_json("add_drafts", "{}");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]["file_name"], "a.png");
    EXPECT_EQ(added[1]["file_name"], "b.xml");
    EXPECT_EQ(open_dialog_.asked, (std::vector{expenses::OpenKind::scan, expenses::OpenKind::scan}));

    const std::string missing = dir_.file("gone.png");
    // a.png is still the first answer and can be read; only the second file is missing. The whole
    // pick is refused, so the count stays at 2 and does not go to 3. The text after the colon is
    // left open, as its wording may differ between systems.
    open_dialog_.also = {missing};
    const std::string refusal = err("add_drafts", "{}");
    EXPECT_TRUE(refusal.starts_with("Cannot read the receipt gone.png: ")) << refusal;
    EXPECT_EQ(drafts(), 2);
}

#ifndef _WIN32
TEST_F(DraftTest, AScanKeepsWhatItFoundOrItsRefusal) {
    const std::int64_t invoice = add_one("invoice.xml", kInvoice);
    // The signature is enough for the file to be accepted as a draft; reading the picture fails
    // only at the scan.
    const std::int64_t broken = add_one("broken.jpg", kBrokenJpeg);

    const auto scanned = ok_json("scan_draft", id_args(invoice));
    EXPECT_EQ(scanned["scanned"], true);
    EXPECT_EQ(scanned["fields"],
              ordered_json::parse(
                  R"({"expense_date":"2024-05-06","amount":12.34,"vendor":"Acme GmbH","currency":"EUR","tax":[]})"));
    EXPECT_EQ(scanned["confidence"]["amount"], 1);
    EXPECT_EQ(scanned["source"], "e-invoice");
    EXPECT_EQ(scanned["error"], nullptr);
    EXPECT_FALSE(scanned.contains("text")) << "the text stays in the file";

    // A file that cannot be read is an answer, not a failed command: ok_json has to succeed, and
    // the refusal sits in `error` with `scanned` left false. An unknown id, at the end of the
    // test, is a failed command.
    const auto failed = ok_json("scan_draft", id_args(broken));
    EXPECT_EQ(failed["scanned"], false);
    EXPECT_EQ(failed["fields"], nullptr);
    EXPECT_EQ(failed["error"], "Cannot read the picture broken.jpg: it cannot be read as a picture");

    restart();
    const auto list = ok_json("list_drafts");
    EXPECT_EQ(list[0], scanned);
    EXPECT_EQ(list[1], failed);
    EXPECT_EQ(err("scan_draft", id_args(99)), "There is no draft with id 99");
}

// The expense, its details, the file as its receipt with the scan's text, and the draft gone.
TEST_F(DraftTest, SavingADraftMakesTheExpenseWithItsReceiptAndText) {
    const std::int64_t id = add_one("invoice.xml", kInvoice);
    ok("scan_draft", id_args(id));
    // Read now, because the save deletes the draft and its text with it; this copy is compared
    // with what the receipt keeps.
    const std::string text = raw().text("SELECT text FROM receipt_drafts");
    // The id 5 sent along is ignored, and the new file's first id, 1, is answered. The tax line
    // has to add up to the amount: 10.37 + 1.97 = 12.34.
    const std::string expense =
        ok("save_draft",
           save_args(id, R"("expense":{"id":5,"expense_date":"2024-05-06","vendor":"Acme GmbH","amount":12.34},)"
                         R"("details":{"tax":[{"rate":19,"net":10.37,"tax":1.97}]})"));
    EXPECT_EQ(expense, "1") << "always a new expense";
    EXPECT_EQ(ok_json("get_expense", R"({"id":1})")["vendor"], "Acme GmbH");
    EXPECT_EQ(ok_json("get_expense_details", R"({"id":1})")["tax"][0]["net"], 10.37);
    const auto stored = ok_json("list_receipts", R"({"expense_id":1})");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["file_name"], "invoice.xml");
    EXPECT_EQ(raw().text("SELECT data FROM receipts"), kInvoice);
    EXPECT_EQ(raw().text("SELECT text FROM receipt_texts WHERE receipt_id=" + stored[0]["id"].dump()), text);
    EXPECT_EQ(drafts(), 0);
    EXPECT_EQ(ok("receipt_marks"), "[1]");
}
#endif

TEST_F(DraftTest, ADraftNeverScannedIsSavedByHandWithoutText) {
    const std::int64_t id = add_one("b.png", kPng);
    EXPECT_EQ(ok("save_draft", save_args(id, R"("expense":{"vendor":"By hand","amount":3})")), "1");
    EXPECT_EQ(receipts(), 1);
    EXPECT_EQ(raw().integer("SELECT count(*) FROM receipt_texts"), 0);
    EXPECT_EQ(drafts(), 0);
}

TEST_F(DraftTest, ARefusedSaveStoresNothingAndKeepsTheDraft) {
    const std::int64_t id = add_one("b.png", kPng);
    struct Case {
        std::string args;
        std::string error;
    };
    // In the second case 100 + 18.99 makes 118.99, one cent short of 119. In the third, id + 1
    // lies past the only draft, so nothing has that id.
    const Case cases[] = {
        {save_args(id, R"("expense":{"amount":0})"), "Enter an amount greater than 0"},
        {save_args(id, R"("expense":{"amount":119},"details":{"tax":[{"rate":19,"net":100,"tax":18.99}]})"),
         "The tax lines add up to 118.99, not to the amount 119.00"},
        {save_args(id + 1, R"("expense":{"amount":5})"), "There is no draft with id " + std::to_string(id + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(err("save_draft", c.args), c.error);
        EXPECT_EQ(expense_count(), 0);
        EXPECT_EQ(receipts(), 0);
        EXPECT_EQ(drafts(), 1);
    }
    // A write that fails after the expense went in takes the expense back with it.
    raw().exec("CREATE TRIGGER refuse BEFORE INSERT ON receipts BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    // RAISE(ABORT) undoes only the statement that fired it, here the receipt's insert. The expense
    // written before it disappears only because the whole save is one transaction that is rolled
    // back.
    EXPECT_EQ(err("save_draft", save_args(id, R"("expense":{"amount":5})")), "disk says no");
    EXPECT_EQ(expense_count(), 0);
    EXPECT_EQ(drafts(), 1);
}

TEST_F(DraftTest, DiscardingADraftDropsItAndItsPicture) {
    const std::int64_t keep = add_one("a.png", kPng);
    // Both drafts hold the same bytes, so equal files make separate drafts, and the discard has to
    // go by id and not by content.
    const std::int64_t drop = add_one("b.png", kPng);
    EXPECT_EQ(ok("discard_draft", id_args(drop)), "null");
    EXPECT_EQ(ok("discard_draft", id_args(drop)), "null") << "gone already: nothing to do";
    const auto list = ok_json("list_drafts");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], keep);
    EXPECT_EQ(err("scan_draft", id_args(drop)), "There is no draft with id " + std::to_string(drop));
}
