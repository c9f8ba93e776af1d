// The embedded page: what the build put in, and which file and type each request path gets.
#include "assets.hpp"
#include "embedded.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using expenses::app::AssetTable;
using expenses::app::EmbeddedFile;

// A table made here, so the fallbacks can be shown with nested files the page does not have.
class TestTable {
public:
    // Packs each body with Brotli at quality 5, the form the table's entries are stored in, and
    // keeps keys, packed bytes and original sizes in parallel vectors, so index i means the same
    // file in all three.
    TestTable(std::initializer_list<std::pair<std::string, std::string>> files) {
        for (const auto& [key, body] : files) {
            std::vector<unsigned char> packed(BrotliEncoderMaxCompressedSize(body.size()) + 16);
            // Goes in as the buffer's capacity and comes back as the number of bytes written,
            // which the resize below cuts the buffer to.
            std::size_t size = packed.size();
            EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                              reinterpret_cast<const std::uint8_t*>(body.data()), &size, packed.data()));
            packed.resize(size);
            keys_.push_back(key);
            data_.push_back(std::move(packed));
            sizes_.push_back(body.size());
        }
        // A second pass, run once keys_ and data_ have stopped growing: the entries point into
        // those buffers, and a later push_back could move what they were made from.
        for (std::size_t i = 0; i < keys_.size(); ++i)
            files_.push_back(EmbeddedFile{keys_[i], data_[i].data(), data_[i].size(), sizes_[i]});
    }
    // The entries hold raw pointers into data_, so this object must outlive every table it hands
    // out.
    AssetTable table() const { return AssetTable(files_); }

private:
    std::vector<std::string> keys_;
    std::vector<std::vector<unsigned char>> data_;
    std::vector<std::size_t> sizes_;
    std::vector<EmbeddedFile> files_;
};

const TestTable& site() {
    // Built on the first call and kept until the program ends, so tables made from it stay valid
    // in any test.
    static const TestTable t{
        {"/index.html", "INDEX"},       {"/styles.css", "CSS"},         {"/db.js", "DBJS"},
        {"/guide.html", "GUIDE"},       {"/docs/index.html", "DOCS"},   {"/sub/x.js", "SUBX"},
        {"/\xE2\x82\xAC.txt", "EURO"},  {"/data.bin", "BIN"},
    };
    return t;
}

struct ServeCase {
    const char* request;
    const char* body;
    const char* type;
};

TEST(AssetServing, PathRulesAndFallbacks) {
    // Each row is a request, then the body and type expected back. For example "/%E2%82%AC.txt"
    // decodes to the three UTF-8 bytes of the euro sign and so matches the key written with those
    // bytes above.
    const ServeCase cases[] = {
        {"", "INDEX", "text/html"},
        {"/", "INDEX", "text/html"},
        {"/index.html", "INDEX", "text/html"},
        {"/styles.css", "CSS", "text/css"},
        {"/db.js", "DBJS", "text/javascript"},
        {"/styles.css/", "CSS", "text/css"},        // one trailing slash is dropped
        {"/st%79les.css", "CSS", "text/css"},       // percent-decoded before the lookup
        {"/sub%2Fx.js", "SUBX", "text/javascript"},
        {"/%E2%82%AC.txt", "EURO", "text/plain"},
        {"/guide", "GUIDE", "text/html"},           // path + ".html"
        {"/docs", "DOCS", "text/html"},             // path + "/index.html"
        {"/docs/", "DOCS", "text/html"},
        {"/index", "INDEX", "text/html"},
        {"/missing.png", "INDEX", "text/html"},     // typed as what is sent, not as asked
        {"/no/such/path", "INDEX", "text/html"},
        {"/100%", "INDEX", "text/html"},            // a stray "%" is kept, then falls back
        {"/%zz", "INDEX", "text/html"},
        {"/data.bin", "BIN", ""},                   // no type the page would use
    };
    const auto table = site().table();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto got = table.serve(c.request);
        // Stops the test here on an error, because the two checks below read through the result.
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->body, c.body);
        EXPECT_EQ(got->content_type, c.type);
    }
}

TEST(AssetServing, WithoutIndexNothingFallsBack) {
    TestTable t{{"/styles.css", "CSS"}};
    EXPECT_EQ(t.table().serve("/styles.css")->body, "CSS");
    auto got = t.table().serve("/elsewhere");
    ASSERT_FALSE(got.has_value());
    // The message names the request without its leading slash.
    EXPECT_EQ(got.error(), "asset not found: elsewhere");
}

// The request is "/", yet the error names "/index.html": the message carries the key of the entry
// that was picked, slash included.
TEST(AssetServing, DamagedEntryIsAnErrorNotGarbage) {
    const unsigned char junk[] = {0xff, 0x00, 0x13, 0x37};
    const EmbeddedFile files[] = {{"/index.html", junk, sizeof junk, 10}};
    auto got = AssetTable(files).serve("/");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "asset /index.html is damaged");
}

TEST(AssetServing, ContentTypeByLastSegmentOnly) {
    using expenses::app::content_type_for;
    EXPECT_EQ(content_type_for("/A.HTML"), "text/html");
    EXPECT_EQ(content_type_for("/x.mjs"), "text/javascript");
    EXPECT_EQ(content_type_for("/i.svg"), "image/svg+xml");
    // The dot belongs to a folder, so it must not give the file a script's type.
    EXPECT_EQ(content_type_for("/dir.js/file"), "");
    EXPECT_EQ(content_type_for("/README"), "");
}

// Binary mode keeps line endings as they are on disk, which the byte-for-byte comparison needs. A
// file that cannot be opened reads as empty.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The build embedded every file of the page folder, byte for byte, and nothing else; index.html
// with its scripts and stylesheet joined into it, each in its place.
TEST(EmbeddedPage, HoldsEveryPageFileUnchanged) {
    const std::filesystem::path dir = EXPENSES_PAGE_DIR;
    std::vector<std::string> on_disk;
    // generic_string gives forward slashes on Windows too, matching the form of the keys.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) on_disk.push_back("/" + std::filesystem::relative(e.path(), dir).generic_string());
    // Directory iteration has no set order. The embedded list is not sorted here, so the
    // comparison below also requires it to arrive in key order, without duplicates.
    std::sort(on_disk.begin(), on_disk.end());

    std::vector<std::string> embedded;
    std::string index;
    for (const auto& f : expenses::app::embedded_files()) {
        embedded.emplace_back(f.key);
        auto body = AssetTable::decompress(f);
        ASSERT_TRUE(body.has_value()) << body.error();
        // The joined index.html differs from its source, so it is set aside and checked piece by
        // piece further down.
        if (f.key == "/index.html")
            index = *body;
        else
            EXPECT_EQ(*body, read_file(dir / std::string(f.key.substr(1)))) << f.key;
        // Strictly smaller: an empty file, or one that does not shrink, fails here.
        EXPECT_LT(f.size, f.original_size) << f.key << " is stored compressed";
    }
    EXPECT_EQ(embedded, on_disk);
    // Two empty lists would also compare equal; these names make sure the page is really there.
    for (const char* key : {"/index.html", "/styles.css", "/db.js", "/app.js"})
        EXPECT_NE(std::find(embedded.begin(), embedded.end(), key), embedded.end()) << key;

    // Each file the source names, in the source's order, is in the page as its own text.
    const std::string source = read_file(dir / "index.html");
    // Where the last script found ends in the joined page; the next one must start at or beyond
    // it.
    std::size_t after = 0;
    int named = 0;
    for (const std::string_view open : {"src=\"", "href=\""}) {
        for (std::size_t at = source.find(open); at != std::string::npos; at = source.find(open, at + 1)) {
            const std::size_t from = at + open.size();
            // In `<script src="app.js">` the match is at 8, the name starts at 13 and the closing
            // quote is at 19, giving the six characters of app.js.
            const std::string name = source.substr(from, source.find('"', from) - from);
            // Full addresses are not files of the page folder, so there is nothing to compare.
            if (name.find("://") != std::string::npos) continue;
            const std::string text = read_file(dir / name);
            // Scripts are searched from the end of the previous one, so a swapped pair is not
            // found: a 100-byte script at 400 moves the start to 500. Names from href are searched
            // from the beginning, since their pass runs after all the scripts.
            const std::size_t found = index.find(text, open == "src=\"" ? after : 0);
            EXPECT_NE(found, std::string::npos) << name << " is joined in its place";
            if (open == "src=\"" && found != std::string::npos) after = found + text.size();
            ++named;
        }
    }
    // Guards against a search that matched nothing, which would let the loop pass without checking
    // a file.
    EXPECT_GT(named, 10) << "the source names its scripts and its stylesheet";
    // A tag left behind would make the page ask for a file whose text it already holds.
    EXPECT_EQ(index.find("<script src="), std::string::npos);
    EXPECT_EQ(index.find("<link rel=\"stylesheet\""), std::string::npos);
}

}  // namespace
