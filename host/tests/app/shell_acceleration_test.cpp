// Which Linux machines get GPU compositing: the variable decides when it says always or never,
// otherwise a DRM render node does.
#include "acceleration.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using shell::Acceleration;

TEST(ShellAcceleration, TheVariableDecidesElseTheRenderNode) {
    const struct {
        const char* variable;
        bool render_node;
        Acceleration want;
    } cases[] = {
        {"", false, Acceleration::Never},          {"", true, Acceleration::Always},
        {"always", false, Acceleration::Always},   {"never", true, Acceleration::Never},
        {"Always", false, Acceleration::Never},    {"on-demand", true, Acceleration::Always},
        {"1", false, Acceleration::Never},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::choose_acceleration(c.variable, c.render_node), c.want)
            << "variable \"" << c.variable << "\", render node " << c.render_node;
}

// Painting on the CPU keeps GTK and WebKit from setting up GL in the window's process at start;
// compositing leaves them be.
TEST(ShellAcceleration, PaintingOnTheCpuTurnsGlOffInTheToolkits) {
    using Env = std::vector<std::pair<std::string_view, std::string_view>>;
    const struct {
        Acceleration choice;
        Env want;
    } cases[] = {
        {Acceleration::Never,
         {{"GDK_GL", "disable"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"}}},
        {Acceleration::Always, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::environment_for(c.choice), c.want) << "painting on the GPU: " << (c.choice == Acceleration::Always);
}

TEST(ShellAcceleration, ARenderNodeIsAnEntryNamedRenderDAndANumber) {
    test::TempDir dir;
    const std::filesystem::path dri = test::fs_path(dir.file("dri"));
    EXPECT_FALSE(shell::has_render_node(dri)) << "no folder at all";
    std::filesystem::create_directories(dri);
    for (const char* name : {"card0", "by-path", "renderD", "renderDx1"}) std::ofstream(dri / name).put('x');
    EXPECT_FALSE(shell::has_render_node(dri)) << "a display card alone, or names that only look alike";
    std::ofstream(dri / "renderD128").put('x');
    EXPECT_TRUE(shell::has_render_node(dri));
}

}  // namespace
