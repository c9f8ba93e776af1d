// Receipts: add_receipt (a dropped file's bytes or the open dialog), list_receipts, delete_receipt,
// receipt_marks, what a file's bytes say it is, and a deleted expense's receipts coming back with
// its undo.

#include "text/base64.hpp"
#include "commands/receipts.hpp"
#include "fixture.hpp"
#include "files/media_type.hpp"

#include <cerrno>
#include <string>

using namespace test;
using namespace std::string_literals;

namespace {

// The s suffix matters: the literal holds NUL bytes after the eight-byte signature, and a string
// built from a plain literal would stop at the first of them. With it the value is 16 bytes long.
const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
const std::string kPdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

// Saves one expense before each test, so a receipt has something to hang on; a test that needs a
// second owner saves its own.
class ReceiptTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // Runs after the base class has set itself up, and keeps the new id, which nearly all the
        // JSON arguments below are built from.
        expense_ = save({{"expense_date", "2024-03-05"}, {"vendor", "Acme"}, {"amount", 12.5}});
    }

    // Builds the arguments with the JSON library so that backslashes and quotes in a name are
    // escaped. The bytes travel as base64 because a JSON string must be valid UTF-8, which a PNG's
    // first byte 0x89 already breaks.
    std::string args(std::int64_t expense_id, std::string_view name, std::string_view bytes) {
        return ordered_json{{"expense_id", expense_id}, {"name", std::string(name)}, {"data_base64", base64(bytes)}}.dump();
    }
    // Goes through the real command and expects it to succeed; the answer is the stored receipt's
    // description, which later checks compare whole.
    ordered_json attach(std::string_view name, std::string_view bytes) {
        return ok_json("add_receipt", args(expense_, name, bytes));
    }
    // Counts in the table itself rather than by list_receipts, so a command that answers well but
    // stores wrongly is still caught.
    std::int64_t receipt_rows() { return raw().integer("SELECT count(*) FROM receipts"); }

    std::int64_t expense_ = 0;
};

}  // namespace

TEST(ReceiptMediaType, IsReadFromTheBytesNotTheName) {
    struct Case {
        // A std::string and not a C string, since many cases contain NUL bytes that belong to the
        // signature.
        std::string bytes;
        const char* type;
    };
    // An ftyp box starts with its own size, big-endian and written here in octal: \030 is 24, that
    // is 4 for the size, 4 for "ftyp", 4 for the major brand, 4 for the version and two compatible
    // brands of 4. The near miss with \040 claims 32 bytes while only 24 are there, so its heic
    // brand does not count.
    const Case cases[] = {
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
        {"\xFF\xD8\xFF"s, "image/jpeg"},
        {kPng, "image/png"},
        {"GIF87a\x01\0"s, "image/gif"},
        {"GIF89a\x01\0"s, "image/gif"},
        {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
        {kPdf, "application/pdf"},
        // HEIF by its ftyp box's brands, major or compatible: a phone's HEVC photo, else any HEIF image.
        {"\0\0\0\030ftypheic\0\0\0\0mif1heic"s, "image/heic"},
        {"\0\0\0\030ftypmif1\0\0\0\0mif1heix"s, "image/heic"},
        {"\0\0\0\024ftypmsf1\0\0\0\0msf1"s, "image/heif"},
        {"\0\0\0\030ftypavif\0\0\0\0mif1miaf"s, "image/heif"},
        // Near misses: a signature cut short or another RIFF form is not the type.
        {"\xFF\xD8"s, "application/octet-stream"},
        {"\x89PNG\r\n"s, "application/octet-stream"},
        {"GIF88a"s, "application/octet-stream"},
        {"RIFF\x24\0\0\0WAVEfmt "s, "application/octet-stream"},
        {"RIFF\0\0\0\0WEB"s, "application/octet-stream"},
        {"%PDF1.4"s, "application/octet-stream"},
        // A video's ftyp (ISO/MP4 brands), or a box whose size runs past the bytes, is no HEIF.
        {"\0\0\0\030ftypisom\0\0\0\0isommp41"s, "application/octet-stream"},
        {"\0\0\0\040ftypheic\0\0\0\0mif1heic"s, "application/octet-stream"},
        {"\0\0\0\020ftypqt  \0\0\0\0"s, "application/octet-stream"},
        {" %PDF-1.4"s, "application/octet-stream"},
        {"date,amount\n"s, "application/octet-stream"},
        {""s, "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(expenses::sniff_media_type(c.bytes), c.type) << c.bytes;
}

// Empty text is valid and gives empty bytes, an answer distinct from nullopt, which means the text
// is not base64.
TEST(ReceiptBase64, DecodesStandardTextAndRefusesAnythingElse) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    // Each digit carries 6 bits. "YWI" has 18, enough for two bytes, and "YQ" has 12, enough for
    // one, so both decode without padding; a lone "Y" has 6 and cannot fill a byte. Padding may be
    // missing altogether, but when it is there its length must be right: "YQ=" and "YQ===" both
    // fail.
    const Case cases[] = {
        {"", ""},
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YWI", "ab"},  // padding left out
        {"YQ", "a"},
        {"YW\r\nJj", "abc"},  // wrapped lines
        {"+/+/", "\xFB\xFF\xBF"},
        {"Y", std::nullopt},  // one digit holds no byte
        {"YQ=", std::nullopt},
        {"YQ===", std::nullopt},
        {"YQ==YQ==", std::nullopt},  // text after the padding
        {"=", std::nullopt},
        {"YW-j", std::nullopt},  // the URL alphabet is not this one
        {"YW_j", std::nullopt},
        {"data:image/png;base64,YWJj", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(expenses::decode_base64(c.text), c.bytes) << c.text;
}

TEST_F(ReceiptTest, ADroppedFileIsStoredAndAnsweredWithoutItsBytes) {
    const auto receipt = attach("scan.png", "abc");
    // Compares the keys with their order, so a field added to the answer, the file's data above
    // all, fails here.
    EXPECT_EQ(keys_of(receipt), (std::vector<std::string>{"id", "expense_id", "file_name", "media_type", "size",
                                                           "sha256", "added_at"}));
    EXPECT_EQ(receipt["id"], 1);
    EXPECT_EQ(receipt["expense_id"], expense_);
    EXPECT_EQ(receipt["file_name"], "scan.png");
    EXPECT_EQ(receipt["media_type"], "application/octet-stream") << "the name says png, the bytes do not";
    EXPECT_EQ(receipt["size"], 3);
    // The well-known SHA-256 of the three bytes "abc", so the hash is checked against a value that
    // does not come from the code under test.
    EXPECT_EQ(receipt["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(receipt["added_at"], raw().text("SELECT added_at FROM receipts"));
    // 61, 62 and 63 are the hex codes of a, b and c: the column holds the decoded bytes, not the
    // base64 text.
    EXPECT_EQ(raw().text("SELECT hex(data) FROM receipts"), "616263");

    // The path mixes both separators, and the name starts after the last of either. The bytes are
    // a PNG under a .jpg name, so the type again comes from the content.
    const auto png = attach("C:\\Users\\me\\Photos/till.jpg", kPng);
    EXPECT_EQ(png["file_name"], "till.jpg") << "only the file's own name is kept";
    EXPECT_EQ(png["media_type"], "image/png");
    EXPECT_EQ(png["size"], kPng.size());
    // The list answers the very objects that add_receipt answered, in the order they were added.
    EXPECT_EQ(ok_json("list_receipts", R"({"expense_id":)" + std::to_string(expense_) + "}"),
              ordered_json::array({receipt, png}));
}

TEST_F(ReceiptTest, TheSameBytesTwiceOnOneExpenseAreStoredOnce) {
    const auto first = attach("first.pdf", kPdf);
    // The whole answer is compared, so the second call must give back the first one's id, name and
    // added_at and not merely skip the insert.
    EXPECT_EQ(attach("again.pdf", kPdf), first) << "the receipt already there, first name and all";
    EXPECT_EQ(receipt_rows(), 1);

    // Bytes are matched within one expense and not across the table, so deleting one expense's
    // receipt cannot take another's away.
    const auto other = save({{"amount", 1}});
    const auto elsewhere = ok_json("add_receipt", args(other, "first.pdf", kPdf));
    EXPECT_NE(elsewhere["id"], first["id"]) << "another expense keeps its own copy";
    EXPECT_EQ(receipt_rows(), 2);
}

TEST_F(ReceiptTest, BadInputIsRefusedWithItsReasonAndStoresNothing) {
    const std::string kArgs = "invalid args `";
    const std::string id = std::to_string(expense_);
    struct Case {
        std::string args;
        std::string error;
    };
    // Each case has one thing wrong and the rest valid, so the message can come from that check
    // alone. "dir/" has nothing after its last slash and therefore no file name. With either name
    // or data_base64 present the call counts as sent data, and the missing half is an error rather
    // than a reason to ask the user.
    const Case cases[] = {
        {args(999, "a.png", kPng), "Cannot attach the receipt: there is no expense with id 999"},
        {args(expense_, "a.png", ""), "Receipt is empty: a.png"},
        {R"({"expense_id":)" + id + R"(,"name":"a.png","data_base64":"iVBO*w0K"})",
         "Receipt data is not valid base64: a.png"},
        {R"({"expense_id":)" + id + R"(,"name":"dir/","data_base64":"YWJj"})", "A receipt needs a file name"},
        {R"({"expense_id":)" + id + R"(,"data_base64":"YWJj"})",
         "invalid args `name` for command `add_receipt`: command add_receipt missing required key name"},
        {R"({"expense_id":)" + id + R"(,"name":"a.png"})",
         "invalid args `data_base64` for command `add_receipt`: command add_receipt missing required key "
         "data_base64"},
        {R"({"expense_id":)" + id + R"(,"name":"a.png","data_base64":[1]})",
         "invalid args `data_base64` for command `add_receipt`: invalid type: sequence, expected a string"},
        {R"({"name":"a.png","data_base64":"YWJj"})",
         "invalid args `expense_id` for command `add_receipt`: command add_receipt missing required key expense_id"},
    };
    for (const auto& c : cases) EXPECT_EQ(err("add_receipt", c.args), c.error) << c.args;
    // Checked once after all the cases: a single row would mean that some refusal came after its
    // insert.
    EXPECT_EQ(receipt_rows(), 0);
    EXPECT_EQ(open_dialog_.shown, 0) << "data sent, or meant to be, never opens the dialog";
}

TEST_F(ReceiptTest, AFileOverTwentyFiveMegabytesIsRefusedWithTheLimitNamed) {
    // Takes the limit from the code's own constant, so the two sides of the boundary stay exact if
    // it is changed; the message further down spells out 25 MB and would have to change with it.
    std::string bytes(expenses::kMaxReceiptBytes, 'x');
    // Exactly the limit is kept, by either way in; one byte more is refused.
    write_file(dir_.file("limit.pdf"), bytes);
    open_dialog_.answer = dir_.file("limit.pdf");
    // With neither name nor data in the arguments the command takes the file from the open dialog,
    // whose answer was set just above.
    EXPECT_EQ(ok_json("add_receipt", R"({"expense_id":)" + std::to_string(expense_) + "}")["size"],
              expenses::kMaxReceiptBytes);

    bytes.push_back('y');
    write_file(dir_.file("big photo.jpg"), bytes);
    open_dialog_.answer = dir_.file("big photo.jpg");
    EXPECT_EQ(err("add_receipt", R"({"expense_id":)" + std::to_string(expense_) + "}"),
              "Receipt is larger than 25 MB: big photo.jpg");
    // The same bytes sent as data meet the same limit and wording as a file picked in the dialog.
    EXPECT_EQ(err("add_receipt", args(expense_, "dropped.jpg", bytes)), "Receipt is larger than 25 MB: dropped.jpg");
    // The one row is the file of exactly the limit; neither refused file left anything behind.
    EXPECT_EQ(receipt_rows(), 1);
}

TEST_F(ReceiptTest, TheOpenDialogAsksForImagesAndPdfAndMayBeCancelled) {
    const std::string id_args = R"({"expense_id":)" + std::to_string(expense_) + "}";
    // No answer has been set, which stands for a cancelled dialog: the command answers null and
    // not an error.
    EXPECT_EQ(ok("add_receipt", id_args), "null");
    EXPECT_EQ(open_dialog_.asked, std::vector<expenses::OpenKind>{expenses::OpenKind::receipt});

    // A name outside ASCII with an upper-case extension must open from disk and come back letter
    // for letter.
    write_file(dir_.file("Quittung ü.PDF"), kPdf);
    open_dialog_.answer = dir_.file("Quittung ü.PDF");
    const auto receipt = ok_json("add_receipt", id_args);
    EXPECT_EQ(receipt["file_name"], "Quittung ü.PDF");
    EXPECT_EQ(receipt["media_type"], "application/pdf");

    open_dialog_.answer = dir_.file("gone.png");
    // The message gives the bare file name without its folder, followed by the system's own text
    // for a missing file.
    EXPECT_EQ(err("add_receipt", id_args), "Cannot read the receipt gone.png: " + expenses::os_error_text(ENOENT));
    // The dialog is asked before the expense is looked up: an unknown one is still refused by name.
    open_dialog_.answer = dir_.file("Quittung ü.PDF");
    // The dialog's answer was put back to a readable file first, so that the unknown id is the one
    // thing wrong.
    EXPECT_EQ(err("add_receipt", R"({"expense_id":404})"), "Cannot attach the receipt: there is no expense with id 404");
}

TEST_F(ReceiptTest, ListsMarksAndDeletesByReceipt) {
    const auto other = save({{"amount", 2}});
    const auto a = attach("a.png", kPng);
    const auto b = ok_json("add_receipt", args(other, "b.pdf", kPdf));
    const auto c = attach("c.pdf", kPdf);
    // The first expense has two receipts and still appears once: the marks are expense ids, not
    // receipt ids.
    EXPECT_EQ(ok("receipt_marks"), "[" + std::to_string(expense_) + "," + std::to_string(other) + "]");
    EXPECT_EQ(ok_json("list_receipts", R"({"expense_id":)" + std::to_string(expense_) + "}"),
              ordered_json::array({a, c}))
        << "oldest first";
    // An unknown expense is treated like one without receipts, unlike in add_receipt, where it is
    // an error.
    EXPECT_EQ(ok("list_receipts", R"({"expense_id":12345})"), "[]");

    EXPECT_EQ(ok("delete_receipt", R"({"id":)" + b["id"].dump() + "}"), "null");
    EXPECT_EQ(ok("delete_receipt", R"({"id":)" + b["id"].dump() + "}"), "null") << "already gone is no error";
    // The other expense lost its only receipt and with it its mark.
    EXPECT_EQ(ok("receipt_marks"), "[" + std::to_string(expense_) + "]");
    EXPECT_EQ(err("delete_receipt", "{}"),
              "invalid args `id` for command `delete_receipt`: command delete_receipt missing required key id");
    // An id sent as text is refused and not converted, even though "1" reads as a number.
    EXPECT_EQ(err("list_receipts", R"({"expense_id":"1"})"),
              "invalid args `expense_id` for command `list_receipts`: invalid type: string, expected i64");
}

// The undo of a delete puts back what get_expense answered; the receipts come back with it, same
// ids, same bytes, while the answers of both commands stay as they were.
TEST_F(ReceiptTest, DeletingAnExpenseTakesItsReceiptsAndItsUndoBringsThemBack) {
    // A second expense with a receipt of its own, to show that neither the delete nor the undo
    // touches a neighbour.
    const auto kept = save({{"amount", 3}});
    const auto kept_receipt = ok_json("add_receipt", args(kept, "kept.png", kPng));
    const auto a = attach("a.png", kPng);
    const auto b = attach("b.pdf", kPdf);
    const std::string list_args = R"({"expense_id":)" + std::to_string(expense_) + "}";
    // Must be fetched before the delete, since this record is what the undo sends back. It says
    // nothing to the caller about receipts, which the database holds by itself.
    const std::string record = ok("get_expense", R"({"id":)" + std::to_string(expense_) + "}");

    EXPECT_EQ(ok("delete_expense", R"({"id":)" + std::to_string(expense_) + "}"), "null");
    EXPECT_EQ(ok("list_receipts", list_args), "[]");
    EXPECT_EQ(ok("receipt_marks"), "[" + std::to_string(kept) + "]");
    // The two receipts were moved aside rather than destroyed; the neighbour's is not among them.
    EXPECT_EQ(raw().integer("SELECT count(*) FROM deleted_receipts"), 2);

    EXPECT_EQ(ok("restore_expense", R"({"expense":)" + record + "}"), std::to_string(expense_));
    // Comparing with the first answers covers ids, names, hashes and added_at at once.
    EXPECT_EQ(ok_json("list_receipts", list_args), ordered_json::array({a, b}));
    EXPECT_EQ(raw().text("SELECT sha256 FROM receipts WHERE id=" + b["id"].dump()), b["sha256"]);
    EXPECT_EQ(raw().integer("SELECT length(data) FROM receipts WHERE id=" + b["id"].dump()), kPdf.size());
    EXPECT_EQ(raw().integer("SELECT count(*) FROM deleted_receipts"), 0) << "nothing left to hold";
    EXPECT_EQ(ok_json("list_receipts", R"({"expense_id":)" + std::to_string(kept) + "}"),
              ordered_json::array({kept_receipt}));
}

TEST_F(ReceiptTest, AFailedDeleteOrRestoreMovesNoReceipt) {
    attach("a.png", kPng);
    const std::string record = ok("get_expense", R"({"id":)" + std::to_string(expense_) + "}");
    ok("delete_expense", R"({"id":)" + std::to_string(expense_) + "}");
    // Another program took the id meanwhile: the restore is refused and the receipt stays held.
    raw().exec("INSERT INTO expenses (id, amount) VALUES (" + std::to_string(expense_) + ", 1)");
    // The refusal protects the row that now has this id from being overwritten.
    EXPECT_EQ(err("restore_expense", R"({"expense":)" + record + "}"),
              "Cannot restore the expense: id " + std::to_string(expense_) + " is already taken");
    // The new row with the same id must not inherit the old expense's receipt.
    EXPECT_EQ(receipt_rows(), 0);
    EXPECT_EQ(raw().integer("SELECT count(*) FROM deleted_receipts"), 1);

    // A delete that fails halfway (the expense row cannot go) leaves its receipts where they were.
    raw().exec("CREATE TRIGGER keep BEFORE DELETE ON expenses BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // Goes to the row the other program inserted, which now carries this id, while a.png is still
    // held from the first delete.
    attach("b.png", kPng);
    EXPECT_EQ(err("delete_expense", R"({"id":)" + std::to_string(expense_) + "}"), "kept");
    EXPECT_EQ(receipt_rows(), 1);
    // The one held row is a.png. Had the failed delete kept its half-done move, b.png would be
    // here too, making two, and the receipts table would be empty.
    EXPECT_EQ(raw().integer("SELECT count(*) FROM deleted_receipts"), 1);
}
