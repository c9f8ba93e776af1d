// /receipt/<id> and /draft/<id> on the application origin, as setup registers them: the receipt's
// or draft's bytes and media type from the database with the headers that keep them inert, and
// "not found" for anything else under the prefix.
#include "commands/dispatch.hpp"
#include "db/db_state.hpp"
#include "setup.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

struct GivenFolder final : shell::PlatformServices {
    explicit GivenFolder(std::string dir) : dir_(std::move(dir)) {}
    std::expected<std::string, std::string> data_dir(const std::string&) const override { return dir_; }
    std::string dir_;
};

class FakeApp final : public shell::AppHandle {
public:
    explicit FakeApp(std::string dir) : AppHandle({}, std::make_unique<GivenFolder>(std::move(dir))) {}
};

class ReceiptRoute : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("receipt-route-" + std::to_string(rd()) + std::to_string(rd()));
        start();
    }
    void TearDown() override {
        app_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // A program start on the same folder.
    void start() {
        app_.reset();
        app_ = std::make_unique<FakeApp>(dir_.string());
        auto done = expenses::app::setup_app(*app_);
        ASSERT_TRUE(done.has_value()) << done.error();
    }
    std::string call(std::string_view name, const std::string& args) {
        expenses::Services services;
        services.db = app_->state<expenses::DbState>();
        auto r = expenses::dispatch(services, name, args);
        EXPECT_TRUE(r.has_value()) << name << ": " << r.error();
        return r.value_or("");
    }
    long long held() {
        return app_->state<expenses::DbState>()->with_lock([](expenses::Connection& c) -> std::expected<long long, std::string> {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(c.get(), "SELECT count(*) FROM deleted_receipts", -1, &st, nullptr);
            const long long n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
            sqlite3_finalize(st);
            return n;
        }).value_or(-2);
    }

    fs::path dir_;
    std::unique_ptr<FakeApp> app_;
};

// Files of each kind and how they are served: a picture shown, anything else a download.
using Headers = std::vector<std::pair<std::string, std::string>>;
const Headers kInert = {{"X-Content-Type-Options", "nosniff"},
                        {"Content-Security-Policy", "sandbox; default-src 'none'"}};
const Headers kDownload = [] {
    Headers headers = kInert;
    headers.emplace_back("Content-Disposition", "attachment");
    return headers;
}();
const struct {
    const char* name;
    const char* base64;
    const char* type;
    const Headers& headers;
} kInertCases[] = {
    {"a.png", "iVBORw0KGgoAAAANSUhEUv8=", "image/png", kInert},
    {"b.jpg", "/9j/4AAQ", "image/jpeg", kInert},
    {"c.pdf", "JVBERi0xLjQK", "application/pdf", kDownload},
    {"d.xml", "PEludm9pY2UvPg==", "application/octet-stream", kDownload},
    {"e.svg", "PHN2ZyBvbmxvYWQ9YWxlcnQoMSk+", "application/octet-stream", kDownload},
    // A phone's photo the web view cannot show.
    {"IMG_0001.HEIC", "AAAAGGZ0eXBoZWljAAAAAG1pZjFoZWlj", "image/heic", kDownload},
};

}  // namespace

TEST_F(ReceiptRoute, AnswersTheBytesWithTheirMediaTypeAndNothingElseUnderThePrefix) {
    call("save_expense", R"({"expense":{"amount":1}})");
    // "\x89PNG\r\n\x1a\n\0\0\0\rIHDR" with a NUL and high bytes: the body is bytes, not text.
    const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\xFF"s;
    call("add_receipt", R"({"expense_id":1,"name":"a.png","data_base64":"iVBORw0KGgoAAAANSUhEUv8="})");
    call("add_receipt", R"({"expense_id":1,"name":"b.bin","data_base64":"AAEC"})");

    const shell::AssetServer* route = app_->route_for("/receipt/1");
    ASSERT_NE(route, nullptr);
    auto got = (*route)("/receipt/1");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->body, png);
    EXPECT_EQ(got->content_type, "image/png");
    got = (*route)("/receipt/2");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->body, "\0\1\2"s);
    EXPECT_EQ(got->content_type, "application/octet-stream");

    for (const char* path : {"/receipt/", "/receipt/3", "/receipt/0", "/receipt/-1", "/receipt/+1", "/receipt/1x",
                             "/receipt/1/", "/receipt/ 1", "/receipt/0x1", "/receipt/99999999999999999999"}) {
        got = (*route)(path);
        ASSERT_FALSE(got.has_value()) << path;
        EXPECT_EQ(got.error(), "no receipt at "s + path);
    }
}

TEST_F(ReceiptRoute, ANewStartForgetsTheReceiptsOfExpensesDeletedBefore) {
    call("save_expense", R"({"expense":{"amount":1}})");
    call("add_receipt", R"({"expense_id":1,"name":"a.bin","data_base64":"AAEC"})");
    call("delete_expense", R"({"id":1})");
    EXPECT_EQ(held(), 1);
    start();
    EXPECT_EQ(held(), 0) << "no undo survives the window that offered it";
}

// A draft's file is served under /draft/<id> exactly as a receipt is: the same headers, only a
// picture shown in the page, and nothing under the prefix but a draft.
TEST_F(ReceiptRoute, EveryDraftIsServedAsInertlyAsAReceipt) {
    const shell::AssetServer* route = app_->route_for("/draft/1");
    ASSERT_NE(route, nullptr);
    int id = 0;
    for (const auto& c : kInertCases) {
        call("add_drafts",
             std::string(R"({"files":[{"name":")") + c.name + R"(","data_base64":")" + c.base64 + "\"}]}");
        const auto got = (*route)("/draft/" + std::to_string(++id));
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->content_type, c.type) << c.name;
        EXPECT_EQ(got->headers, c.headers) << c.name;
    }
    EXPECT_EQ((*route)("/draft/1")->body, "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\xFF"s);
    for (const char* path : {"/draft/", "/draft/7", "/draft/0", "/draft/-1", "/draft/1x", "/draft/ 1"}) {
        const auto got = (*route)(path);
        ASSERT_FALSE(got.has_value()) << path;
        EXPECT_EQ(got.error(), "no receipt at "s + path);
    }
}

// Receipts stay inert: nosniff and a sandbox of their own on every one, and only a picture is
// shown; a PDF, an e-invoice's XML or an SVG (which can hold script) comes as a download.
TEST_F(ReceiptRoute, EveryReceiptIsInertAndOnlyPicturesShowInThePage) {
    call("save_expense", R"({"expense":{"amount":1}})");
    const shell::AssetServer* route = app_->route_for("/receipt/1");
    ASSERT_NE(route, nullptr);
    int id = 0;
    for (const auto& c : kInertCases) {
        call("add_receipt", std::string(R"({"expense_id":1,"name":")") + c.name + R"(","data_base64":")" + c.base64 +
                                "\"}");
        const auto got = (*route)("/receipt/" + std::to_string(++id));
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->content_type, c.type) << c.name;
        EXPECT_EQ(got->headers, c.headers) << c.name;
    }
}
