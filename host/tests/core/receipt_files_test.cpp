// open_receipt and export_bundle: receipts written out for the viewer and for the accountant's
// ZIP, names safe on every file system, and the ZIP read back with libzip: its expenses.csv the
// very export, beside the expenses with their original amounts and one line per tax line.

#include "fixture.hpp"

#include "os_text.hpp"

#include "commands/receipt_files.hpp"
#include "files/safe_file_name.hpp"

#include <zip.h>

#include <cstring>
#include <filesystem>

using namespace test;
namespace fs = std::filesystem;

namespace {

// Gives two lower-case digits per byte, the form that SQLite's X'...' blob literal reads.
std::string hex_of(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: where char is signed, 0xFF would be -1, and shifting it would
    // index before the digits. As unsigned it gives 15 and 15, "ff".
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

// Quotes a text for SQL by doubling its single quotes: O'Hara becomes 'O''Hara'.
std::string sql_text(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out + "'";
}

// Receipts go in as the form's commands store them: the bytes and what was found from them.
std::int64_t add_receipt(RawDb& db, std::int64_t expense_id, const std::string& name, const std::string& type,
                         const std::string& bytes) {
    // Writes the row directly, so a test can pair a name, a type and bytes that add_receipt would
    // not have put together. The sha256 column gets the hex of the bytes themselves, which still
    // differs whenever the bytes do.
    db.exec("INSERT INTO receipts (expense_id, file_name, media_type, size, sha256, data) VALUES (" +
            std::to_string(expense_id) + "," + sql_text(name) + "," + sql_text(type) + "," +
            std::to_string(bytes.size()) + ",'" + hex_of(bytes) + "',X'" + hex_of(bytes) + "')");
    // SQLite keeps this value per connection, so it must be asked on the same db that did the
    // insert.
    return db.integer("SELECT last_insert_rowid()");
}

// These samples begin with their format's signature and go on as plain text: enough to tell the
// files apart and compare them byte for byte, but not whole images or documents.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg bytes";
const std::string kPng = "\x89PNG\r\n\x1A\npng bytes";
const std::string kPdf = "%PDF-1.7\nsome pdf\n%%EOF\n";

// The defaulted comparison lets a test check a whole archive, order included, against a list of
// expected entries.
struct ZipEntry {
    std::string name;  // as marked: a name not flagged UTF-8 would come back re-read from CP437
    std::string bytes;
    bool stored = false;
    bool operator==(const ZipEntry&) const = default;
};

// Reads the archive with libzip into memory in the order of its directory, so tests can check the
// order as well as the content.
std::vector<ZipEntry> read_zip(const std::string& path) {
    int code = 0;
    // ZIP_CHECKCONS asks libzip for extra consistency checks on opening, so an archive whose
    // headers disagree fails here instead of passing as readable.
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        // Records the failure and goes on with an empty list, since a fatal assertion cannot be
        // used in a function that returns a value.
        ADD_FAILURE() << "not a ZIP: " << path << " (" << code << ")";
        return {};
    }
    std::vector<ZipEntry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        // ZIP_FL_ENC_STRICT takes the name as the ZIP's flags declare it, without guessing. "Café"
        // written without the UTF-8 flag would come back garbled and fail the comparison.
        ZipEntry entry{zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT), {},
                       st.comp_method == ZIP_CM_STORE};
        if (zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0)) {
            char buffer[8192];
            zip_int64_t n;
            // zip_fread gives 0 at the end and -1 on an error, and both end the loop; after an
            // error the bytes are short and the caller's comparison shows it.
            while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
                entry.bytes.append(buffer, static_cast<std::size_t>(n));
            zip_fclose(file);
        }
        entries.push_back(std::move(entry));
    }
    // Closes the archive without trying to write anything back, which suits one opened for
    // reading.
    zip_discard(zip);
    return entries;
}

// A missing entry gives a text with its name, so the failed comparison says which file was not
// there.
std::string entry_bytes(const std::vector<ZipEntry>& entries, const std::string& name) {
    for (const auto& e : entries) {
        if (e.name == name) return e.bytes;
    }
    return "<no entry " + name + ">";
}

const std::string kDetailedHeader =
    "Date,Category,Vendor,Amount,Payment Method,Notes,Original Amount,Original Currency,Exchange Rate\r\n";
const std::string kTaxHeader = "Date,Vendor,Category,Rate,Net,Tax,Deductible Tax\r\n";

class ReceiptFilesTest : public CoreTest {
protected:
    // Runs export_bundle into the test's folder and reads the result back; the command must answer
    // the path that the dialog gave.
    std::vector<ZipEntry> bundle() {
        const std::string out = dir_.file("bundle.zip");
        dialog_.answer = out;
        EXPECT_EQ(ok_json("export_bundle"), ordered_json(out));
        // Left set, the answer would also serve the next command that asks for a place to save;
        // without one the dialog counts as cancelled.
        dialog_.answer.reset();
        return read_zip(out);
    }
};

}  // namespace

TEST(SafeFileName, EveryFileSystemTakesTheName) {
    const std::string long_stem(200, 'a');
    // Built from two-byte letters so that a cut at a fixed byte count can fall in the middle of a
    // letter.
    const std::string long_greek = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\xCE\xB1";  // α, two bytes each
        return s;
    }();
    // The limit is 120 bytes with the extension kept. ".jpeg" leaves 115 for the stem: Greek
    // letters alone fill 114, a leading x makes it exactly 115, and "xx" has room for 112 more,
    // because a letter is dropped whole rather than split. A broken byte becomes one underscore
    // each, while the two bytes of a valid control character become one. Windows device names are
    // caught in any case and with any extension, but not as part of a longer word such as CONSOLE.
    const std::pair<std::string, std::string> cases[] = {
        {"receipt.pdf", "receipt.pdf"},
        {"Quittung für Café.jpg", "Quittung für Café.jpg"},
        {"東京 領収書.png", "東京 領収書.png"},
        {"a<b>c:d\"e/f\\g|h?i*j.pdf", "a_b_c_d_e_f_g_h_i_j.pdf"},
        {std::string("tab\there\nline\x7F\0", 15) + ".pdf", "tab_here_line__.pdf"},
        {"bad \xFF\xFE utf8.pdf", "bad __ utf8.pdf"},
        {"\xC2\x85next line.pdf", "_next line.pdf"},
        {"trailing dots... ", "trailing dots"},
        {"  .hidden.pdf", "hidden.pdf"},
        {"...", "_"},
        {"", "_"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"Nul .pdf", "_Nul .pdf"},
        {"COM1.jpg", "_COM1.jpg"},
        {"lpt9", "_lpt9"},
        {"COM\xC2\xB9.pdf", "_COM\xC2\xB9.pdf"},
        {"CONOUT$", "_CONOUT$"},
        {"COM0.pdf", "COM0.pdf"},
        {"CONSOLE.pdf", "CONSOLE.pdf"},
        {"AUX_2024.pdf", "AUX_2024.pdf"},
        {long_stem + ".pdf", std::string(116, 'a') + ".pdf"},
        {long_stem + ". .pdf", std::string(116, 'a') + ".pdf"},
        {long_greek + ".jpeg", long_greek.substr(0, 114) + ".jpeg"},
        {"x" + long_greek + ".jpeg", "x" + long_greek.substr(0, 114) + ".jpeg"},
        {"xx" + long_greek + ".jpeg", "xx" + long_greek.substr(0, 112) + ".jpeg"},
        {long_stem, std::string(120, 'a')},
    };
    for (const auto& [name, safe] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(expenses::safe_file_name(name), safe);
        // The limit counts bytes and not letters, so it is checked on the UTF-8 size.
        EXPECT_LE(expenses::safe_file_name(name).size(), expenses::kMaxSafeNameBytes);
    }
}

// Builds on the safe name and makes sure that the extension tells the viewer's system what the
// bytes are.
TEST(SafeFileName, ReceiptNamesGetAnExtensionThatFitsTheirType) {
    // A fitting extension is kept as written, in either case and in either JPEG spelling. A wrong
    // one is not replaced but followed by the right one: photo.png holding a JPEG becomes
    // photo.png.jpg. Bytes of unknown type keep whatever extension they have and get .bin when
    // there is none. A name with nothing usable in it becomes "receipt" here, not the bare
    // underscore of safe_file_name.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // {stored name, media type, file name}
        {"scan.pdf", "application/pdf", "scan.pdf"},
        {"scan.PDF", "application/pdf", "scan.PDF"},
        {"photo.jpeg", "image/jpeg", "photo.jpeg"},
        {"photo.JPG", "image/jpeg", "photo.JPG"},
        {"photo.png", "image/jpeg", "photo.png.jpg"},
        {"invoice", "application/pdf", "invoice.pdf"},
        {"shot.webp", "image/webp", "shot.webp"},
        {"anim", "image/gif", "anim.gif"},
        {"notes.txt", "application/octet-stream", "notes.txt"},
        {"notes", "application/octet-stream", "notes.bin"},
        {"", "image/png", "receipt.png"},
        {" . ", "application/pdf", "receipt.pdf"},
        {"con", "image/png", "_con.png"},
        {"a/b\\c.pdf", "application/pdf", "a_b_c.pdf"},
    };
    for (const auto& [name, type, file] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(expenses::receipt_file_name(name, type), file);
    }
}

TEST(SafeFileName, AccountantNamesKeepTheirNumberAndExtension) {
    const std::string long_vendor(300, 'v');
    // A long vendor is shortened, never the date, number or extension: of 120 bytes the date and
    // its underscore take 11 and "_12.pdf" takes 7, which leaves 102 for the vendor. An empty date
    // or vendor still keeps its underscore, so a vendor named CON ends up as "_CON_1.pdf" and is
    // no device name.
    const std::tuple<std::string, std::string, int, std::string, std::string> cases[] = {
        // {date, vendor, n, extension, name}
        {"2024-03-05", "Acme", 1, "pdf", "2024-03-05_Acme_1.pdf"},
        {"2024-03-05", "Rail, Ltd.", 2, "jpg", "2024-03-05_Rail, Ltd_2.jpg"},
        {"2024-03-05", "A/B: \"C\"", 1, "png", "2024-03-05_A_B_ _C__1.png"},
        {"2024-03-05", "Café 東京", 3, "webp", "2024-03-05_Café 東京_3.webp"},
        {"2024-03-05", "", 1, "pdf", "2024-03-05__1.pdf"},
        {"", "", 1, "pdf", "__1.pdf"},
        {"", "CON", 1, "pdf", "_CON_1.pdf"},
        {"", "...hidden", 1, "pdf", "_...hidden_1.pdf"},
        {"2024-03-05", long_vendor, 12, "pdf", "2024-03-05_" + std::string(120 - 11 - 7, 'v') + "_12.pdf"},
    };
    for (const auto& [date, vendor, n, extension, name] : cases) {
        SCOPED_TRACE(vendor);
        EXPECT_EQ(expenses::accountant_file_name(date, vendor, n, extension), name);
    }
}

TEST_F(ReceiptFilesTest, OpenWritesTheReceiptToTheProcessFolderAndHandsItToTheViewer) {
    const auto expense = save({{"amount", 5}, {"vendor", "Acme"}});
    auto db = raw();
    // Three megabytes of one letter with a different ending: a lost, repeated or unfinished part
    // changes the length or the tail.
    const std::string big = std::string(3 << 20, 'x') + "end";  // more than one read of the blob
    const auto pdf = add_receipt(db, expense, "Invoice: March", "application/pdf", big);
    const auto jpeg = add_receipt(db, expense, "photo.png", "image/jpeg", kJpeg);

    const auto path = ok_json("open_receipt", "{\"id\":" + std::to_string(pdf) + "}").get<std::string>();
    // The viewer must receive exactly the path that the command answered, and receive it once.
    ASSERT_EQ(viewer_.opened, std::vector<std::string>{path});
    // The colon is replaced and the missing extension added from the stored type.
    EXPECT_EQ(fs_path(path).filename(), fs_path("Invoice_ March.pdf"));
    EXPECT_EQ(read_file(path), big);
    const auto folder = state_->viewed_receipts().made();
    ASSERT_TRUE(folder.has_value());
    // Two levels up from the file: each receipt lies in a folder of its own inside the process
    // folder, so two receipts with the same name cannot overwrite each other.
    EXPECT_EQ(utf8_of(fs_path(path).parent_path().parent_path()), *folder);

    // Again: the same file, not a second copy; another receipt beside it in a folder of its own.
    EXPECT_EQ(ok_json("open_receipt", "{\"id\":" + std::to_string(pdf) + "}").get<std::string>(), path);
    const auto other = ok_json("open_receipt", "{\"id\":" + std::to_string(jpeg) + "}").get<std::string>();
    EXPECT_EQ(fs_path(other).filename(), fs_path("photo.png.jpg"));
    EXPECT_EQ(read_file(other), kJpeg);
    // Opening the same receipt again writes no second copy but still goes to the viewer, so the
    // three calls make three openings.
    EXPECT_EQ(viewer_.opened.size(), 3u);

    // The program ends: the folder goes with everything in it.
    services_.viewed_receipts = nullptr;
    // The services' pointer is cleared just before, so nothing refers to the state once it is
    // destroyed; its end is what has to remove the folder.
    state_.reset();
    EXPECT_FALSE(fs::exists(fs_path(*folder)));
}

TEST_F(ReceiptFilesTest, OpenRefusals) {
    const auto expense = save({{"amount", 5}});
    auto db = raw();
    const auto id = add_receipt(db, expense, "a.pdf", "application/pdf", kPdf);

    // An unknown id is refused before the viewer is called and before the folder is created.
    EXPECT_EQ(err("open_receipt", R"({"id":999})"), "There is no receipt with id 999");
    EXPECT_TRUE(viewer_.opened.empty());
    // Nothing is made for a receipt that is not there.
    EXPECT_FALSE(state_->viewed_receipts().made().has_value());

    viewer_.refusal = "No application is registered (os error 2)";
    // The viewer's own words reach the caller with nothing put before or after them.
    EXPECT_EQ(err("open_receipt", "{\"id\":" + std::to_string(id) + "}"), "No application is registered (os error 2)");

    // A desktop without a viewer is a case of its own, answered with an error rather than a call
    // through the null pointer.
    services_.desktop.viewer = nullptr;
    EXPECT_EQ(err("open_receipt", "{\"id\":" + std::to_string(id) + "}"), "no viewer is available to open files");
}

TEST_F(ReceiptFilesTest, BundleHoldsTheExportTheReceiptsAndTheirMap) {
    const auto acme =
        save({{"expense_date", "2024-03-05"}, {"vendor", "Acme"}, {"amount", 12.5}, {"category", "Office"}});
    // The comma, slash and quotes test two rules at once: the file name replaces what file systems
    // refuse, while the CSV keeps the vendor as typed and quotes it.
    const auto rail = save({{"expense_date", "2024-03-06"}, {"vendor", "Rail, Ltd / \"Nord\""}, {"amount", 40}});
    const auto cafe = save({{"expense_date", "2024-03-05"}, {"vendor", "Café 東京"}, {"amount", 3.2}});
    // Differs from "Acme" in case only, on the same day. The two file names would collide on a
    // file system that ignores case.
    const auto acme_again = save({{"expense_date", "2024-03-05"}, {"vendor", "ACME"}, {"amount", 1}});
    const auto gone = save({{"expense_date", "2024-01-01"}, {"vendor", "Gone"}, {"amount", 1}});
    save({{"expense_date", "2024-02-01"}, {"vendor", "No receipts"}, {"amount", 2}});
    auto db = raw();
    // The receipts are added out of their expenses' order, so the archive's order can come only
    // from sorting and not from the order of the inserts.
    add_receipt(db, acme, "scan.pdf", "application/pdf", kPdf);
    add_receipt(db, rail, "ticket.png", "image/png", kPng);
    add_receipt(db, acme, "photo", "image/jpeg", kJpeg);
    // The type is unknown, so the extension is taken from the stored name, in lower case: .heic.
    add_receipt(db, cafe, "bill.HEIC", "application/octet-stream", "heic bytes");
    add_receipt(db, acme_again, "x.pdf", "application/pdf", kPdf + "2");
    add_receipt(db, gone, "old.pdf", "application/pdf", kPdf + "3");
    // An expense deleted behind the receipts' back leaves nothing to file them under.
    db.exec("DELETE FROM expenses WHERE id=" + std::to_string(gone));

    const std::string out = dir_.file("bundle.zip");
    dialog_.answer = out;
    // The date is read before and after the command, and either is accepted, so a run across
    // midnight does not fail.
    const std::string before = today();
    EXPECT_EQ(ok_json("export_bundle"), ordered_json(out));
    const std::string after = today();
    ASSERT_EQ(dialog_.offered.size(), 1u);
    EXPECT_TRUE(dialog_.offered[0] == "expenses-for-accountant-" + before + ".zip" ||
                dialog_.offered[0] == "expenses-for-accountant-" + after + ".zip")
        << dialog_.offered[0];
    EXPECT_EQ(dialog_.offered_types, std::vector<std::string>{"ZIP *.zip"});

    const auto entries = read_zip(out);
    std::vector<std::pair<std::string, bool>> names;
    // The stored flag is checked beside the name: JPEG and PNG are already compressed, so
    // deflating them again would gain next to nothing.
    for (const auto& e : entries) names.emplace_back(e.name, e.stored);
    // Newest expense first, as the export; an expense's receipts numbered from 1 in the order added;
    // a name only another's case tells apart is numbered on; pictures stored, the rest deflated.
    EXPECT_EQ(names, (std::vector<std::pair<std::string, bool>>{
                         {"expenses.csv", false},
                         {"expenses-detailed.csv", false},
                         {"tax.csv", false},
                         {"receipts/", true},
                         {"receipts/2024-03-06_Rail, Ltd _ _Nord__1.png", true},
                         {"receipts/2024-03-05_ACME_1.pdf", false},
                         {"receipts/2024-03-05_Café 東京_1.heic", false},
                         {"receipts/2024-03-05_Acme_1 (2).pdf", false},
                         {"receipts/2024-03-05_Acme_2.jpg", true},
                         {"receipts.csv", false},
                     }));
    // The bytes come back through libzip inflated, so stored and deflated entries are compared in
    // the same way.
    EXPECT_EQ(entry_bytes(entries, "receipts/2024-03-06_Rail, Ltd _ _Nord__1.png"), kPng);
    EXPECT_EQ(entry_bytes(entries, "receipts/2024-03-05_ACME_1.pdf"), kPdf + "2");
    EXPECT_EQ(entry_bytes(entries, "receipts/2024-03-05_Café 東京_1.heic"), "heic bytes");
    EXPECT_EQ(entry_bytes(entries, "receipts/2024-03-05_Acme_1 (2).pdf"), kPdf);
    EXPECT_EQ(entry_bytes(entries, "receipts/2024-03-05_Acme_2.jpg"), kJpeg);
    // ACME has the higher id, comes first within its day and takes the plain name, so Acme's first
    // file gets " (2)"; this map must show the names as finally used. An expense with two receipts
    // has two lines, each with its full amount of 12.5, so the column is not one to add up.
    EXPECT_EQ(entry_bytes(entries, "receipts.csv"),
              "File,Date,Vendor,Amount\r\n"
              "\"receipts/2024-03-06_Rail, Ltd _ _Nord__1.png\",2024-03-06,\"Rail, Ltd / \"\"Nord\"\"\",40\r\n"
              "receipts/2024-03-05_ACME_1.pdf,2024-03-05,ACME,1\r\n"
              "receipts/2024-03-05_Café 東京_1.heic,2024-03-05,Café 東京,3.2\r\n"
              "receipts/2024-03-05_Acme_1 (2).pdf,2024-03-05,Acme,12.5\r\n"
              "receipts/2024-03-05_Acme_2.jpg,2024-03-05,Acme,12.5\r\n");
    // The very text export_csv writes.
    EXPECT_EQ(entry_bytes(entries, "expenses.csv"), export_text());
}

TEST_F(ReceiptFilesTest, BundleAddsTaxLinesAndOriginalAmountsAndKeepsTheExportAsItWas) {
    // Sets the shares that apply by category. Office gets none, so the shop's deductible tax below
    // has to come from the share saved with the expense.
    ok("save_tax_settings", R"({"settings":{"country":"DE","rates":[19,7,0],"categories":{
        "Meals":{"deductible":0.7},"Gifts":{"deductible":0.333333}}}})");
    const auto hotel = save({{"expense_date", "2026-03-02"},
                             {"category", " Meals "},
                             {"vendor", "Hotel \"Zur Post\", Bonn"},
                             {"amount", 226},
                             {"payment_method", "Card"},
                             {"notes", "two\nlines"}});
    const auto shop =
        save({{"expense_date", "2026-03-05"}, {"category", "Office"}, {"vendor", "Shop"}, {"amount", 92.35}});
    const auto gift =
        save({{"expense_date", "2026-03-02"}, {"category", "Gifts"}, {"vendor", "Florist"}, {"amount", 22.61}});
    save({{"expense_date", "2026-01-10"}, {"vendor", "Bakery"}, {"amount", 3.2}});
    const auto small =
        save({{"expense_date", "2026-01-10"}, {"category", "Meals"}, {"vendor", "Kiosk"}, {"amount", 0.31}});
    // Newest first, the higher id first within a day, as the export always was.
    const std::string export_bytes = std::string(kHeader) +
                                     "2026-03-05,Office,Shop,92.35,,\r\n"
                                     "2026-03-02,Gifts,Florist,22.61,,\r\n"
                                     "2026-03-02, Meals ,\"Hotel \"\"Zur Post\"\", Bonn\",226,Card,\"two\nlines\"\r\n"
                                     "2026-01-10,Meals,Kiosk,0.31,,\r\n"
                                     "2026-01-10,,Bakery,3.2,,\r\n";
    // Checked before any details are saved, so the same comparison afterwards shows that the
    // details changed nothing in the export.
    ASSERT_EQ(export_text(), export_bytes);

    // Reads the expense and saves it again unchanged together with its details, so that a
    // difference in the output can come from the details alone.
    const auto with = [this](std::int64_t id, std::string_view details) {
        ordered_json expense = ok_json("get_expense", "{\"id\":" + std::to_string(id) + "}");
        ok("save_expense_with_details",
           R"({"expense":)" + expense.dump() + R"(,"details":)" + std::string(details) + "}");
    };
    // The category's 0.7 over the white space around its name; two rates on one receipt.
    with(hotel, R"({"tax":[{"rate":19,"net":100,"tax":19},{"rate":7,"net":100,"tax":7}]})");
    // Its own share over the category's, and an amount paid in dollars.
    with(shop, R"({"tax":[{"rate":19,"net":77.6,"tax":14.75}],"deductible":0.5,)"
               R"("original":{"amount":100,"currency":"USD","rate":0.92345}})");
    // A third of 3.61 is 1.2033 and rounds down; 0.7 of 0.05 is 0.035 and rounds away from zero.
    with(gift, R"({"tax":[{"rate":19,"net":19,"tax":3.61}]})");
    with(small, R"({"tax":[{"rate":19,"net":0.26,"tax":0.05}]})");

    // The plain export has no column for tax or for the original currency, and must not grow one.
    EXPECT_EQ(export_text(), export_bytes);
    const auto entries = bundle();
    EXPECT_EQ(entry_bytes(entries, "expenses.csv"), export_bytes);
    // The shop alone was paid in another currency: 100 USD at 0.92345 is 92.345, its amount of
    // 92.35 once rounded. The other lines leave the last three columns empty, not zero.
    EXPECT_EQ(entry_bytes(entries, "expenses-detailed.csv"),
              kDetailedHeader +
                  "2026-03-05,Office,Shop,92.35,,,100,USD,0.92345\r\n"
                  "2026-03-02,Gifts,Florist,22.61,,,,,\r\n"
                  "2026-03-02, Meals ,\"Hotel \"\"Zur Post\"\", Bonn\",226,Card,\"two\nlines\",,,\r\n"
                  "2026-01-10,Meals,Kiosk,0.31,,,,,\r\n"
                  "2026-01-10,,Bakery,3.2,,,,,\r\n");
    // One line per rate, so the hotel has two and the bakery, which has no tax, none. The shop's
    // own share wins: half of 14.75 is 7.375, written 7.38. The hotel's 19 and 7 at 0.7 give 13.3
    // and 4.9.
    EXPECT_EQ(entry_bytes(entries, "tax.csv"),
              kTaxHeader +
                  "2026-03-05,Shop,Office,19,77.6,14.75,7.38\r\n"
                  "2026-03-02,Florist,Gifts,19,19,3.61,1.2\r\n"
                  "2026-03-02,\"Hotel \"\"Zur Post\"\", Bonn\", Meals ,19,100,19,13.3\r\n"
                  "2026-03-02,\"Hotel \"\"Zur Post\"\", Bonn\", Meals ,7,100,7,4.9\r\n"
                  "2026-01-10,Kiosk,Meals,19,0.26,0.05,0.04\r\n");
    // The accountant's deductible tax is the report's, cent for cent.
    const ordered_json report = ok_json("tax_report", R"({"from":"2026-01-01","to":"2026-12-31"})");
    // The total adds the rounded lines: 7.38 + 1.2 + 13.3 + 4.9 + 0.04 is 26.82. Adding first and
    // rounding last would give 26.81, and the report would no longer agree with tax.csv.
    EXPECT_EQ(report["total"]["deductible_tax"], 26.82);
}

TEST_F(ReceiptFilesTest, BundleOfNothingHasTheHeadersAndAnEmptyFolder) {
    dialog_.answer = dir_.file("empty.zip");
    ok("export_bundle");
    // Compares everything at once, so an extra entry fails too. The folder has an entry of its own
    // and is there even with no receipt in it.
    EXPECT_EQ(read_zip(dir_.file("empty.zip")), (std::vector<ZipEntry>{
                                                    {"expenses.csv", kHeader, false},
                                                    {"expenses-detailed.csv", kDetailedHeader, false},
                                                    {"tax.csv", kTaxHeader, false},
                                                    {"receipts/", "", true},
                                                    {"receipts.csv", "File,Date,Vendor,Amount\r\n", false},
                                                }));
}

TEST_F(ReceiptFilesTest, CancelledBundleAnswersNullAndWritesNothing) {
    save({{"amount", 1}});
    // A snapshot of the folder, to show that a cancelled export leaves behind neither a ZIP nor a
    // temporary file.
    const auto before = dir_.entries();
    EXPECT_EQ(ok("export_bundle"), "null");
    // The dialog was really shown, so the null comes from the cancel and not from there being
    // nothing to export.
    EXPECT_EQ(dialog_.offered.size(), 1u);
    EXPECT_EQ(dir_.entries(), before);
}

TEST_F(ReceiptFilesTest, AFailedBundleLeavesWhatWasThereAndNoPartOfTheZip) {
    const auto expense = save({{"expense_date", "2024-03-05"}, {"vendor", "Acme"}, {"amount", 1}});
    auto db = raw();
    // A good receipt with the lower id, so the failure comes at the second one, when there is
    // already something to write.
    add_receipt(db, expense, "a.pdf", "application/pdf", kPdf);
    // Not bytes at all: written by some other tool; its read fails half way through the ZIP.
    db.exec("INSERT INTO receipts (expense_id, file_name, media_type, size, sha256, data) VALUES (" +
            std::to_string(expense) + ",'b.pdf','application/pdf',1,'x',7)");
    // The id just inserted is the highest; the error must name it so that the user can find the
    // row.
    const std::string bad_id = std::to_string(db.integer("SELECT max(id) FROM receipts"));
    const std::string out = dir_.file("bundle.zip");
    // The target exists already, so a failed export could destroy something.
    write_file(out, "what the user had");
    const auto before = dir_.entries();
    dialog_.answer = out;
    // SQLite will not open an integer as a blob, and its message is passed on after the receipt's
    // id.
    EXPECT_EQ(err("export_bundle"), "Cannot read receipt " + bad_id + ": cannot open value of type integer");
    EXPECT_EQ(read_file(out), "what the user had");
    // The listing is the same as before: no half-written archive stays beside the target.
    EXPECT_EQ(dir_.entries(), before);

    // A folder that is not there: nothing can be made.
    db.exec("DELETE FROM receipts WHERE id=" + bad_id);
    // The bad row is gone by now, so the missing folder is the one reason left to fail.
    dialog_.answer = dir_.file("missing/bundle.zip");
#ifdef _WIN32
    // libzip on Windows looks for the target first, and misses its folder.
    EXPECT_EQ(err("export_bundle"), "Read error: " + os_text(3, "The system cannot find the path specified."));
#else
    // libzip writes to a temporary file in the target's folder and renames it at the end, so a
    // missing folder shows up as error 2 when that file is made.
    EXPECT_EQ(err("export_bundle"), "Failure to create temporary file: " + os_text(2, "No such file or directory"));
#endif
    // The missing folder was not created on the way, and the earlier bundle.zip is still in place.
    EXPECT_EQ(dir_.entries(), before);
}
