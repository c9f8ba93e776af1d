// Paths of the application origin answered from a registered route (data the page loads by URL)
// rather than from the page's own files.
#include "shell_core.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NoServices final : shell::PlatformServices {
    std::expected<std::string, std::string> data_dir(const std::string&) const override {
        return std::unexpected(std::string("unknown path"));
    }
};

shell::AssetServer answering(std::string text, std::string type = "text/plain") {
    return [text, type](std::string_view path) -> std::expected<shell::AssetResponse, std::string> {
        return shell::AssetResponse{text + " " + std::string(path), type};
    };
}

TEST(OriginRoutes, ARouteAnswersItsPrefixAndThePageFilesTheRest) {
    shell::Context ctx;
    ctx.assets = answering("file");
    shell::ShellCore core({}, ctx, std::make_unique<NoServices>());
    core.app().route("/receipt/", answering("receipt", ""));
    core.app().route("/data/", answering("old"));
    core.app().route("/data/", answering("data"));  // replaces, not a second route

    struct Case {
        const char* path;
        std::string body;
        std::string type;
    };
    const Case cases[] = {
        {"/receipt/12", "receipt /receipt/12", "application/octet-stream"},
        {"/data/list", "data /data/list", "text/plain"},
        {"/index.html", "file /index.html", "text/plain"},
        {"/receipt", "file /receipt", "text/plain"},  // the prefix with its slash, no less
    };
    for (const auto& c : cases) {
        auto got = core.asset(c.path);
        ASSERT_TRUE(got) << c.path;
        EXPECT_EQ(got->body, c.body) << c.path;
        EXPECT_EQ(got->content_type, c.type) << c.path;
    }
}

}  // namespace
