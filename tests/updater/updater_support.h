// Shared set-up of the updater tests: an executable on the simulated OS, offered downloads and
// an OS double whose single calls can be made to fail.
#pragma once

#include <functional>
#include <string>

#include "os/crypto.h"
#include "os/sim/sim_os.h"
#include "support/forwarding_os.h"
#include "updater/updater.h"

namespace zoravin::updater::testing {

inline const std::string EXE = "/opt/zoravin/zoravin-launcher";
inline const std::string HOST = "updates.example";
inline const std::string ELF = std::string("\x7f" "ELF", 4);

// Bytes of the given size starting with the magic, then a fixed pattern.
inline std::string payload(std::size_t size, const std::string& magic = "MZ") {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + 7) & 255);
    out.replace(0, std::min(size, magic.size()), magic.substr(0, std::min(size, magic.size())));
    return out;
}

inline std::string sha256_hex(const std::string& bytes) { return crypto::to_hex(crypto::sha256(crypto::bytes_of(bytes))); }

inline UpdaterSettings settings(SwapStyle style = SwapStyle::RenameAway) {
    UpdaterSettings s;
    s.update_host = HOST;
    s.current_version = "1.4.26";
    s.executable_magic = "MZ";
    s.swap_style = style;
    return s;
}

// Single calls fail while their predicate says so.
class FaultyOs : public fakes::ForwardingOs {
public:
    using fakes::ForwardingOs::ForwardingOs;
    std::function<bool(const std::string&, const std::string&)> fail_rename, fail_replace;
    std::function<bool(const std::string&)> fail_remove, fail_read;
    std::function<void()> on_now;
    std::function<void()> on_sleep;
    bool no_executable_path = false;
    int fail_writes_after = -1;  // writes that succeed before each writer fails

    Status do_rename_file(const std::string& from, const std::string& to) override {
        if (fail_rename && fail_rename(from, to)) return make_error("rename refused");
        return ForwardingOs::do_rename_file(from, to);
    }
    Status do_replace_file(const std::string& from, const std::string& to) override {
        if (fail_replace && fail_replace(from, to)) return make_error("replace refused");
        return ForwardingOs::do_replace_file(from, to);
    }
    Status do_remove_file(const std::string& path) override {
        if (fail_remove && fail_remove(path)) return make_error("file is locked");
        return ForwardingOs::do_remove_file(path);
    }
    Result<std::string> do_read_file(const std::string& path, std::uint64_t max) override {
        if (fail_read && fail_read(path)) return make_error("read refused");
        return ForwardingOs::do_read_file(path, max);
    }
    Result<std::string> current_executable_path() override {
        if (no_executable_path) return make_error("no path");
        return ForwardingOs::current_executable_path();
    }
    std::uint64_t now_ms() override {
        if (on_now) on_now();
        return ForwardingOs::now_ms();
    }
    void sleep_ms(std::uint64_t ms) override {
        ForwardingOs::sleep_ms(ms);
        if (on_sleep) on_sleep();
    }
    Result<std::unique_ptr<os::FileWriter>> do_create_file_writer(const std::string& path) override {
        auto inner = ForwardingOs::do_create_file_writer(path);
        if (!inner || fail_writes_after < 0) return inner;
        return std::unique_ptr<os::FileWriter>(std::make_unique<Writer>(std::move(*inner), fail_writes_after));
    }

private:
    class Writer : public os::FileWriter {
    public:
        Writer(std::unique_ptr<os::FileWriter> inner, int allowed) : inner_(std::move(inner)), allowed_(allowed) {}
        Status write(std::span<const std::uint8_t> bytes) override {
            if (allowed_-- <= 0) return make_error("disk full");
            return inner_->write(bytes);
        }
        Status flush_to_disk() override { return inner_->flush_to_disk(); }
        Status close() override { return inner_->close(); }

    private:
        std::unique_ptr<os::FileWriter> inner_;
        int allowed_;
    };
};

}  // namespace zoravin::updater::testing
