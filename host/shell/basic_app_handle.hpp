#pragma once

// The AppHandle of every backend: they differ only in their save dialog, their link opener and
// where the per-user data folder lies.

#include "shell.hpp"

#include <expected>
#include <string>
#include <utility>

namespace shell {

template <class Dialog, class Opener, auto DataDir>
class BasicAppHandle final : public AppHandle {
public:
    explicit BasicAppHandle(Context ctx) : context_(std::move(ctx)) {}

    const Context& context() const override { return context_; }

    std::expected<std::string, std::string> app_data_dir() const override {
        return DataDir(context_.identity.identifier);
    }

    expenses::SaveDialog& save_dialog() override { return dialog_; }
    expenses::UrlOpener* opener() override { return opener_enabled_ ? &opener_ : nullptr; }

    void enable_opener() { opener_enabled_ = true; }

private:
    Context context_;
    Dialog dialog_;
    Opener opener_;
    bool opener_enabled_ = false;
};

}  // namespace shell
